// The verdict as a band along the bottom edge of a thumbnail: keep solid, maybe upright stripes,
// reject a 45° hatch, so the three read apart also without colour. The parent is positioned; the
// band does not catch the pointer and is hidden from assistive technology.
import { memo } from "react";
import type { Verdict } from "../../lib/api";
import { verdictColors } from "../colors";

const stripeBackground: Record<Verdict, string> = {
  keep: verdictColors.keep.css,
  maybe: `repeating-linear-gradient(90deg, ${verdictColors.maybe.css} 0 6px, var(--color-canvas) 6px 10px)`,
  reject: `repeating-linear-gradient(45deg, ${verdictColors.reject.css} 0 3px, var(--color-canvas) 3px 6px)`,
};

export const VerdictStripe = memo(function VerdictStripe({ verdict }: { verdict: Verdict }) {
  return (
    <div
      aria-hidden="true"
      data-testid="verdict-stripe"
      data-verdict={verdict}
      className="pointer-events-none absolute inset-x-0 bottom-0 h-2"
      style={{ background: stripeBackground[verdict] ?? stripeBackground.reject, borderTop: "1px solid rgb(0 0 0 / 0.45)" }}
    />
  );
});
