// Under the top bar after a folder opens, when the back end found file actions that a crash or a
// kill had cut short: one line per action (the file as the journal holds it and what was found
// of it: still in place, moved, lost, probably in the Trash, or at both places), until dismissed.
import { History, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { shootStore } from "../../store/shootStore";

export function RecoveryBanner() {
  const { t } = useTranslation();
  const recovered = shootStore((state) => state.recovered);
  const dismiss = shootStore((state) => state.dismissRecovered);
  if (recovered.length === 0) return null;
  return (
    <div
      data-testid="recovery-banner"
      role="status"
      className="flex items-start gap-2 border-b border-maybe/25 bg-maybe/10 px-4 py-1.5 text-xs text-maybe"
    >
      <History size={14} className="mt-px shrink-0" aria-hidden />
      <div className="min-w-0 flex-1">
        <p className="font-semibold">{t("recovery.title")}</p>
        <ul className="mt-0.5 max-h-24 overflow-y-auto font-mono text-[11px] text-ink" dir="ltr">
          {recovered.map((note, index) => (
            <li key={index} data-testid="recovery-note" className="break-all">
              {note}
            </li>
          ))}
        </ul>
      </div>
      <button
        type="button"
        data-testid="recovery-dismiss"
        onClick={dismiss}
        title={t("settings.close")}
        aria-label={t("settings.close")}
        className="shrink-0 rounded p-0.5 hover:bg-maybe/20"
      >
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}
