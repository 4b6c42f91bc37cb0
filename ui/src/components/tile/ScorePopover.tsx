// The score card under a tile's score chip: the technical score, the two aesthetics scores when the
// frame has them, and the frame's badges. It opens 4 pixels under its positioned parent, aligned
// with the parent's right edge, and never catches the pointer.
import { Crop, Hammer, Heart, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { Band, Frame } from "../../lib/api";
import type { BadgeKey } from "../../lib/badges";
import { clipNorm, nimaNorm, normBand } from "../../lib/rating";
import { decimal } from "../../lib/numbers";
import { BadgeGlyph, badgeLabel } from "./badges";
import { bandColor } from "../colors";

interface ScoreLineProps {
  icon: LucideIcon;
  title: string;
  label: string;
  value: string;
  band: Band;
}

export function ScoreLine({ icon: Icon, title, label, value, band }: ScoreLineProps) {
  const color = bandColor[band] ?? bandColor.red;
  return (
    <div className="flex items-center gap-1.5" title={title} data-testid="score-line">
      <Icon size={11} style={{ color }} aria-hidden="true" />
      <span className="text-muted">{label}</span>
      <span className="ms-auto font-mono font-bold tnum" style={{ color }}>
        {value}
      </span>
    </div>
  );
}

// The aesthetics lines, each shown when the frame has its value and coloured by the band of the
// normalised value.
const aesthetics = [
  { key: "beauty", icon: Heart, value: (frame: Frame) => frame.aestheticClip, norm: clipNorm },
  { key: "composition", icon: Crop, value: (frame: Frame) => frame.aestheticNima, norm: nimaNorm },
] as const;

export function ScorePopover({ frame, badges }: { frame: Frame; badges: readonly BadgeKey[] }) {
  const { t } = useTranslation();
  const where = t(`loupe.subject.${frame.subjectSource}`);
  return (
    <div
      data-testid="score-popover"
      className="pointer-events-none absolute right-0 top-[calc(100%+4px)] z-30 flex w-[176px] flex-col gap-1 rounded-md border border-line bg-panel p-2 text-[11px] text-ink shadow-lg"
    >
      <ScoreLine
        icon={Hammer}
        title={t("tile.scoreTitle", { where })}
        label={t("tile.technical")}
        value={String(Math.round(frame.score))}
        band={frame.band}
      />
      {aesthetics.map(({ key, icon, value, norm }) => {
        const score = value(frame);
        return (
          score !== null && (
            <ScoreLine
              key={key}
              icon={icon}
              title={t(`tile.${key}Title`)}
              label={t(`tile.${key}`)}
              value={decimal(score, 1)}
              band={normBand(norm(score)!)}
            />
          )
        );
      })}
      {badges.length > 0 && (
        <div className="mt-0.5 flex flex-wrap gap-x-2 gap-y-0.5 border-t border-line pt-1 text-muted">
          {badges.map((key) => (
            <span key={key} className="inline-flex items-center gap-1">
              <BadgeGlyph badge={key} size={10} /> {badgeLabel(t, key)}
            </span>
          ))}
        </div>
      )}
    </div>
  );
}
