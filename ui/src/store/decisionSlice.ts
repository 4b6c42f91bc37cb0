// Decisions, undo and file actions of the shoot store. Every action has the back end do the work
// first and changes frames only after it has answered; a failing command changes nothing here.
import { api, type Frame, type UndoEntry } from "../lib/api";
import { applyUndoEntry, labelKeyDigit, pathKey } from "../lib/decisions";
import { findStack, restOfStack } from "../lib/series";
import { closeGoneSeries } from "./seriesSlice";
import { logFailure, runtime, type Rating } from "./runtime";
import type { BulkWhat, DecisionActions, ShootFields, ShootState, Slice } from "./types";
import { visibleOf } from "./visible";

type Get = () => ShootState;
type Set = (partial: Partial<ShootFields> | ((state: ShootState) => Partial<ShootFields>)) => void;

// The visible frames whose id is among `ids` (or the selection), in visible order. Frames hidden
// by the filters are never part of a group decision.
export function selectedVisible(state: ShootState, ids?: readonly string[]): Frame[] {
  const wanted = ids ? new Set(ids) : state.sel;
  return visibleOf(state).filter((frame) => wanted.has(frame.id));
}

// Keeps the cursor inside the visible list; writes the field only when it changes.
export function clampCursor(get: Get, set: Set): void {
  const { cursor } = get();
  const clamped = Math.max(0, Math.min(cursor, visibleOf(get()).length - 1));
  if (clamped !== cursor) set({ cursor: clamped });
}

async function refreshCounts(set: Set): Promise<void> {
  const generation = runtime.openGeneration;
  const counts = await api.getCounts();
  if (generation === runtime.openGeneration) set({ counts });
}

// The frames with the targets replaced by `change` of them, where each is still the same file.
function replaceFrames(state: ShootState, targets: readonly Frame[], change: (frame: Frame) => Frame): Frame[] {
  const frames = [...state.frames];
  for (const target of targets) {
    const at = stillThere(state, target);
    if (at !== undefined) frames[at] = change(frames[at]);
  }
  return frames;
}

// The frame still in the store for this id and path, if any.
function stillThere(state: ShootState, frame: Frame): number | undefined {
  const at = state.byId.get(frame.id);
  return at !== undefined && state.frames[at].path === frame.path ? at : undefined;
}

function withFrame(state: ShootState, at: number, frame: Frame): Frame[] {
  const frames = [...state.frames];
  frames[at] = frame;
  return frames;
}

// A single-frame failure is logged here, as its callers (keys, buttons) do not wait for it.
async function logged<T>(what: string, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    logFailure(what, error);
    throw error;
  }
}

// Single-frame `set_rating` calls of one frame run one after another, each built from the stars
// and label that the previous one recorded, so that stars and then a label set in quick succession
// both reach the journal.
function chainRating(get: Get, set: Set, frame: Frame, next: (base: Rating) => Rating): Promise<void> {
  const key = frame.path;
  const previous = runtime.ratingChains.get(key) ?? Promise.resolve(null);
  const run = previous.then(async (recorded) => {
    const state = get();
    const at = stillThere(state, frame);
    const base = at !== undefined ? state.frames[at] : (recorded ?? frame);
    const wanted = next({ stars: base.stars, label: base.label });
    await api.setRating(frame.path, wanted.stars, wanted.label);
    const now = get();
    const where = stillThere(now, frame);
    if (where !== undefined) {
      set({ frames: withFrame(now, where, { ...now.frames[where], ...wanted }), lastBulk: null });
    }
    clampCursor(get, set);
    return wanted;
  });
  const settled = run.catch(() => null);
  runtime.ratingChains.set(key, settled);
  void settled.then(() => {
    if (runtime.ratingChains.get(key) === settled) runtime.ratingChains.delete(key);
  });
  return run.then(() => undefined);
}

function currentFrame(state: ShootState): Frame | undefined {
  return visibleOf(state)[state.cursor];
}

// Removes the frames whose path key is in `gone`; the selection and the cursor start over.
function withoutFrames(state: ShootState, gone: ReadonlySet<string>): Partial<ShootFields> {
  const frames = state.frames.filter((frame) => !gone.has(pathKey(frame.path)));
  const byId = new Map(frames.map((frame, index) => [frame.id, index]));
  return { frames, byId, cursor: 0, sel: new Set(), anchor: null, lastBulk: null };
}

// Splits paths into those to send and the number left out for belonging to a bracket.
function unprotected(state: ShootState, paths: readonly string[]): { send: string[]; protectedSkipped: number } {
  const protectedKeys = new Set<string>();
  for (const frame of state.frames) if (state.protectedIds.has(frame.id)) protectedKeys.add(pathKey(frame.path));
  const send = paths.filter((path) => !protectedKeys.has(pathKey(path)));
  return { send, protectedSkipped: paths.length - send.length };
}

