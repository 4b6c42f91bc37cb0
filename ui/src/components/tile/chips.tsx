// The chips at the top of a tile: the verdict chip (top left) and the score chip (top right) with
// its score card while the pointer is on it. A not-photograph shows the "not a photo" pill instead
// of a Rating, which it does not have.
import { memo, useState } from "react";
import type { Frame, Verdict } from "../../lib/api";
import type { BadgeKey } from "../../lib/badges";
import { frameRating } from "../../lib/rating";
import { BadgeGlyph } from "./badges";
import { bandColor, verdictColor } from "../colors";
import { Glyph, type GlyphName } from "./glyphs";
import { ScorePopover } from "./ScorePopover";
import { useT } from "./useT";

const verdictGlyphs: Record<Verdict, GlyphName> = { keep: "check", maybe: "minus", reject: "x" };

const chip =
  "inline-flex h-[18px] items-center gap-1 rounded-full bg-canvas/85 px-1.5 text-[11px] font-semibold leading-none";

// The "not a photo" pill is a chip while its label fits on one line; a longer label (Arabic,
// Vietnamese at the smallest tile) wraps onto a second line inside it, never cut.
const notPhotoPill =
  "inline-flex min-h-[18px] max-w-full items-center gap-1 rounded-[9px] border border-dim/60 bg-canvas/85 px-1.5 py-[2px] text-[11px] font-semibold leading-[12px] text-ink";

export const VerdictChip = memo(function VerdictChip({ verdict, human }: { verdict: Verdict; human: boolean }) {
  const t = useT();
  return (
    <span className={chip} style={{ color: verdictColor[verdict] }} data-testid="verdict-chip" data-verdict={verdict}>
      <Glyph name={verdictGlyphs[verdict] ?? "x"} size={11} strokeWidth={2.5} />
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
  const t = useT();
  // Which frame's card is open: the chip may be reused for another frame.
  const [openFor, setOpenFor] = useState<string | null>(null);
  if (frame.notPhotograph) {
    return (
      <span className={notPhotoPill} title={t("reasons.notPhoto.explain")} data-testid="not-photo">
        <BadgeGlyph badge="notPhoto" size={11} />
        <span className="min-w-0 break-words text-center" dir="auto">
          {t("reasons.notPhoto.label")}
        </span>
      </span>
    );
  }
  const color = bandColor[frame.band] ?? bandColor.red;
  return (
    <span className="relative" onPointerEnter={() => setOpenFor(frame.id)} onPointerLeave={() => setOpenFor(null)}>
      <span className={`${chip} border font-mono tnum`} style={{ color, borderColor: color }} data-testid="score-chip">
        {frameRating(frame)}
      </span>
      {openFor === frame.id && <ScorePopover frame={frame} badges={badges} />}
    </span>
  );
});
