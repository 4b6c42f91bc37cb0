// File actions of the shoot store: moving rejected frames into _Rejected, sending them to the Trash,
// bringing everything back from _Rejected, and what _Rejected holds. Frames of exposure brackets are
// never sent; the back end does the work first, and frames leave the store only once it has answered.
// The lines that report a file action's outcome where it was asked for (the selection bar, the
// filter box, the drawer's restore) are kept here as message keys with their values, so that they
// follow a language switch, and they go when they stop being current: at the next file action, an
// undo, or another folder.
//
//   const result = await shootStore.getState().bulkReject(paths);   // result.protectedSkipped
//   shootStore.getState().setNotice("selection", { key: "selection.moved", values: { count: 3, hdr: "" } });
import { api, type MoveResult, type RecycleResult, type RejectedStats } from "../lib/api";
import { pathKey } from "../lib/decisions";
import { FrameIndex } from "../lib/frameIndex";
import { logFailure, runtime } from "./runtime";
import { pick, type Notice, type NoticePlace, type ShootFields, type ShootState, type Slice } from "./types";

export interface FileFields {
  // What the shoot's _Rejected holds of the files moved there, as the back end last said (asked
  // when the folder opens and after every move into it or out of it); null until it has answered.
  rejected: RejectedStats | null;
  notices: Readonly<Partial<Record<NoticePlace, Notice>>>;
}

export function initialFileFields(): FileFields {
  return { rejected: null, notices: {} };
}

export const fileFieldsOnOpen = () => pick(initialFileFields(), ["rejected", "notices"]);

export interface FileActions {
  bulkReject(paths: readonly string[]): Promise<MoveResult & { protectedSkipped: number }>;
  bulkRecycle(paths: readonly string[]): Promise<RecycleResult & { protectedSkipped: number }>;
  restoreRejected(): Promise<MoveResult>;
  // The files in _Rejected that no record accounts for, back to the places their paths there name.
  restoreUnrecorded(): Promise<MoveResult>;
  readRejected(): Promise<void>;
  setNotice(place: NoticePlace, notice: Notice | null): void;
  // What the reports of earlier file actions said is no longer so (another file action has begun,
  // or an undo): they go, the summary's result with them.
  dropNotices(): void;
}

// Removes the frames whose path key is in `gone`; the selection and the cursor start over.
function withoutFrames(state: ShootState, gone: ReadonlySet<string>): Partial<ShootFields> {
  const frames = state.frames.filter((frame) => !gone.has(pathKey(frame.path)));
  const byId = FrameIndex.of(frames);
  return { frames, byId, cursor: 0, sel: new Set(), anchor: null, lastBulk: null };
}

// Splits paths into those to send and the number left out for belonging to a bracket.
function unprotected(state: ShootState, paths: readonly string[]): { send: string[]; protectedSkipped: number } {
  const protectedKeys = new Set<string>();
  for (const frame of state.frames) if (state.protectedIds.has(frame.id)) protectedKeys.add(pathKey(frame.path));
  const send = paths.filter((path) => !protectedKeys.has(pathKey(path)));
  return { send, protectedSkipped: paths.length - send.length };
}

type SliceGet = Parameters<Slice<FileFields & FileActions>>[1];

// After a move back out of _Rejected: files that came back are frames again, so the folder is read
// anew; else only the counts and what _Rejected holds are asked again.
async function afterRestore(get: SliceGet, result: MoveResult): Promise<MoveResult> {
  const { root } = get();
  if (result.moved > 0 && root !== null) await get().open(root);
  else await Promise.all([get().refreshCounts(), get().readRejected()]);
  return result;
}

export const createFileSlice: Slice<FileFields & FileActions> = (set, get) => ({
  ...initialFileFields(),

  bulkReject: async (paths) => {
    get().dropNotices();
    const { send, protectedSkipped } = unprotected(get(), paths);
    if (send.length === 0) return { moved: 0, movedPaths: [], failed: [], protectedSkipped };
    const result = await api.moveToRejected(send);
    set((state) => withoutFrames(state, new Set(result.movedPaths.map(pathKey))));
    await Promise.all([get().refreshCounts(), get().readRejected()]);
    get().closeGoneSeries();
    return { ...result, protectedSkipped };
  },

  bulkRecycle: async (paths) => {
    get().dropNotices();
    const { send, protectedSkipped } = unprotected(get(), paths);
    if (send.length === 0) {
      return { recycled: 0, recycledPaths: [], destroyed: [], failed: [], blocked: null, protectedSkipped };
    }
    const result = await api.recycle(send);
    const gone = new Set([...result.recycledPaths, ...result.destroyed].map(pathKey));
    if (gone.size > 0) set((state) => withoutFrames(state, gone));
    await get().refreshCounts();
    get().closeGoneSeries();
    return { ...result, protectedSkipped };
  },

  restoreRejected: async () => {
    get().dropNotices();
    return afterRestore(get, await api.restoreRejected());
  },
  restoreUnrecorded: async () => {
    get().dropNotices();
    return afterRestore(get, await api.restoreUnrecorded());
  },

  // A failure is logged and leaves nothing known, so that no restore is offered on a guess.
  readRejected: async () => {
    const generation = runtime.openGeneration;
    try {
      const rejected = await api.rejectedStats();
      if (generation === runtime.openGeneration) set({ rejected });
    } catch (error) {
      logFailure("rejected_stats", error);
      if (generation === runtime.openGeneration) set({ rejected: null });
    }
  },

  setNotice: (place, notice) =>
    set((state) => {
      const notices = { ...state.notices };
      if (notice === null) delete notices[place];
      else notices[place] = notice;
      return { notices };
    }),

  dropNotices: () => set({ notices: {}, finishMessage: null, finishFailures: [] }),
});
