// The way back from _Rejected: while the shoot's _Rejected holds files that were moved there (from
// the selection bar, the summary or the filter box, in this window or an earlier one), one button
// brings them all back to their places. Files there that no record accounts for (put there by hand,
// or whose move was lost with a damaged journal line; the folder's notes name them on opening) have
// a button of their own: nothing moves them unless it is pressed. The result line of the last
// restore stays under the buttons while it is current (the store drops it at the next file action,
// an undo or another folder).
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { shootStore } from "../../store/shootStore";
import { noticeText } from "../noticeText";

export function RestoreRejected() {
  const { t } = useTranslation();
  const held = shootStore((state) => state.rejected?.count ?? 0);
  const unrecorded = shootStore((state) => state.rejected?.unrecorded ?? 0);
  const busy = shootStore((state) => state.finishBusy !== null);
  const [running, setRunning] = useState(false);
  const message = shootStore((state) => state.notices.restore ?? null);

  const restore = async (which: "restoreRejected" | "restoreUnrecorded") => {
    setRunning(true);
    const store = shootStore.getState();
    try {
      const result = await store[which]();
      // A file whose place is taken stays where it is; the first such line says why.
      if (result.failed.length > 0) {
        const values = { count: result.moved, failed: result.failed.length, first: result.failed[0], hdr: "" };
        store.setNotice("restore", { key: "drawer.movedPartly", values });
      } else {
        store.setNotice("restore", { key: "drawer.restored", values: { count: result.moved } });
      }
    } catch (error) {
      store.setNotice("restore", { key: "drawer.failedRestore", values: { error: String(error) } });
    } finally {
      setRunning(false);
    }
  };

  if (held === 0 && unrecorded === 0 && message === null) return null;
  return (
    <div data-testid="restore-rejected" className="mt-3 text-[12px]">
      {(
        [
          ["restore-all", "restoreRejected", "drawer.restoreAll", held, "border-keep text-keep"],
          ["restore-unrecorded", "restoreUnrecorded", "drawer.restoreUnrecorded", unrecorded, "border-line text-ink"],
        ] as const
      ).map(([testId, which, label, count, look]) =>
        count > 0 ? (
          <button
            key={testId}
            type="button"
            data-testid={testId}
            disabled={running || busy}
            onClick={() => void restore(which)}
            className={`mb-2 w-full rounded border px-2 py-1 hover:bg-panel-2 disabled:opacity-40 ${look}`}
          >
            {running ? t("common.working") : `${t(label)} (${count})`}
          </button>
        ) : null,
      )}
      {message && (
        <p data-testid="restore-message" className="break-words text-muted">
          {noticeText(t, message)}
        </p>
      )}
    </div>
  );
}