export const createDecisionSlice: Slice<DecisionActions> = (set, get) => {
  const bulkOf = (n: number, what: BulkWhat) => (n > 0 ? { n, what } : null);

  // One group command over the visible targets, then one update of their frames.
  async function group(
    ids: readonly string[] | undefined,
    send: (paths: string[], targets: Frame[]) => Promise<{ n: number; what: BulkWhat; change: (frame: Frame) => Frame }>,
  ): Promise<boolean> {
    const targets = selectedVisible(get(), ids);
    if (targets.length === 0) return false;
    const { n, what, change } = await send(targets.map((frame) => frame.path), targets);
    set((state) => ({ frames: replaceFrames(state, targets, change), lastBulk: bulkOf(n, what) }));
    clampCursor(get, set);
    return true;
  }

  const actions: DecisionActions = {
    decide: (verdict) =>
      logged("set_verdict", async () => {
        const frame = currentFrame(get());
        if (!frame) return;
        await api.setVerdict(frame.path, verdict);
        const state = get();
        const at = stillThere(state, frame);
        if (at !== undefined) {
          set({ frames: withFrame(state, at, { ...state.frames[at], verdict, human: true }), lastBulk: null });
        }
        if (visibleOf(get()).some((other) => other.id === frame.id)) get().move(1);
        else clampCursor(get, set);
        await refreshCounts(set);
      }),

    rate: (stars) =>
      logged("set_rating", async () => {
        const frame = currentFrame(get());
        if (!frame) return;
        await chainRating(get, set, frame, (base) => ({ stars, label: base.label }));
        // The journal now holds a change that Ctrl+Z can take back: the Undo button must say so.
        await refreshCounts(set);
      }),

    label: (label) =>
      logged("set_rating", async () => {
        const frame = currentFrame(get());
        if (!frame) return;
        await chainRating(get, set, frame, (base) => ({ stars: base.stars, label: base.label === label ? null : label }));
        await refreshCounts(set);
      }),

    decideMany: async (verdict, ids) => {
      const sent = await group(ids, async (paths) => ({
        n: await api.setVerdicts(paths, verdict),
        what: { kind: "verdict", count: paths.length, verdict },
        change: (frame) => ({ ...frame, verdict, human: true }),
      }));
      if (sent) await refreshCounts(set);
    },

    rateMany: async (stars, ids) => {
      const sent = await group(ids, async (paths) => ({
        n: await api.setRatings(paths, stars),
        what: { kind: "stars", count: paths.length, stars },
        change: (frame) => ({ ...frame, stars }),
      }));
      if (sent) await refreshCounts(set);
    },

    labelMany: async (label, ids) => {
      const sent = await group(ids, async (paths, targets) => {
        const next = targets.every((frame) => frame.label === label) ? null : label;
        return {
          n: await api.setLabels(paths, next),
          what: { kind: "label", count: paths.length, label: labelKeyDigit(next) },
          change: (frame) => ({ ...frame, label: next }),
        };
      });
      if (sent) await refreshCounts(set);
    },

    undo: async () => {
      const entry = await api.undo();
      set({ lastBulk: null });
      if (entry === null) return refreshCounts(set);
      const key = pathKey(entry.path);
      const state = get();
      const at = state.frames.findIndex((frame) => pathKey(frame.path) === key);
      if (at >= 0) {
        const frames = withFrame(state, at, applyUndoEntry(state.frames[at], entry));
        set({ frames });
        const index = visibleOf(get()).findIndex((frame) => frame.id === frames[at].id);
        if (index >= 0) set({ cursor: index });
        await refreshCounts(set);
        closeGoneSeries(get, set);
        return;
      }
      const { root } = get();
      if (root !== null) return get().open(root);
      await refreshCounts(set);
    },

    undoBulk: async () => {
      const { lastBulk } = get();
      if (lastBulk === null) return;
      const entries = await api.undoMany(lastBulk.n);
      const byKey = new Map<string, UndoEntry>();
      for (const entry of entries) byKey.set(pathKey(entry.path), entry);
      set((state) => ({
        frames: state.frames.map((frame) => {
          const entry = byKey.get(pathKey(frame.path));
          return entry ? applyUndoEntry(frame, entry) : frame;
        }),
        lastBulk: null,
      }));
      await refreshCounts(set);
      closeGoneSeries(get, set);
    },

    clearBulk: () => set({ lastBulk: null }),

    keepAllSeries: async () => {
      const { activeKey } = get();
      if (activeKey === null) return;
      const stack = findStack(get(), activeKey);
      if (stack === null) return;
      await get().decideMany("keep", stack.frames.map((frame) => frame.id));
      closeGoneSeries(get, set);
    },

    decideRest: async (stack, verdict) => {
      const rest = restOfStack(stack);
      if (rest.length === 0) return;
      await get().decideMany(verdict, rest.map((frame) => frame.id));
      closeGoneSeries(get, set);
    },

    bulkReject: async (paths) => {
      const { send, protectedSkipped } = unprotected(get(), paths);
      if (send.length === 0) return { moved: 0, movedPaths: [], failed: [], protectedSkipped };
      const result = await api.moveToRejected(send);
      set((state) => withoutFrames(state, new Set(result.movedPaths.map(pathKey))));
      await Promise.all([refreshCounts(set), get().readRejected()]);
      closeGoneSeries(get, set);
      return { ...result, protectedSkipped };
    },

    bulkRecycle: async (paths) => {
      const { send, protectedSkipped } = unprotected(get(), paths);
      if (send.length === 0) {
        return { recycled: 0, recycledPaths: [], destroyed: [], failed: [], blocked: null, protectedSkipped };
      }
      const result = await api.recycle(send);
      const gone = new Set([...result.recycledPaths, ...result.destroyed].map(pathKey));
      if (gone.size > 0) set((state) => withoutFrames(state, gone));
      await refreshCounts(set);
      closeGoneSeries(get, set);
      return { ...result, protectedSkipped };
    },

    restoreRejected: async () => {
      const result = await api.restoreRejected();
      const { root } = get();
      if (result.moved > 0 && root !== null) await get().open(root);
      else await Promise.all([refreshCounts(set), get().readRejected()]);
      return result;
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
  };
  return actions;
};
