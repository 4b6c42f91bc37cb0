// The score card under a tile's score chip: the technical score, the two aesthetics scores when the
// frame has them, and the frame's badges. It opens 4 pixels under its positioned parent, aligned
// with the parent's right edge, and never catches the pointer.
import { Crop, Hammer, Heart, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { Band, Frame } from "../../lib/api";
import { clipNorm, nimaNorm, normBand, reasonBadges, type BadgeKey } from "../../lib/filters";
import { badgeIcons, badgeLabel } from "./badges";
import { bandColor } from "./colors";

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

export function ScorePopover({ frame, badges }: { frame: Frame; badges: readonly BadgeKey[] }) {
  const { t } = useTranslation();
  const clip = frame.aestheticClip;
  const nima = frame.aestheticNima;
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
      {clip !== null && (
        <ScoreLine
          icon={Heart}
          title={t("tile.beautyTitle")}
          label={t("tile.beauty")}
          value={clip.toFixed(1)}
          band={normBand(clipNorm(clip)!)}
        />
      )}
      {nima !== null && (
        <ScoreLine
          icon={Crop}
          title={t("tile.compositionTitle")}
          label={t("tile.composition")}
          value={nima.toFixed(1)}
          band={normBand(nimaNorm(nima)!)}
        />
      )}
      {badges.length > 0 && (
        <div className="mt-0.5 flex flex-wrap gap-x-2 gap-y-0.5 border-t border-line pt-1 text-muted">
          {badges.map((key) => {
            const Icon = badgeIcons[reasonBadges[key].icon];
            return (
              <span key={key} className="inline-flex items-center gap-1">
                <Icon size={10} aria-hidden="true" /> {badgeLabel(t, key)}
              </span>
            );
          })}
        </div>
      )}
    </div>
  );
}
