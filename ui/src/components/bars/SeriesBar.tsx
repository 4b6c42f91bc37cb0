// The bar over the grid while a series is open in stacks mode: what the marks mean, and the
// actions that settle the series (all keep, take it as it stands and go on, leave it).
import { CheckCheck, Layers, SkipForward, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { hasCandidateSplit } from "../../lib/series";
import { logFailure } from "../../store/runtime";
import { useStacks } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";

export function SeriesBar() {
  const { t } = useTranslation();
  const on = shootStore((state) => state.stacks && state.view === "grid" && state.activeKey !== null);
  const activeKey = shootStore((state) => state.activeKey);
  const stacks = useStacks();
  const stack = on ? stacks.find((candidate) => candidate.key === activeKey) : undefined;
  if (!stack) return null;

  return (
    <div
      data-testid="series-bar"
      className="flex shrink-0 items-center gap-3 border-b border-accent-dim bg-panel px-4 py-1.5"
    >
      <Layers size={15} className="shrink-0 text-accent" />
      <span className="shrink-0 font-semibold text-ink">{t("series.mode")}</span>
      {hasCandidateSplit(stack.frames, stack.candidates) && (
        <span data-testid="series-hint" className="min-w-0 truncate text-[12px] text-dim">
          {t("series.candHint")}
        </span>
      )}
      <div className="ms-auto flex shrink-0 items-center gap-2">
        <button
          type="button"
          data-testid="series-keep-all"
          title={t("series.keepAllTitle")}
          onClick={() => {
            shootStore.getState().keepAllSeries().catch((error: unknown) => logFailure("set_verdicts", error));
          }}
          className="flex h-7 items-center gap-1.5 rounded-md border border-keep/35 bg-panel-2 px-2 text-[12px] font-medium text-keep hover:brightness-125"
        >
          <CheckCheck size={14} />
          {t("series.keepAll")}
        </button>
        <button
          type="button"
          data-testid="series-apply"
          title={t("series.applyTitle")}
          onClick={() => shootStore.getState().applySeries()}
          className="flex h-7 items-center gap-1.5 rounded-md border border-accent/35 bg-accent/15 px-2 text-[12px] font-medium text-accent hover:bg-accent/25"
        >
          <SkipForward size={14} className="rtl:-scale-x-100" />
          {t("series.apply")}
        </button>
        <button
          type="button"
          data-testid="series-close"
          title={t("series.close")}
          aria-label={t("series.close")}
          onClick={() => shootStore.getState().closeSeries()}
          className="rounded p-1 text-muted hover:bg-panel-2 hover:text-ink"
        >
          <X size={15} />
        </button>
      </div>
    </div>
  );
}
