// The finishing summary: what the cull has come to (verdicts, colours, what lies in _Rejected) and
// the finishing actions over the visible frames. Copy, sidecars and the move need a second press on
// the same button; collapsing the series into stacks acts at once. Opened from the top bar.
import { CopyCheck, FileCode, Layers, LoaderCircle, Trash2, TriangleAlert, Check, Undo2 } from "lucide-react";
import { useEffect, useMemo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Markup } from "../../i18n";
import { api, type Frame, type XmpItem } from "../../lib/api";
import { labelColorNamed, type ColorName } from "../../lib/labels";
import { effectiveColor, summaryColorOrder } from "../../lib/series";
import type { FinishRun } from "../../store/finishingSlice";
import { logFailure } from "../../store/runtime";
import { useReviewProgress, useVerdictCounts, useVisibleFrames } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";
import { colorGroupFill, verdictColors, verdictOrder } from "../colors";
import { formatSize, scanRunning } from "./format";
import { Modal } from "./Modal";
import { LineList } from "./Notice";
import { noticeText } from "../noticeText";

// One sidecar item per visible frame, in visible order: stars only where set, and always the label
// of the frame's colour as the summary counts it.
export function xmpItems(visible: readonly Frame[], dupIds: ReadonlySet<string>): XmpItem[] {
  return visible.map((frame) => ({
    path: frame.path,
    stars: frame.stars > 0 ? frame.stars : null,
    label: labelColorNamed[effectiveColor(frame, dupIds.has(frame.id))].xmp,
  }));
}

const bold = <b className="tnum font-semibold text-ink" />;

function lastComponent(path: string): string {
  const parts = path.split(/[\\/]/).filter((part) => part !== "");
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

function ActionButton(props: {
  testId: string;
  icon: ReactNode;
  title: string;
  note: string;
  onPress: () => void;
  disabled: boolean;
  busy: boolean;
  armed: boolean;
}) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      data-testid={props.testId}
      data-armed={props.armed || undefined}
      disabled={props.disabled}
      onClick={props.onPress}
      className={`flex w-full items-start gap-3 rounded-lg border px-3 py-2.5 text-start transition-colors disabled:cursor-default disabled:opacity-40 ${
        props.armed ? "border-accent bg-accent/10" : "border-line bg-panel-2 enabled:hover:border-dim"
      }`}
    >
      <span className="mt-0.5 shrink-0 text-accent">
        {props.busy ? <LoaderCircle size={16} className="spinner" /> : props.icon}
      </span>
      <span className="min-w-0 flex-1">
        <span className="block font-semibold text-ink">
          {props.armed ? t("summary.confirm", { title: props.title }) : props.title}
        </span>
        <span className="mt-0.5 block text-[11.5px] leading-snug text-muted">{props.note}</span>
      </span>
    </button>
  );
}

export function SummaryDialog() {
  const open = shootStore((state) => state.summary && state.root !== null);

  useEffect(() => {
    if (!open) return;
    const store = shootStore.getState();
    store.summaryOpened();
    void store.refreshSeries().catch((error: unknown) => logFailure("group_series", error));
    void store.readRejected();
    // The listener goes when the dialog closes, also when its registration completes only after that.
    let closed = false;
    let unlisten: (() => Promise<void>) | null = null;
    api
      .onFinishProgress((payload) => {
        if (!closed) shootStore.getState().setFinishProgress(payload);
      })
      .then(
        (stop) => {
          if (closed) void stop();
          else unlisten = stop;
        },
        (error: unknown) => logFailure("finish-progress", error),
      );
    return () => {
      closed = true;
      if (unlisten) void unlisten();
    };
  }, [open]);

  if (!open) return null;
  return <SummaryPanel close={() => shootStore.getState().setSummary(false)} />;
}

