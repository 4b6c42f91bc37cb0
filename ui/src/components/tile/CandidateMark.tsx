// The mark of a series candidate: a small accent pill with sparkles. A hint, not a verdict.
import { memo } from "react";
import { Glyph } from "./glyphs";
import { useT } from "./useT";

// The accent at 20 % over the canvas colour, so the mark reads on any picture.
const fill = {
  background:
    "linear-gradient(color-mix(in srgb, var(--color-accent) 20%, transparent), color-mix(in srgb, var(--color-accent) 20%, transparent)), color-mix(in srgb, var(--color-canvas) 85%, transparent)",
};

export const CandidateMark = memo(function CandidateMark() {
  const t = useT();
  return (
    <span
      data-testid="candidate-mark"
      title={t("series.candTitle")}
      className="inline-flex h-[18px] items-center rounded-full border border-accent px-1.5 text-accent backdrop-blur-sm"
      style={fill}
    >
      <Glyph name="sparkles" size={10} />
    </span>
  );
});
