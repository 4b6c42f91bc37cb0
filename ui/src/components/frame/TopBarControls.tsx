// The header's controls after Open folder: view tabs, stacks with its series settings, sort and
// Undo; at the end Export, the verdict counts, Trash and Settings.
import { Download, Layers, LayoutGrid, Maximize2, Settings, Trash2, Undo2, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { keyHint, runAction } from "../../actions/registry";
import type { Verdict } from "../../lib/api";
import { sortKeys, type SortKey } from "../../lib/sorting";
import { useVerdictCounts } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";
import type { ViewKind } from "../../store/types";
import { verdictColors } from "../colors";
import { scanRunning } from "./scanPhase";

const GAPS: readonly [ms: number, key: string][] = [
  [3000, "topbar.gap.s3"],
  [10000, "topbar.gap.s10"],
  [30000, "topbar.gap.s30"],
  [60000, "topbar.gap.m1"],
];

const SIMILARITIES: readonly [dist: number, key: string][] = [
  [100, "topbar.sim.low"],
  [90, "topbar.sim.medium"],
  [80, "topbar.sim.high"],
];

// Buttons of the header; the colours are given by each button, so that none overrides another.
const control =
  "inline-flex h-8 shrink-0 items-center gap-1.5 rounded-md border px-2.5 text-xs font-medium whitespace-nowrap";
const idle = "border-line bg-panel-2 text-ink";

// From 1,280 px wide on, every button of the header shows its text, in every language (the header
// takes a second line rather than cut one); only a narrower window shows their icons alone, the text
// staying their accessible name.
export const compactLabel = "max-[1280px]:sr-only";
const select = "h-8 shrink-0 rounded-md border border-line bg-panel-2 px-2 text-xs text-ink disabled:opacity-50";

// A view tab does what the view's key does, and names that key in its tooltip.
function ViewTab({ view, icon: Icon, label }: { view: ViewKind; icon: LucideIcon; label: string }) {
  const current = shootStore((state) => state.view) === view;
  return (
    <button
      type="button"
      role="tab"
      aria-selected={current}
      data-testid={`view-${view}`}
      title={`${label} (${keyHint(view)})`}
      onClick={() => runAction(view)}
      className={`inline-flex h-full items-center gap-1.5 px-2.5 text-xs font-medium whitespace-nowrap ${current ? "bg-accent text-white" : "text-muted hover:text-ink"}`}
    >
      <Icon size={14} aria-hidden />
      <span className={compactLabel}>{label}</span>
    </button>
  );
}

// A drop-down list of numbers, each shown by its message.
function NumberList(props: {
  testId: string;
  title: string;
  entries: readonly (readonly [number, string])[];
  value: number;
  onPick: (value: number) => void;
}) {
  const { t } = useTranslation();
  return (
    <select
      data-testid={props.testId}
      className={select}
      title={props.title}
      aria-label={props.title}
      value={props.value}
      onChange={(event) => props.onPick(Number(event.target.value))}
    >
      {props.entries.map(([value, key]) => (
        <option key={value} value={value}>
          {t(key)}
        </option>
      ))}
    </select>
  );
}

function StacksControls() {
  const { t } = useTranslation();
  const stacks = shootStore((state) => state.stacks);
  const gapMs = shootStore((state) => state.gapMs);
  const simDist = shootStore((state) => state.simDist);
  return (
    <>
      <button
        type="button"
        data-testid="stacks-toggle"
        aria-pressed={stacks}
        title={`${t("topbar.stacks")} (${keyHint("stacks")})`}
        onClick={() => runAction("stacks")}
        className={`${control} ${stacks ? "border-accent bg-accent text-white" : `${idle} hover:border-dim`}`}
      >
        <Layers size={14} aria-hidden />
        <span className={compactLabel}>{t("topbar.stacks")}</span>
      </button>
      {stacks && (
        <>
          <NumberList
            testId="gap-select"
            title={t("topbar.gapTitle")}
            entries={GAPS}
            value={gapMs}
            onPick={(ms) => shootStore.getState().setGap(ms)}
          />
          <NumberList
            testId="sim-select"
            title={t("topbar.simTitle")}
            entries={SIMILARITIES}
            value={simDist}
            onPick={(dist) => shootStore.getState().setSim(dist)}
          />
        </>
      )}
    </>
  );
}

function SortControl() {
  const { t } = useTranslation();
  const sort = shootStore((state) => state.sort);
  const stacks = shootStore((state) => state.stacks);
  return (
    <label
      className="flex shrink-0 items-center gap-1.5 text-xs text-dim"
      title={stacks ? t("topbar.sortLocked") : undefined}
    >
      <span className={compactLabel}>{t("topbar.sort")}</span>
      <select
        data-testid="sort-select"
        className={select}
        value={sort}
        disabled={stacks}
        onChange={(event) => shootStore.getState().setSort(event.target.value as SortKey)}
      >
        {sortKeys.map((key) => (
          <option key={key} value={key}>
            {t(`topbar.sorts.${key}`)}
          </option>
        ))}
      </select>
    </label>
  );
}

function CountChip({ verdict, count, title }: { verdict: Verdict; count: number; title?: string }) {
  const { t } = useTranslation();
  return (
    <span
      data-testid={`count-${verdict}`}
      title={title}
      className="inline-flex shrink-0 items-baseline gap-1 whitespace-nowrap"
    >
      <b className={`text-sm font-bold tnum ${verdictColors[verdict].text}`}>{count}</b>
      <span className="text-[10px] tracking-wide text-dim uppercase max-[1280px]:sr-only">
        {t(`verdict.${verdict}`)}
      </span>
    </span>
  );
}

// The Trash button is disabled with no folder, during a scan and with no rejects; only the scan
// gets its own tooltip, as it is the one case the user may not see for themselves.
export function TrashButton() {
  const { t } = useTranslation();
  const root = shootStore((state) => state.root);
  const running = scanRunning(shootStore((state) => state.progress));
  const { reject } = useVerdictCounts();
  const title = running ? t("topbar.recycleWait") : t("topbar.recycleTitle");
  return (
    <span className="inline-flex shrink-0" title={title}>
      <button
        type="button"
        data-testid="trash-button"
        aria-label={t("topbar.recycleTitle")}
        title={title}
        disabled={root === null || running || reject === 0}
        onClick={() => shootStore.getState().setRecycleAsk(true)}
        className="inline-flex size-8 items-center justify-center rounded-md border border-line bg-panel-2 text-muted enabled:hover:border-reject enabled:hover:text-reject disabled:opacity-40"
      >
        <Trash2 size={15} aria-hidden />
      </button>
    </span>
  );
}

function Group({ children }: { children: ReactNode }) {
  return (
    <div className="flex h-8 shrink-0 overflow-hidden rounded-md border border-line bg-panel-2" role="tablist">
      {children}
    </div>
  );
}

export function TopBarControls() {
  const { t } = useTranslation();
  const root = shootStore((state) => state.root);
  const counts = useVerdictCounts();
  return (
    <>
      <Group>
        <ViewTab view="grid" icon={LayoutGrid} label={t("topbar.grid")} />
        <ViewTab view="loupe" icon={Maximize2} label={t("topbar.loupe")} />
      </Group>
      <StacksControls />
      <SortControl />
      <button
        type="button"
        data-testid="undo-button"
        title={t("topbar.undoTitle")}
        disabled={!counts.canUndo}
        onClick={() => runAction("undo")}
        className={`${control} ${idle} enabled:hover:border-dim disabled:opacity-40`}
      >
        <Undo2 size={14} className="rtl:-scale-x-100" aria-hidden />
        <span className={compactLabel}>{t("topbar.undo")}</span>
      </button>

      <div className="ms-auto flex shrink-0 items-center gap-3 ps-2">
        <button
          type="button"
          data-testid="export-button"
          title={t("topbar.exportTitle")}
          disabled={root === null}
          onClick={() => shootStore.getState().setSummary(true)}
          className={`${control} border-accent/50 bg-panel-2 text-accent enabled:hover:border-accent disabled:opacity-40`}
        >
          <Download size={14} aria-hidden />
          <span className={compactLabel}>{t("topbar.export")}</span>
        </button>
        <CountChip verdict="keep" count={counts.keep} />
        <CountChip verdict="maybe" count={counts.maybe} />
        <CountChip verdict="reject" count={counts.reject} title={t("topbar.rejectMarksOnly")} />
        <TrashButton />
        <button
          type="button"
          data-testid="settings-button"
          title={t("topbar.settings")}
          aria-label={t("topbar.settings")}
          onClick={() => shootStore.getState().setSettings(true)}
          className="inline-flex size-8 shrink-0 items-center justify-center rounded-md border border-line bg-panel-2 text-muted hover:border-dim hover:text-ink"
        >
          <Settings size={15} aria-hidden />
        </button>
      </div>
    </>
  );
}
