// The mark of a series candidate: a small accent pill with sparkles. A hint, not a verdict.
import { Sparkles } from "lucide-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";

export const CandidateMark = memo(function CandidateMark() {
  const { t } = useTranslation();
  return (
    <span
      data-testid="candidate-mark"
      title={t("series.candTitle")}
      className="inline-flex h-[18px] items-center rounded-full border border-accent bg-accent/20 px-1.5 text-accent"
    >
      <Sparkles size={10} aria-hidden="true" />
    </span>
  );
});
