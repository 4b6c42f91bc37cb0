// The chips at the top of a tile: the verdict chip (top left) and the score chip (top right) with
// its score card while the pointer is on it. A not-photograph shows the "not a photo" pill instead
// of a Rating, which it does not have.
import { Check, Minus, X, type LucideIcon } from "lucide-react";
import { memo, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Frame, Verdict } from "../../lib/api";
import { frameRating, reasonBadges, type BadgeKey } from "../../lib/filters";
import { badgeIcons } from "./badges";
import { bandColor, verdictColor } from "./colors";
import { ScorePopover } from "./ScorePopover";

const verdictIcons: Record<Verdict, LucideIcon> = { keep: Check, maybe: Minus, reject: X };

const chip = "inline-flex h-[18px] items-center gap-1 rounded-full bg-canvas/85 px-1.5 text-[11px] font-semibold leading-none backdrop-blur-sm";

export const VerdictChip = memo(function VerdictChip({ verdict, human }: { verdict: Verdict; human: boolean }) {
  const { t } = useTranslation();
  const Icon = verdictIcons[verdict] ?? X;
  return (
    <span className={chip} style={{ color: verdictColor[verdict] }} data-testid="verdict-chip" data-verdict={verdict}>
      <Icon size={11} strokeWidth={2.5} aria-hidden="true" />
      {t(`verdict.${verdict}`)}
      {human && (
        <span className="text-dim" title={t("tile.humanDecision")} data-testid="human-mark">
          ·
        </span>
      )}
    </span>
  );
});

export const ScoreChip = memo(function ScoreChip({ frame, badges }: { frame: Frame; badges: readonly BadgeKey[] }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  if (frame.notPhotograph) {
    const Icon = badgeIcons[reasonBadges.notPhoto.icon];
    return (
      <span className={`${chip} border border-dim/60 text-ink`} title={t("reasons.notPhoto.explain")} data-testid="not-photo">
        <Icon size={11} aria-hidden="true" />
        {t("reasons.notPhoto.label")}
      </span>
    );
  }
  const color = bandColor[frame.band] ?? bandColor.red;
  return (
    <span
      className="relative"
      onPointerEnter={() => setOpen(true)}
      onPointerLeave={() => setOpen(false)}
    >
      <span className={`${chip} border font-mono tnum`} style={{ color, borderColor: color }} data-testid="score-chip">
        {frameRating(frame)}
      </span>
      {open && <ScorePopover frame={frame} badges={badges} />}
    </span>
  );
});
