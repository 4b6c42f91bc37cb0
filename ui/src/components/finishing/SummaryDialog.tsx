// The finishing summary: what the cull has come to (verdicts, colours, what lies in _Rejected) and
// the finishing actions over the visible frames. Copy, sidecars and the move need a second press on
// the same button; collapsing the series into stacks acts at once. Opened from the top bar.
import { CopyCheck, FileCode, Layers, LoaderCircle, Trash2, TriangleAlert, Check, Undo2 } from "lucide-react";
import { useEffect, useMemo, type ReactNode } from "react";
import { create } from "zustand";
import { useTranslation } from "react-i18next";
import { Markup } from "../../i18n";
import { api, type FinishProgress, type Frame, type XmpItem } from "../../lib/api";
import { effectiveColor, summaryColorOrder, xmpLabelNames, type ColorName } from "../../lib/series";
import { logFailure } from "../../store/runtime";
import { useReviewProgress, useVerdictCounts, useVisibleFrames } from "../../store/selectors";
import { useShootStore } from "../../store/shootStore";
import type { FinishKind } from "../../store/types";
import { formatSize, scanRunning } from "./format";
import { Modal } from "./Modal";
import { LineList } from "./Notice";

type ArmableAction = Exclude<FinishKind, "recycle">;

// One sidecar item per visible frame, in visible order: stars only where set, and always the label
// of the frame's colour as the summary counts it.
export function xmpItems(visible: readonly Frame[], dupIds: ReadonlySet<string>): XmpItem[] {
  return visible.map((frame) => ({
    path: frame.path,
    stars: frame.stars > 0 ? frame.stars : null,
    label: xmpLabelNames[effectiveColor(frame, dupIds.has(frame.id))],
  }));
}

const colorSwatch: Record<ColorName, string> = {
  green: "bg-keep",
  yellow: "bg-maybe",
  blue: "bg-accent",
  red: "bg-reject",
};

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
      <span className="mt-0.5 shrink-0 text-accent">{props.busy ? <LoaderCircle size={16} className="spinner" /> : props.icon}</span>
      <span className="min-w-0 flex-1">
        <span className="block font-semibold text-ink">{props.armed ? t("summary.confirm", { title: props.title }) : props.title}</span>
        <span className="mt-0.5 block text-[11.5px] leading-snug text-muted">{props.note}</span>
      </span>
    </button>
  );
}

// What the dialog remembers between openings: the armed action, the last result and its failures.
// It lives beside the view, so that it outlasts the view being taken off the page on closing; a
// result of another folder is forgotten when the dialog opens on a new one.
interface SummaryMemory {
  root: string | null;
  message: string | null;
  failures: readonly string[];
  armed: ArmableAction | null;
  progress: FinishProgress | null;
}

const forgotten = { message: null, failures: [], armed: null, progress: null } as const;
export const useSummaryMemory = create<SummaryMemory>()(() => ({ root: null, ...forgotten }));

type ActionRun = () => Promise<{ message: string; failed: readonly string[] }>;

const readStats = () => useShootStore.getState().readRejected();

// A first press arms the action (and forgets the last result); a press on the armed action runs it.
function press(kind: ArmableAction, run: ActionRun): void {
  if (useSummaryMemory.getState().armed !== kind) {
    useSummaryMemory.setState({ armed: kind, message: null, failures: [] });
    return;
  }
  useShootStore.getState().setFinishBusy(kind);
  useSummaryMemory.setState({ armed: null, message: null, failures: [], progress: null });
  void run()
    .then(
      (outcome) => useSummaryMemory.setState({ message: outcome.message, failures: outcome.failed }),
      (error: unknown) => useSummaryMemory.setState({ failures: [String(error)] }),
    )
    .finally(() => {
      useShootStore.getState().setFinishBusy(null);
      useSummaryMemory.setState({ progress: null });
      void readStats();
    });
}