function SummaryPanel(props: { close: () => void }) {
  const { t } = useTranslation();
  const stats = shootStore((state) => state.rejected);
  const progress = shootStore((state) => state.finishProgress);
  const armed = shootStore((state) => state.finishArmed);
  const message = shootStore((state) => state.finishMessage);
  const failures = shootStore((state) => state.finishFailures);
  const root = shootStore((state) => state.root) ?? "";
  const frames = shootStore((state) => state.frames);
  const filters = shootStore((state) => state.filters);
  const minStars = shootStore((state) => state.minStars);
  const labels = shootStore((state) => state.labels);
  const finishBusy = shootStore((state) => state.finishBusy);
  const scanning = shootStore((state) => scanRunning(state.progress));
  const dupIds = shootStore((state) => state.dupIds);
  const visible = useVisibleFrames();
  const counts = useVerdictCounts();
  const review = useReviewProgress();

  const keeps = useMemo(() => visible.filter((frame) => frame.verdict === "keep"), [visible]);
  const rejects = useMemo(() => visible.filter((frame) => frame.verdict === "reject"), [visible]);
  const keepBytes = useMemo(() => keeps.reduce((sum, frame) => sum + frame.sizeBytes, 0), [keeps]);
  const colors = useMemo(() => {
    const tally: Record<ColorName, number> = { green: 0, yellow: 0, blue: 0, red: 0 };
    for (const frame of frames) tally[effectiveColor(frame, dupIds.has(frame.id))] += 1;
    return tally;
  }, [frames, dupIds]);

  const busy = finishBusy !== null;
  const filtered = (filters.size > 0 || minStars > 0 || labels.size > 0) && visible.length < frames.length;

  const copyTitle = t("summary.actions.copy", {
    frames: t("common.frames", { count: keeps.length }),
    size: formatSize(keepBytes),
  });
  const xmpTitle = t("summary.actions.xmp", { sidecars: t("common.sidecars", { count: visible.length }) });
  const rejectTitle = t("summary.actions.reject", { frames: t("common.frames", { count: rejects.length }) });

  const copy: FinishRun = async () => {
    const result = await api.copyToSelected(keeps.map((frame) => frame.path));
    const existed = result.existed > 0 ? { key: "summary.result.existed", values: { count: result.existed } } : "";
    return {
      message: {
        key: "summary.result.copied",
        values: { count: result.copied, size: formatSize(result.bytes), dir: result.dir, existed },
      },
      failed: result.failed,
    };
  };
  const xmp: FinishRun = async () => {
    const result = await api.writeXmp(xmpItems(visible, dupIds));
    return {
      message: { key: "summary.result.xmp", values: { created: result.created, merged: result.merged } },
      failed: result.failed,
    };
  };
  const reject: FinishRun = async () => {
    const result = await shootStore.getState().bulkReject(rejects.map((frame) => frame.path));
    const hdr =
      result.protectedSkipped > 0 ? { key: "summary.result.hdr", values: { count: result.protectedSkipped } } : "";
    return { message: { key: "summary.result.moved", values: { count: result.moved, hdr } }, failed: result.failed };
  };

  return (
    <Modal
      testId="summary"
      width={640}
      busy={busy}
      onClose={props.close}
      title={
        <>
          {t("summary.title")}
          <span className="font-normal text-dim"> · {lastComponent(root)}</span>
        </>
      }
    >
      <div className="flex flex-col gap-4 overflow-y-auto px-5 py-4">
        <div
          data-testid="summary-totals"
          className="tnum flex flex-wrap items-baseline gap-x-4 gap-y-1 text-[22px] font-semibold"
        >
          <span className="text-ink">{frames.length}</span>
          <span className="inline-block text-dim rtl:-scale-x-100">→</span>
          {verdictOrder.map((verdict) => (
            <span key={verdict} className={verdictColors[verdict].text}>
              {counts[verdict]} <span className="text-[13px] font-medium">{t(`verdict.${verdict}`)}</span>
            </span>
          ))}
        </div>

        <p className="text-muted">
          <Markup
            i18nKey="summary.reviewed"
            values={{ done: review.done, total: review.total }}
            components={{ b: bold }}
          />
        </p>

        <section>
          <h3 className="mb-2 text-[11px] font-semibold tracking-wide text-dim uppercase">
            {t("summary.colorLabels")}
          </h3>
          <div className="grid grid-cols-4 gap-2">
            {summaryColorOrder.map((color) => (
              <div
                key={color}
                data-testid={`summary-color-${color}`}
                className="rounded-lg border border-line bg-panel-2 px-3 py-2"
              >
                <div className="flex items-center gap-2">
                  <span className={`size-2.5 rounded-sm ${colorGroupFill[color]}`} />
                  <span className="tnum text-[17px] font-semibold">{colors[color]}</span>
                </div>
                <div className="mt-0.5 truncate text-[11.5px] text-muted" title={t(`summary.colors.${color}`)}>
                  {t(`summary.colors.${color}`)}
                </div>
              </div>
            ))}
          </div>
        </section>

        <div
          data-testid="summary-rejected"
          className="rounded-lg border border-line bg-panel-2 px-3 py-2 text-[12.5px] leading-relaxed"
        >
          {stats !== null && stats.count > 0 ? (
            <>
              <Markup
                i18nKey="summary.rejected"
                values={{ count: stats.count, size: formatSize(stats.bytes) }}
                components={{ code: <code className="text-ink" />, b: bold, muted: <span className="text-muted" /> }}
              />
              <button
                type="button"
                data-testid="summary-restore"
                disabled={busy}
                onClick={() => shootStore.getState().restoreFromSummary()}
                className="mt-2 flex items-center gap-1.5 rounded-md border border-keep/60 px-2 py-1 font-medium text-keep enabled:hover:bg-keep/10 disabled:opacity-40"
              >
                <Undo2 size={13} className="rtl:-scale-x-100" aria-hidden />
                {t("drawer.restoreAll")}
              </button>
            </>
          ) : (
            <span className="text-muted">
              <Markup i18nKey="summary.rejectedEmpty" components={{ code: <code className="text-ink" /> }} />
            </span>
          )}
        </div>

        {filtered && (
          <div
            data-testid="summary-filter-warn"
            className={`flex gap-2 rounded-lg border px-3 py-2 ${verdictColors.maybe.boxed}`}
          >
            <TriangleAlert size={15} className="mt-0.5 shrink-0" />
            <div className="text-[12.5px] leading-relaxed">
              <b>{t("summary.filterWarn", { visible: visible.length, total: frames.length })}</b>{" "}
              {t("summary.filterWarnBody")}{" "}
              <button
                type="button"
                className="font-semibold underline underline-offset-2"
                onClick={() => shootStore.getState().clearFilters()}
              >
                {t("summary.clearFilters")}
              </button>
            </div>
          </div>
        )}

        {scanning && (
          <div
            data-testid="summary-scan-warn"
            className="flex gap-2 rounded-lg border border-accent/40 bg-accent/10 px-3 py-2 text-accent"
          >
            <TriangleAlert size={15} className="mt-0.5 shrink-0" />
            <div className="text-[12.5px] leading-relaxed">
              <b>{t("summary.scanWarn", { count: frames.length })}</b> {t("summary.scanWarnBody")}
            </div>
          </div>
        )}

        <div className="flex flex-col gap-2">
          <ActionButton
            testId="summary-copy"
            icon={<CopyCheck size={16} />}
            title={copyTitle}
            note={t("summary.actions.copyNote")}
            disabled={busy || scanning || keeps.length === 0}
            busy={finishBusy === "copy"}
            armed={armed === "copy"}
            onPress={() => shootStore.getState().pressFinish("copy", copy)}
          />
          <ActionButton
            testId="summary-xmp"
            icon={<FileCode size={16} />}
            title={xmpTitle}
            note={t("summary.actions.xmpNote")}
            disabled={busy || scanning || visible.length === 0}
            busy={finishBusy === "xmp"}
            armed={armed === "xmp"}
            onPress={() => shootStore.getState().pressFinish("xmp", xmp)}
          />
          <ActionButton
            testId="summary-reject"
            icon={<Trash2 size={16} />}
            title={rejectTitle}
            note={t("summary.actions.rejectNote")}
            disabled={busy || scanning || rejects.length === 0}
            busy={finishBusy === "reject"}
            armed={armed === "reject"}
            onPress={() => shootStore.getState().pressFinish("reject", reject)}
          />
          <ActionButton
            testId="summary-stacks"
            icon={<Layers size={16} />}
            title={t("summary.actions.stacks")}
            note={t("summary.actions.stacksNote")}
            disabled={busy}
            busy={false}
            armed={false}
            onPress={() => {
              const store = shootStore.getState();
              store.setStacks(true);
              store.setSummary(false);
            }}
          />
        </div>

        {progress !== null && progress.total > 1 && (
          <div data-testid="summary-progress" className="flex items-center gap-3">
            <div className="h-1 flex-1 overflow-hidden rounded-full bg-line">
              <div className="h-full bg-accent" style={{ width: `${(100 * progress.done) / progress.total}%` }} />
            </div>
            <span className="tnum text-[12px] text-muted">
              {progress.done} / {progress.total}
            </span>
          </div>
        )}

        {message !== null && (
          <div
            data-testid="summary-result"
            className={`flex gap-2 rounded-lg border px-3 py-2 text-[12.5px] ${verdictColors.keep.boxed}`}
          >
            <Check size={15} className="mt-0.5 shrink-0" />
            <span className="min-w-0 break-words">{noticeText(t, message)}</span>
          </div>
        )}

        {failures.length > 0 && (
          <div
            data-testid="summary-failures"
            className={`rounded-lg border px-3 py-2 text-[12.5px] ${verdictColors.reject.boxed}`}
          >
            <b>{t("summary.failed", { count: failures.length })}</b>
            <LineList lines={failures} />
          </div>
        )}
      </div>
    </Modal>
  );
}
