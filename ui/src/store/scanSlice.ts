// Opening a folder and the scan events: frame records are buffered and merged in batches (the
// first of an open at once, so the first picture waits for no timer), and nothing of a superseded
// or cancelled open reaches the store.
//
// Events are dropped when their open is no longer current (`runtime.openGeneration`), and frame and
// skipped events whose path is not under the root that `open_folder` answered are dropped too: a
// scan being stopped may still send a few, and they can arrive after the new listeners are up.
// Until the answer names the root, records wait in the buffer.
import { api, type Frame, type ScanProgress, type ScanSkipped } from "../lib/api";
import type { UnlistenFn } from "../lib/bridge";
import { isUnderRoot } from "../lib/decisions";
import { FrameIndex } from "../lib/frameIndex";
import { frameFlushMs, logFailure, runtime } from "./runtime";
import { pick, type GetState, type SetFields, type ShootFields, type ShootState, type Slice } from "./types";
import { visibleOf } from "./visible";

export interface ScanFields {
  root: string | null;
  frames: readonly Frame[];
  byId: ReadonlyMap<string, number>;
  progress: ScanProgress | null;
  skipped: readonly ScanSkipped[];
  videos: number;
  error: string | null;
  // What the back end found and settled of file actions a crash or a kill had cut short, as its
  // notes (one per action); shown until dismissed or the next folder opens.
  recovered: readonly string[];
}

export function initialScanFields(): ScanFields {
  return {
    root: null,
    frames: [],
    byId: new Map(),
    progress: null,
    skipped: [],
    videos: 0,
    error: null,
    recovered: [],
  };
}

export interface ScanActions {
  open(path: string): Promise<void>;
  cancel(): void;
  dismissRecovered(): void;
}

// One open's buffer and timer.
interface ScanRun {
  generation: number;
  root: string | null;
  failed: boolean;
  buffer: Frame[];
  heldSkipped: ScanSkipped[];
  timer: ReturnType<typeof setTimeout> | null;
}

// A newly opened folder starts with no frames and nothing of the last scan; the root stays until the
// answer names the new one.
export const scanFieldsOnOpen = () =>
  pick(initialScanFields(), ["frames", "byId", "skipped", "videos", "progress", "error", "recovered"]);

// Merges records into the frame list: a record whose id is known replaces that frame in place, a new
// one is appended. The cursor follows the current frame when it stays visible.
export function mergeFrames(state: ShootState, records: readonly Frame[]): Partial<ShootFields> {
  const before = visibleOf(state);
  const currentId = before[state.cursor]?.id;
  const frames = [...state.frames];
  const appended = new Map<string, number>();
  for (const record of records) {
    const at = state.byId.get(record.id) ?? appended.get(record.id);
    if (at === undefined) {
      appended.set(record.id, frames.length);
      frames.push(record);
    } else {
      frames[at] = record;
    }
  }
  const byId = frameIndexOf(state).withAppended([...appended.keys()]);
  if (currentId === undefined) return { frames, byId };
  const after = visibleOf({ ...state, frames });
  const index = after.findIndex((frame) => frame.id === currentId);
  return index < 0 ? { frames, byId } : { frames, byId, cursor: index };
}

// The state's index as one that grows without copies.
function frameIndexOf(state: ShootState): FrameIndex {
  return state.byId instanceof FrameIndex && state.byId.size === state.frames.length
    ? state.byId
    : FrameIndex.of(state.frames);
}

const current = (run: ScanRun) => run.generation === runtime.openGeneration && !run.failed;

function flush(run: ScanRun, set: SetFields): void {
  if (run.timer !== null) clearTimeout(run.timer);
  run.timer = null;
  if (!current(run)) {
    run.buffer = [];
    return;
  }
  // Without the answered root nothing can be checked yet; the answer flushes.
  if (run.root === null || run.buffer.length === 0) return;
  const root = run.root;
  const records = run.buffer.filter((frame) => isUnderRoot(frame.path, root));
  run.buffer = [];
  if (records.length > 0) set((state) => mergeFrames(state, records));
}

