// The bar under the work area's view while frames are selected: how many, a verdict for all of them,
// the move into _Rejected (armed by a first press), the survey, and a second row that reports the
// last group decision with a button that undoes it. The frame gives it a row of its own under the
// view, so that it never lies over the view's controls. The report of the last move is the store's
// (it follows the language and goes once it is no longer current).
import { Check, Columns2, FolderInput, Minus, Undo2, X } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { keyHint, runAction } from "../../actions/registry";
import { Markup } from "../../i18n";
import type { Verdict } from "../../lib/api";
import { logFailure, surveyMax } from "../../store/runtime";
import { useVisibleFrames } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";
import { movedNotice, noticeText } from "../noticeText";
import { BarButton } from "./BarButton";
import { bulkMessage } from "./bulkMessage";

const verdictButtons: { verdict: Verdict; icon: typeof Check }[] = [
  { verdict: "keep", icon: Check },
  { verdict: "maybe", icon: Minus },
  { verdict: "reject", icon: X },
];

export function SelectionBar() {
  const { t } = useTranslation();
  const visible = useVisibleFrames();
  const sel = shootStore((state) => state.sel);
  const view = shootStore((state) => state.view);
  const lastBulk = shootStore((state) => state.lastBulk);
  const [armed, setArmed] = useState(false);
  const [moving, setMoving] = useState(false);
  const notice = shootStore((state) => state.notices.selection ?? null);
  const message = notice === null ? null : noticeText(t, notice);

  const selected = useMemo(() => (sel.size === 0 ? [] : visible.filter((frame) => sel.has(frame.id))), [visible, sel]);
  const n = selected.length;
  const hidden = sel.size - n;

  if (n === 0 && lastBulk === null && message === null) return null;

  const move = async () => {
    if (!armed) {
      setArmed(true);
      return;
    }
    setMoving(true);
    const store = shootStore.getState();
    try {
      const result = await store.bulkReject(selected.map((frame) => frame.path));
      store.setNotice("selection", movedNotice("selection", result));
    } catch (error) {
      store.setNotice("selection", { key: "selection.failedMove", values: { error: String(error) } });
    } finally {
      setMoving(false);
      setArmed(false);
    }
  };

  const decideAll = (verdict: Verdict) => {
    shootStore
      .getState()
      .decideMany(verdict)
      .catch((error: unknown) => logFailure("set_verdicts", error));
  };

  return (
    <div data-testid="selection-row" className="flex shrink-0 justify-center border-t border-line bg-ground px-4 py-2">
      <div
        data-testid="selection-bar"
        className="flex max-w-full flex-col gap-1.5 rounded-xl border border-line bg-panel px-3 py-2 shadow-xl"
      >
        {n > 0 && (
          <div className="flex flex-wrap items-center gap-2">
            <span data-testid="selection-count" className="me-1 whitespace-nowrap text-ink">
              <Markup
                i18nKey="selection.selected"
                values={{ count: n, total: visible.length }}
                components={{ b: <b className="tnum font-semibold" /> }}
              />
              {hidden > 0 && <span className="text-dim">{t("selection.hidden", { count: hidden })}</span>}
            </span>
            {view === "grid" &&
              verdictButtons.map(({ verdict, icon: Icon }) => (
                <BarButton
                  key={verdict}
                  testId={`selection-${verdict}`}
                  tone={verdict}
                  hint={keyHint(verdict)}
                  onClick={() => decideAll(verdict)}
                >
                  <Icon size={14} />
                  {t(`verdict.${verdict}`)}
                  {n > 1 && <span className="tnum">({n})</span>}
                </BarButton>
              ))}
            <BarButton
              testId="selection-move"
              tone="reject"
              solid={armed}
              disabled={moving}
              onClick={() => void move()}
            >
              <FolderInput size={14} />
              {moving
                ? t("common.working")
                : armed
                  ? t("selection.confirmMove", { count: n })
                  : t("selection.moveToRejected")}
            </BarButton>
            {n >= 2 && (
              <BarButton
                testId="selection-survey"
                tone="accent"
                hint={keyHint("survey")}
                onClick={() => runAction("survey")}
              >
                <Columns2 size={14} />
                {t("survey.enter", { count: Math.min(n, surveyMax) })}
              </BarButton>
            )}
            <button
              type="button"
              data-testid="selection-clear"
              onClick={() => shootStore.getState().clearSel()}
              className="h-7 rounded-md px-2 text-[12px] whitespace-nowrap text-muted hover:bg-panel-2 hover:text-ink"
            >
              {t("selection.clear")}
            </button>
          </div>
        )}
        {(lastBulk !== null || message !== null) && (
          <div
            className={`flex items-center gap-2 text-[12px] text-muted ${n > 0 ? "border-t border-line pt-1.5" : ""}`}
          >
            <span data-testid="selection-message" className="min-w-0 flex-1 truncate" title={message ?? undefined}>
              {message ?? (lastBulk !== null ? t("selection.groupDecision", { what: bulkMessage(lastBulk.what) }) : "")}
            </span>
            {lastBulk !== null && (
              <button
                type="button"
                data-testid="selection-undo"
                onClick={() => {
                  shootStore
                    .getState()
                    .undoBulk()
                    .catch((error: unknown) => logFailure("undo_many", error));
                }}
                className="flex shrink-0 items-center gap-1 rounded px-1.5 py-0.5 text-accent hover:bg-panel-2"
              >
                <Undo2 size={13} />
                {t("selection.undoN", { count: lastBulk.n })}
              </button>
            )}
            <button
              type="button"
              data-testid="selection-dismiss"
              aria-label={t("recycle.close")}
              onClick={() => {
                shootStore.getState().clearBulk();
                shootStore.getState().setNotice("selection", null);
              }}
              className="shrink-0 rounded p-0.5 hover:bg-panel-2 hover:text-ink"
            >
              <X size={13} />
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
