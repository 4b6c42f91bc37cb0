// The box under the findings while a filter is on: how many frames it shows, "Clear filter", and
// "All to Reject", which moves every frame under the filter into _Rejected on a second press;
// after a move that moved files, one button brings everything back. It stays mounted while the
// drawer is shown, so that its message and restore button outlive a moment without a filter
// (a restore reloads the folder, which clears the filters).
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Markup } from "../../i18n";
import { useShootStore } from "../../store/shootStore";
import { useVisibleFrames } from "../../store/selectors";

// The result line, kept as a message key and its values so that it follows the language; `skipped`
// is the number of bracket frames a move left alone.
type Message = { key: string; values: Record<string, unknown>; skipped?: number };

export function FilterActions() {
  const { t } = useTranslation();
  const visible = useVisibleFrames();
  const filters = useShootStore((state) => state.filters);
  const minStars = useShootStore((state) => state.minStars);
  const labels = useShootStore((state) => state.labels);
  const clearFilters = useShootStore((state) => state.clearFilters);
  const bulkReject = useShootStore((state) => state.bulkReject);
  const restoreRejected = useShootStore((state) => state.restoreRejected);
  // The first press arms the button for the filter it was pressed under; another filter disarms it.
  const [armedFor, setArmedFor] = useState<readonly unknown[] | null>(null);
  const [message, setMessage] = useState<Message | null>(null);
  // What is running: a move, a restore or nothing.
  const [busy, setBusy] = useState<"move" | "restore" | null>(null);
  const [restorable, setRestorable] = useState(false);

  const filtering = filters.size > 0 || minStars > 0 || labels.size > 0;
  const filterNow = [filters, minStars, labels];
  const armed = armedFor !== null && armedFor.every((part, i) => Object.is(part, filterNow[i]));
  const count = visible.length;

  const moveAll = async () => {
    setBusy("move");
    try {
      const result = await bulkReject(visible.map((frame) => frame.path));
      const skipped = result.protectedSkipped;
      setMessage(
        result.failed.length === 0
          ? { key: "drawer.moved", values: { count: result.moved }, skipped }
          : {
              key: "drawer.movedPartly",
              values: { count: result.moved, failed: result.failed.length, first: result.failed[0] },
              skipped,
            },
      );
      setRestorable(result.moved > 0);
    } catch (error) {
      setMessage({ key: "drawer.failedMove", values: { error: String(error) } });
    } finally {
      setBusy(null);
      setArmedFor(null);
    }
  };

  const restore = async () => {
    setBusy("restore");
    try {
      const result = await restoreRejected();
      setMessage({ key: "drawer.restored", values: { count: result.moved } });
      setRestorable(false);
    } catch (error) {
      setMessage({ key: "drawer.failedRestore", values: { error: String(error) } });
    } finally {
      setBusy(null);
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
          disabled={busy !== null || count === 0}
          onClick={pressReject}
          className={`flex-1 rounded border px-2 py-1 font-semibold disabled:cursor-default disabled:opacity-40 ${
            armed ? "border-reject bg-reject text-white" : "border-line text-reject hover:bg-panel-2"
          }`}
        >
          {busy === "move" ? t("common.working") : armed ? t("drawer.confirmAll", { count }) : t("drawer.allToReject")}
        </button>
      </div>
      {message && (
        <p data-testid="filter-message" className="mt-2 break-words text-muted">
          {t(message.key, {
            ...message.values,
            hdr: message.skipped ? t("drawer.hdrSkipped", { count: message.skipped }) : "",
          })}
        </p>
      )}
      {restorable && (
        <button
          type="button"
          data-testid="restore-all"
          disabled={busy !== null}
          onClick={() => void restore()}
          className="mt-2 w-full rounded border border-keep px-2 py-1 text-keep hover:bg-panel-2 disabled:opacity-40"
        >
          {t("drawer.restoreAll")}
        </button>
      )}
    </div>
  );
}