function releaseSkipped(run: ScanRun, set: SetFields, get: GetState): void {
  const root = run.root;
  if (root === null || run.heldSkipped.length === 0) return;
  const inside = run.heldSkipped.filter((item) => isUnderRoot(item.path, root));
  run.heldSkipped = [];
  if (inside.length > 0) set({ skipped: [...get().skipped, ...inside] });
}

// The fields `open` resets: each slice's own list, put together by the store (`shootStore.ts`).
type FieldsOnOpen = () => Partial<ShootFields>;

export const createScanSlice =
  (fieldsOnOpen: FieldsOnOpen): Slice<ScanFields & ScanActions> =>
  (set, get) =>
    scanSlice(set, get, fieldsOnOpen);

const scanSlice = (set: SetFields, get: GetState, fieldsOnOpen: FieldsOnOpen): ScanFields & ScanActions => ({
  ...initialScanFields(),
  open: async (path) => {
    const generation = ++runtime.openGeneration;
    const previous = runtime.scanUnlisteners;
    runtime.scanUnlisteners = [];
    for (const unlisten of previous) {
      try {
        void unlisten().catch(() => undefined);
      } catch {
        // An unlisten that fails leaves nothing we could repair.
      }
    }
    set(fieldsOnOpen());

    const run: ScanRun = { generation, root: null, failed: false, buffer: [], heldSkipped: [], timer: null };
    const registrations: (() => Promise<UnlistenFn>)[] = [
      () =>
        api.onScanFrame((frame) => {
          if (!current(run)) return;
          run.buffer.push(frame);
          if (run.timer !== null) return;
          // The first picture of an open is shown at once; the rest are merged in batches.
          if (get().frames.length === 0) flush(run, set);
          else run.timer = setTimeout(() => flush(run, set), frameFlushMs);
        }),
      () =>
        api.onScanProgress((progress) => {
          if (!current(run)) return;
          set({ progress });
          if (progress.phase !== "done" && progress.phase !== "cancelled") return;
          flush(run, set);
          api.getCounts().then(
            (counts) => {
              if (current(run)) set({ counts });
            },
            (error: unknown) => logFailure("counts at the end of the scan", error),
          );
        }),
      () =>
        api.onScanSkipped((skipped) => {
          if (!current(run)) return;
          if (run.root === null) run.heldSkipped.push(skipped);
          else if (isUnderRoot(skipped.path, run.root)) set({ skipped: [...get().skipped, skipped] });
        }),
      () =>
        api.onScanVideos((videos) => {
          if (current(run)) set({ videos });
        }),
    ];

    // Registered one after another; when a newer open or a cancel overtakes this one, the
    // listeners registered so far are dropped again instead of being left behind.
    const unlisteners: UnlistenFn[] = [];
    const dropAll = () => unlisteners.forEach((unlisten) => void unlisten().catch(() => undefined));
    for (const register of registrations) {
      try {
        unlisteners.push(await register());
      } catch (error) {
        dropAll();
        logFailure("registering a scan listener", error);
        throw error;
      }
      if (generation !== runtime.openGeneration) {
        dropAll();
        return;
      }
    }
    runtime.scanUnlisteners = unlisteners;

    try {
      const answer = await api.openFolder(path);
      if (generation !== runtime.openGeneration) return;
      run.root = answer.root;
      set({
        root: answer.root,
        counts: { keep: answer.keep, maybe: answer.maybe, reject: answer.reject, canUndo: false, canRedo: false },
        // A file action cut short by a crash is settled by the back end as the folder opens; the
        // photographer is told what was found, a file lost above all.
        recovered: answer.recovered ?? [],
      });
      releaseSkipped(run, set, get);
      if (run.timer === null) flush(run, set);
      void get().readRejected();
    } catch (error) {
      if (generation !== runtime.openGeneration) return;
      run.failed = true;
      run.buffer = [];
      run.heldSkipped = [];
      set({ error: String(error), progress: null });
    }
  },

  cancel: () => {
    runtime.openGeneration += 1;
    api.cancelScan().catch((error: unknown) => logFailure("cancel_scan", error));
    const { progress } = get();
    if (progress !== null) set({ progress: { ...progress, phase: "cancelled" } });
  },

  dismissRecovered: () => set({ recovered: [] }),
});
