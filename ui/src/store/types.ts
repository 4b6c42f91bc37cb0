// The shape of the shoot store: its fields and the actions of each slice.
import type { StateCreator } from "zustand";
import type {
  Counts, Frame, MoveResult, RecycleResult, RejectedStats, ScanProgress, ScanSkipped, SeriesDto, Verdict,
} from "../lib/api";
import type { FilterKey, SortKey } from "../lib/filters";
import type { Stack } from "../lib/series";

export type ViewKind = "grid" | "loupe";
export type SelectMode = "single" | "toggle" | "range";
export type FinishKind = "copy" | "xmp" | "reject" | "recycle";

export interface MenuAnchor {
  x: number;
  y: number;
  id: string;
}

// What the last group decision did; `label` is the label's key digit (number + 5) or null.
export type BulkWhat =
  | { kind: "verdict"; count: number; verdict: Verdict }
  | { kind: "stars"; count: number; stars: number }
  | { kind: "label"; count: number; label: number | null };

export interface LastBulk {
  n: number;
  what: BulkWhat;
}

// Fields are replaced, never changed in place: a new list, set or map for every change.
export interface ShootFields {
  root: string | null;
  frames: readonly Frame[];
  byId: ReadonlyMap<string, number>;
  progress: ScanProgress | null;
  counts: Counts;
  skipped: readonly ScanSkipped[];
  videos: number;
  error: string | null;
  view: ViewKind;
  cursor: number;
  sort: SortKey;
  filters: ReadonlySet<FilterKey>;
  minStars: number;
  labels: ReadonlySet<number>;
  drawer: boolean;
  sel: ReadonlySet<string>;
  anchor: number | null;
  stacks: boolean;
  gapMs: number;
  simDist: number;
  series: readonly SeriesDto[];
  dupIds: ReadonlySet<string>;
  protectedIds: ReadonlySet<string>;
  activeKey: string | null;
  lastBulk: LastBulk | null;
  summary: boolean;
  recycleAsk: boolean;
  settings: boolean;
  menu: MenuAnchor | null;
  surveyIds: readonly string[] | null;
  finishBusy: FinishKind | null;
  faceJump: number | null;
  peak: boolean;
  peakThr: number;
  grid3: boolean;
  // What the back end found and settled of file actions a crash or a kill had cut short, as its
  // notes (one per action); shown until dismissed or the next folder opens.
  recovered: readonly string[];
  // What the shoot's _Rejected holds of the files moved there, as the back end last said (asked
  // when the folder opens and after every move into it or out of it); null until it has answered.
  rejected: RejectedStats | null;
}

export interface ViewActions {
  setView(view: ViewKind): void;
  setCursor(index: number): void;
  move(delta: number): void;
  setSort(key: SortKey): void;
  toggleFilter(key: FilterKey): void;
  clearFilters(): void;
  setMinStars(n: number): void;
  toggleLabel(n: number): void;
  toggleDrawer(): void;
  selectAt(index: number, mode: SelectMode): void;
  selectIds(ids: readonly string[], additive?: boolean): void;
  selectAll(): void;
  clearSel(): void;
  setStacks(on: boolean): void;
  setGap(ms: number): void;
  setSim(d: number): void;
  setSummary(flag: boolean): void;
  setRecycleAsk(flag: boolean): void;
  setSettings(flag: boolean): void;
  openMenu(anchor: MenuAnchor): void;
  closeMenu(): void;
  openSurvey(): void;
  closeSurvey(): void;
  removeFromSurvey(id: string): void;
  setFinishBusy(kind: FinishKind | null): void;
  jumpToFace(i: number): void;
  clearFaceJump(): void;
  setPeak(on: boolean): void;
  setPeakThr(t: number): void;
  setGrid3(on: boolean): void;
  dismissRecovered(): void;
  visible(): readonly Frame[];
}

export interface ScanActions {
  open(path: string): Promise<void>;
  cancel(): void;
}

export interface SeriesActions {
  refreshSeries(): Promise<void>;
  openSeries(key: string): void;
  closeSeries(): void;
  applySeries(): void;
}

export interface DecisionActions {
  decide(verdict: Verdict): Promise<void>;
  rate(stars: number): Promise<void>;
  label(label: number): Promise<void>;
  decideMany(verdict: Verdict, ids?: readonly string[]): Promise<void>;
  rateMany(stars: number, ids?: readonly string[]): Promise<void>;
  labelMany(label: number, ids?: readonly string[]): Promise<void>;
  undo(): Promise<void>;
  undoBulk(): Promise<void>;
  clearBulk(): void;
  keepAllSeries(): Promise<void>;
  decideRest(stack: Stack, verdict: Verdict): Promise<void>;
  bulkReject(paths: readonly string[]): Promise<MoveResult & { protectedSkipped: number }>;
  bulkRecycle(paths: readonly string[]): Promise<RecycleResult & { protectedSkipped: number }>;
  restoreRejected(): Promise<MoveResult>;
  readRejected(): Promise<void>;
}

export type ShootState = ShootFields & ViewActions & ScanActions & SeriesActions & DecisionActions;

export type Slice<T> = StateCreator<ShootState, [], [], T>;
