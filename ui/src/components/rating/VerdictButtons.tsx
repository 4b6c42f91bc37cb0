// The three verdict buttons (keep, maybe, reject) for the current frame or the selection.
import { Check, Minus, X, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import { keyHint } from "../../actions/registry";
import type { Frame, Verdict } from "../../lib/api";
import { shootStore } from "../../store/shootStore";
import { verdictColors } from "../colors";
import { useBatchMode } from "./useBatchMode";

const VERDICTS: readonly { verdict: Verdict; icon: LucideIcon }[] = [
  { verdict: "keep", icon: Check },
  { verdict: "maybe", icon: Minus },
  { verdict: "reject", icon: X },
];

export function VerdictButtons({ frame }: { frame: Frame }) {
  const { t } = useTranslation();
  const { many, count, locked } = useBatchMode();
  const title = locked ? t("rating.locked") : many ? t("rating.toSelection", { selected: count }) : t("rating.toFrame");

  const press = (verdict: Verdict) => {
    const store = shootStore.getState();
    void (many ? store.decideMany(verdict) : store.decide(verdict));
  };

  return (
    <div className="flex items-center gap-1.5" data-testid="verdict-buttons">
      {VERDICTS.map(({ verdict, icon: Icon }) => {
        const on = frame.verdict === verdict;
        const { outlined, pressed } = verdictColors[verdict];
        return (
          <button
            key={verdict}
            type="button"
            data-testid={`verdict-${verdict}`}
            aria-pressed={on}
            title={title}
            disabled={locked}
            onClick={() => press(verdict)}
            className={`inline-flex h-7 items-center gap-1.5 rounded-md border px-2.5 text-xs font-medium whitespace-nowrap transition-colors disabled:opacity-40 ${on ? pressed : `bg-panel-2 ${outlined}`}`}
          >
            <Icon size={13} aria-hidden />
            <span>{t(`verdict.${verdict}`)}</span>
            <kbd className="rounded border border-current/30 px-1 font-mono text-[10px] leading-4 opacity-80">{keyHint(verdict)}</kbd>
          </button>
        );
      })}
      {!frame.human && !many && <span className="ms-1 text-xs text-dim" data-testid="verdict-ai">{t("status.ai")}</span>}
    </div>
  );
}
