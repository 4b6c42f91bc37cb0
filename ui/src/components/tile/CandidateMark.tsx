// The mark of a series candidate: a small accent pill with sparkles. A hint, not a verdict.
import { memo } from "react";
import { Glyph } from "./glyphs";
import { useT } from "./useT";

export const CandidateMark = memo(function CandidateMark() {
  const t = useT();
  return (
    <span
      data-testid="candidate-mark"
      title={t("series.candTitle")}
      className="inline-flex h-[18px] items-center rounded-full border border-accent bg-accent/20 px-1.5 text-accent"
    >
      <Glyph name="sparkles" size={10} />
    </span>
  );
});
