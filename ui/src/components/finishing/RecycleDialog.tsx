// Sending the visible rejects to the Trash. The dialog asks the back end first whether the Trash
// will take them (again whenever the targets change, until a result is in) and offers the send
// button only on a clear yes; the dialog itself is the confirmation, so one press sends.
import { Ban, Check, LoaderCircle, Trash2, TriangleAlert } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Markup } from "../../i18n";
import { api, type RecycleBlocker, type RecycleResult } from "../../lib/api";
import { useRecycleTargets } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";
import { blockMessage, formatSize, scanRunning } from "./format";
import { Modal } from "./Modal";
import { LineList, Notice } from "./Notice";

type Result = RecycleResult & { protectedSkipped: number };

export function RecycleDialog() {
  const open = shootStore((state) => state.recycleAsk && state.root !== null);
  // Each opening starts afresh: no check answered, no result.
  return open ? <RecyclePanel /> : null;
}

function RecyclePanel() {
  const { t } = useTranslation();
  const { targets, protectedSkipped } = useRecycleTargets();
  const scanning = shootStore((state) => scanRunning(state.progress));
  const busy = shootStore((state) => state.finishBusy !== null);
  const [blocker, setBlocker] = useState<RecycleBlocker | null>(null);
  const [answered, setAnswered] = useState(false);
  const [result, setResult] = useState<Result | null>(null);
  const [error, setError] = useState<string | null>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const checkSeq = useRef(0);

  const paths = useMemo(() => targets.map((frame) => frame.path), [targets]);
  const totalBytes = useMemo(() => targets.reduce((sum, frame) => sum + frame.sizeBytes, 0), [targets]);
  // The check runs again only when the list of paths itself changes, not on every new frame list.
  const pathsKey = paths.join("\n");
  const hasResult = result !== null;

  useEffect(() => {
    cancel.current?.focus();
  }, []);

  useEffect(() => {
    if (hasResult) return;
    const seq = ++checkSeq.current;
    setAnswered(false);
    setBlocker(null);
    const sent = pathsKey === "" ? [] : pathsKey.split("\n");
    if (sent.length === 0) {
      setAnswered(true);
      return;
    }
    api.recyclePreflight(sent).then(
      (answer) => {
        if (seq !== checkSeq.current) return;
        setBlocker(answer);
        setAnswered(true);
      },
      (failure: unknown) => {
        if (seq !== checkSeq.current) return;
        setError(String(failure));
        setAnswered(true);
      },
    );
  }, [pathsKey, hasResult]);

  // An answer that comes after the dialog closed is dropped as well.
  useEffect(
    () => () => {
      checkSeq.current += 1;
    },
    [],
  );

  const close = () => shootStore.getState().setRecycleAsk(false);

  const send = async () => {
    const store = shootStore.getState();
    store.setFinishBusy("recycle");
    setError(null);
    try {
      const answer = await store.bulkRecycle(paths);
      setResult(answer);
      if (answer.blocked) setBlocker(answer.blocked);
    } catch (failure) {
      setError(String(failure));
    } finally {
      shootStore.getState().setFinishBusy(null);
    }
  };

  const canSend = answered && blocker === null && error === null && targets.length > 0 && !scanning && result === null;

  return (
    <Modal
      testId="recycle"
      width={520}
      busy={busy}
      onClose={close}
      icon={<Trash2 size={17} className="shrink-0 text-reject" />}
      title={t("recycle.title")}
    >
      <div className="flex flex-col gap-3 overflow-y-auto px-5 py-4">
        {result === null ? (
          <>
            <p data-testid="recycle-count" className="text-[14px]">
              <Markup
                i18nKey="recycle.count"
                values={{ frames: t("common.frames", { count: targets.length }), size: formatSize(totalBytes) }}
                components={{ b: <b className="tnum font-semibold text-reject" /> }}
              />
            </p>
            <p className="text-[12px] leading-relaxed text-muted">{t("recycle.body")}</p>
            {protectedSkipped > 0 && (
              <p data-testid="recycle-hdr" className="text-[12px] leading-relaxed text-maybe">
                {t("recycle.hdr", { count: protectedSkipped })}
              </p>
            )}
            {scanning && (
              <Notice tone="accent" icon={<TriangleAlert size={14} />} testId="recycle-scan-warn">
                {t("recycle.scanWarn")}
              </Notice>
            )}
            {targets.length === 0 && !scanning && (
              <Notice tone="muted" testId="recycle-nothing">
                {t("recycle.nothing")}
              </Notice>
            )}
            {targets.length > 0 && !answered && (
              <p data-testid="recycle-checking" className="flex items-center gap-2 text-[12px] text-muted">
                <LoaderCircle size={14} className="spinner" />
                {t("recycle.checking")}
              </p>
            )}
          </>
        ) : (
          !result.blocked && (
            <Notice tone="keep" icon={<Check size={14} />} testId="recycle-done">
              {t("recycle.done", { count: result.recycled })}
            </Notice>
          )
        )}
        {blocker !== null && (
          <Notice tone="reject" icon={<Ban size={14} />} testId="recycle-blocked">
            {blockMessage(blocker)}
          </Notice>
        )}
        {error !== null && (
          <Notice tone="reject" icon={<TriangleAlert size={14} />} testId="recycle-error">
            {t("recycle.checkFailed", { error })}
          </Notice>
        )}
        {result !== null && result.destroyed.length > 0 && (
          <Notice tone="reject" icon={<TriangleAlert size={14} />} testId="recycle-destroyed">
            <b>{t("recycle.destroyed", { count: result.destroyed.length })}</b>
            <LineList lines={result.destroyed} />
          </Notice>
        )}
        {result !== null && result.failed.length > 0 && (
          <Notice tone="reject" icon={<TriangleAlert size={14} />} testId="recycle-failed">
            <b>{t("recycle.failed", { count: result.failed.length })}</b>
            <LineList lines={result.failed} />
          </Notice>
        )}
      </div>
      <footer className="flex shrink-0 justify-end gap-2 border-t border-line px-5 py-3">
        <button
          ref={cancel}
          type="button"
          data-testid="recycle-cancel"
          disabled={busy}
          onClick={close}
          className="rounded-md border border-line bg-panel-2 px-3 py-1.5 hover:border-dim disabled:opacity-40"
        >
          {result === null ? t("recycle.cancel") : t("recycle.close")}
        </button>
        {canSend && (
          <button
            type="button"
            data-testid="recycle-send"
            disabled={busy}
            onClick={() => void send()}
            className="flex items-center gap-1.5 rounded-md bg-reject px-3 py-1.5 font-semibold text-white hover:brightness-110 disabled:opacity-60"
          >
            {busy ? <LoaderCircle size={14} className="spinner" /> : <Trash2 size={14} />}
            {t("recycle.confirm", { count: targets.length })}
          </button>
        )}
      </footer>
    </Modal>
  );
}
