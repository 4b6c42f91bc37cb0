// The way back from _Rejected: while the shoot's _Rejected holds files that were moved there (from
// the selection bar, the summary or the filter box, in this window or an earlier one), one button
// brings them all back to their places. The result line of the last restore stays under it while it
// is current (the store drops it at the next file action, an undo or another folder).
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { shootStore } from "../../store/shootStore";
import { noticeText } from "../noticeText";

export function RestoreRejected() {
  const { t } = useTranslation();
  const held = shootStore((state) => state.rejected?.count ?? 0);
  const busy = shootStore((state) => state.finishBusy !== null);
  const [running, setRunning] = useState(false);
  const message = shootStore((state) => state.notices.restore ?? null);

  const restore = async () => {
    setRunning(true);
    const store = shootStore.getState();
    try {
      const result = await store.restoreRejected();
      store.setNotice("restore", { key: "drawer.restored", values: { count: result.moved } });
    } catch (error) {
      store.setNotice("restore", { key: "drawer.failedRestore", values: { error: String(error) } });
    } finally {
      setRunning(false);
    }
  };

  if (held === 0 && message === null) return null;
  return (
    <div data-testid="restore-rejected" className="mt-3 text-[12px]">
      {held > 0 && (
        <button
          type="button"
          data-testid="restore-all"
          disabled={running || busy}
          onClick={() => void restore()}
          className="w-full rounded border border-keep px-2 py-1 text-keep hover:bg-panel-2 disabled:opacity-40"
        >
          {running ? t("common.working") : `${t("drawer.restoreAll")} (${held})`}
        </button>
      )}
      {message && (
        <p data-testid="restore-message" className="mt-2 break-words text-muted">
          {noticeText(t, message)}
        </p>
      )}
    </div>
  );
}
