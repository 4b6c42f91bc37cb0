// The box under the findings while a filter is on: how many frames it shows, "Clear filter", and
// "All to Reject", which moves every frame under the filter into _Rejected on a second press. The
// way back is the drawer's restore button, offered after any move into _Rejected. The box stays
// mounted while the drawer is shown, so that its message outlives a moment without a filter.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Markup } from "../../i18n";
import { shootStore } from "../../store/shootStore";
import { useVisibleFrames } from "../../store/selectors";
import { movedNotice, noticeText } from "../noticeText";

export function FilterActions() {
  const { t } = useTranslation();
  const visible = useVisibleFrames();
  const filters = shootStore((state) => state.filters);
  const minStars = shootStore((state) => state.minStars);
  const labels = shootStore((state) => state.labels);
  const clearFilters = shootStore((state) => state.clearFilters);
  const bulkReject = shootStore((state) => state.bulkReject);
  // The first press arms the button for the filter it was pressed under; another filter disarms it.
  const [armedFor, setArmedFor] = useState<readonly unknown[] | null>(null);
  // The result line of the last move, the store's while it is current.
  const message = shootStore((state) => state.notices.filter ?? null);
  const setNotice = shootStore((state) => state.setNotice);
  const [busy, setBusy] = useState(false);

  const filtering = filters.size > 0 || minStars > 0 || labels.size > 0;
  const filterNow = [filters, minStars, labels];
  const armed = armedFor !== null && armedFor.every((part, i) => Object.is(part, filterNow[i]));
  const count = visible.length;

  const moveAll = async () => {
    setBusy(true);
    try {
      const result = await bulkReject(visible.map((frame) => frame.path));
      setNotice("filter", movedNotice("drawer", result));
    } catch (error) {
      setNotice("filter", { key: "drawer.failedMove", values: { error: String(error) } });
    } finally {
      setBusy(false);
      setArmedFor(null);
    }
  };

  const pressReject = () => {
    if (armed) void moveAll();
    else setArmedFor(filterNow);
  };

  if (!filtering) return null;
  return (
    <div data-testid="filter-actions" className="mt-3 rounded border border-line bg-panel-2/60 p-2 text-[12px]">
      <p data-testid="filter-preview" className="text-muted">
        <Markup
          i18nKey="drawer.filterPreview"
          count={count}
          values={{ count }}
          components={{ b: <b className="font-mono text-ink tnum" />, code: <code className="text-ink" /> }}
        />
      </p>
      <div className="mt-2 flex gap-2">
        <button
          type="button"
          data-testid="clear-filter"
          onClick={clearFilters}
          className="flex-1 rounded border border-line px-2 py-1 text-muted hover:bg-panel-2 hover:text-ink"
        >
          {t("drawer.clearFilter")}
        </button>
        <button
          type="button"
          data-testid="all-to-reject"
          data-armed={armed ? "true" : "false"}
          disabled={busy || count === 0}
          onClick={pressReject}
          className={`flex-1 rounded border px-2 py-1 font-semibold disabled:cursor-default disabled:opacity-40 ${
            armed ? "border-reject bg-reject text-white" : "border-line text-reject hover:bg-panel-2"
          }`}
        >
          {busy ? t("common.working") : armed ? t("drawer.confirmAll", { count }) : t("drawer.allToReject")}
        </button>
      </div>
      {message && (
        <p data-testid="filter-message" className="mt-2 break-words text-muted">
          {noticeText(t, message)}
        </p>
      )}
    </div>
  );
}