export function SummaryDialog() {
  const open = useShootStore((state) => state.summary && state.root !== null);

  useEffect(() => {
    if (!open) return;
    const { root } = useShootStore.getState();
    if (useSummaryMemory.getState().root !== root) useSummaryMemory.setState({ root, ...forgotten });
    void useShootStore.getState().refreshSeries().catch((error: unknown) => logFailure("group_series", error));
    void readStats();
    // The listener goes when the dialog closes, also when its registration completes only after that.
    let closed = false;
    let unlisten: (() => Promise<void>) | null = null;
    api
      .onFinishProgress((payload) => {
        if (!closed) useSummaryMemory.setState({ progress: payload });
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
  return <SummaryPanel close={() => useShootStore.getState().setSummary(false)} />;
}

// Brings back everything _Rejected holds. A restore that brought files back reopens the folder,
// which closes the dialog; its result waits for the next opening.
function restore(restored: (count: number) => string): void {
  useSummaryMemory.setState({ armed: null, message: null, failures: [] });
  useShootStore
    .getState()
    .restoreRejected()
    .then(
      (result) => useSummaryMemory.setState({ message: restored(result.moved), failures: result.failed }),
      (error: unknown) => useSummaryMemory.setState({ failures: [String(error)] }),
    );
}

function SummaryPanel(props: { close: () => void }) {
  const { t } = useTranslation();
  const stats = useShootStore((state) => state.rejected);
  const { progress, armed, message, failures } = useSummaryMemory();
  const root = useShootStore((state) => state.root) ?? "";
  const frames = useShootStore((state) => state.frames);
  const filters = useShootStore((state) => state.filters);
  const minStars = useShootStore((state) => state.minStars);
  const labels = useShootStore((state) => state.labels);
  const finishBusy = useShootStore((state) => state.finishBusy);
  const scanning = useShootStore((state) => scanRunning(state.progress));
  const dupIds = useShootStore((state) => state.dupIds);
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

  const copy = async () => {
    const result = await api.copyToSelected(keeps.map((frame) => frame.path));
    const existed = result.existed > 0 ? t("summary.result.existed", { count: result.existed }) : "";
    return {
      message: t("summary.result.copied", { count: result.copied, size: formatSize(result.bytes), dir: result.dir, existed }),
      failed: result.failed,
    };
  };
  const xmp = async () => {
    const result = await api.writeXmp(xmpItems(visible, dupIds));
    return { message: t("summary.result.xmp", { created: result.created, merged: result.merged }), failed: result.failed };
  };
  const reject = async () => {
    const result = await useShootStore.getState().bulkReject(rejects.map((frame) => frame.path));
    const hdr = result.protectedSkipped > 0 ? t("summary.result.hdr", { count: result.protectedSkipped }) : "";
    return { message: t("summary.result.moved", { count: result.moved, hdr }), failed: result.failed };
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
        <div data-testid="summary-totals" className="tnum flex flex-wrap items-baseline gap-x-4 gap-y-1 text-[22px] font-semibold">
          <span className="text-ink">{frames.length}</span>
          <span className="inline-block text-dim rtl:-scale-x-100">→</span>
          <span className="text-keep">
            {counts.keep} <span className="text-[13px] font-medium">{t("verdict.keep")}</span>
          </span>
          <span className="text-maybe">
            {counts.maybe} <span className="text-[13px] font-medium">{t("verdict.maybe")}</span>
          </span>
          <span className="text-reject">
            {counts.reject} <span className="text-[13px] font-medium">{t("verdict.reject")}</span>
          </span>
        </div>

        <p className="text-muted">
          <Markup i18nKey="summary.reviewed" values={{ done: review.done, total: review.total }} components={{ b: bold }} />
        </p>

        <section>
          <h3 className="mb-2 text-[11px] font-semibold tracking-wide text-dim uppercase">{t("summary.colorLabels")}</h3>
          <div className="grid grid-cols-4 gap-2">
            {summaryColorOrder.map((color) => (
              <div key={color} data-testid={`summary-color-${color}`} className="rounded-lg border border-line bg-panel-2 px-3 py-2">
                <div className="flex items-center gap-2">
                  <span className={`size-2.5 rounded-sm ${colorSwatch[color]}`} />
                  <span className="tnum text-[17px] font-semibold">{colors[color]}</span>
                </div>
                <div className="mt-0.5 truncate text-[11.5px] text-muted" title={t(`summary.colors.${color}`)}>
                  {t(`summary.colors.${color}`)}
                </div>
              </div>
            ))}
          </div>
        </section>

        <div data-testid="summary-rejected" className="rounded-lg border border-line bg-panel-2 px-3 py-2 text-[12.5px] leading-relaxed">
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
                onClick={() => restore((count) => t("drawer.restored", { count }))}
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
          <div data-testid="summary-filter-warn" className="flex gap-2 rounded-lg border border-maybe/40 bg-maybe/10 px-3 py-2 text-maybe">
            <TriangleAlert size={15} className="mt-0.5 shrink-0" />
            <div className="text-[12.5px] leading-relaxed">
              <b>{t("summary.filterWarn", { visible: visible.length, total: frames.length })}</b>{" "}
              {t("summary.filterWarnBody")}{" "}
              <button
                type="button"
                className="font-semibold underline underline-offset-2"
                onClick={() => useShootStore.getState().clearFilters()}
              >
                {t("summary.clearFilters")}
              </button>
            </div>
          </div>
        )}

        {scanning && (
          <div data-testid="summary-scan-warn" className="flex gap-2 rounded-lg border border-accent/40 bg-accent/10 px-3 py-2 text-accent">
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
            onPress={() => press("copy", copy)}
          />
          <ActionButton
            testId="summary-xmp"
            icon={<FileCode size={16} />}
            title={xmpTitle}
            note={t("summary.actions.xmpNote")}
            disabled={busy || scanning || visible.length === 0}
            busy={finishBusy === "xmp"}
            armed={armed === "xmp"}
            onPress={() => press("xmp", xmp)}
          />
          <ActionButton
            testId="summary-reject"
            icon={<Trash2 size={16} />}
            title={rejectTitle}
            note={t("summary.actions.rejectNote")}
            disabled={busy || scanning || rejects.length === 0}
            busy={finishBusy === "reject"}
            armed={armed === "reject"}
            onPress={() => press("reject", reject)}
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
              const store = useShootStore.getState();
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
          <div data-testid="summary-result" className="flex gap-2 rounded-lg border border-keep/40 bg-keep/10 px-3 py-2 text-[12.5px] text-keep">
            <Check size={15} className="mt-0.5 shrink-0" />
            <span className="min-w-0 break-words">{message}</span>
          </div>
        )}

        {failures.length > 0 && (
          <div data-testid="summary-failures" className="rounded-lg border border-reject/40 bg-reject/10 px-3 py-2 text-[12.5px] text-reject">
            <b>{t("summary.failed", { count: failures.length })}</b>
            <LineList lines={failures} />
          </div>
        )}
      </div>
    </Modal>
  );
}
