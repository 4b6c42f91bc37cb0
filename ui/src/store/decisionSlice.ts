// Decisions and undo of the shoot store: verdicts, stars and labels of the current frame or of many,
// the group decisions of a series, and taking them back. Every action has the back end do the work
// first and changes frames only after it has answered; a failing command changes nothing here.
import { api, type Counts, type Frame, type UndoEntry, type Verdict } from "../lib/api";
import { applyUndoEntry, labelKeyDigit, pathKey } from "../lib/decisions";
import { restOfStack, type Stack } from "../lib/series";
import { visibleIndexOf } from "../lib/visibleList";
import { logFailure, runtime, type Rating } from "./runtime";
import {
  pick,
  type BulkWhat,
  type GetState,
  type LastBulk,
  type SetFields,
  type ShootState,
  type Slice,
} from "./types";
import { findStackOf, isVisible, visibleListOf, visibleOf } from "./visible";

export interface DecisionFields {
  // The back end's last counts; views read only `canUndo` and `canRedo`.
  counts: Counts;
  lastBulk: LastBulk | null;
}

export function initialDecisionFields(): DecisionFields {
  return { counts: { keep: 0, maybe: 0, reject: 0, canUndo: false, canRedo: false }, lastBulk: null };
}

// A newly opened folder has no group decision to take back; the counts stay until it answers.
export const decisionFieldsOnOpen = () => pick(initialDecisionFields(), ["lastBulk"]);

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
  // Asks the back end for its counts and stores them while the folder is still the one asked about.
  refreshCounts(): Promise<void>;
}

// The visible frames whose id is among `ids` (or the selection), in visible order. Frames hidden
// by the filters are never part of a group decision.
export function selectedVisible(state: ShootState, ids?: readonly string[]): Frame[] {
  const shown = visibleListOf(state);
  const indexes: number[] = [];
  for (const id of ids ?? state.sel) {
    const at = state.byId.get(id);
    if (at === undefined || state.frames[at]?.id !== id) return byFilter(shown.list, ids ? new Set(ids) : state.sel);
    const index = visibleIndexOf(shown, at);
    if (index >= 0) indexes.push(index);
  }
  indexes.sort((a, b) => a - b);
  return indexes.filter((index, k) => k === 0 || index !== indexes[k - 1]).map((index) => shown.list[index]);
}

// The same by a pass over the whole visible list, for ids the frame index does not hold.
function byFilter(visible: readonly Frame[], wanted: ReadonlySet<string>): Frame[] {
  return visible.filter((frame) => wanted.has(frame.id));
}

// Keeps the cursor inside the visible list; writes the field only when it changes.
export function clampCursor(get: GetState, set: SetFields): void {
  const { cursor } = get();
  const clamped = Math.max(0, Math.min(cursor, visibleOf(get()).length - 1));
  if (clamped !== cursor) set({ cursor: clamped });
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
function chainRating(get: GetState, set: SetFields, frame: Frame, next: (base: Rating) => Rating): Promise<void> {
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

export const createDecisionSlice: Slice<DecisionFields & DecisionActions> = (set, get) => {
  const bulkOf = (n: number, what: BulkWhat) => (n > 0 ? { n, what } : null);

  // One group command over the visible targets, then one update of their frames.
  async function group(
    ids: readonly string[] | undefined,
    send: (
      paths: string[],
      targets: Frame[],
    ) => Promise<{ n: number; what: BulkWhat; change: (frame: Frame) => Frame }>,
  ): Promise<boolean> {
    const targets = selectedVisible(get(), ids);
    if (targets.length === 0) return false;
    const { n, what, change } = await send(
      targets.map((frame) => frame.path),
      targets,
    );
    set((state) => ({ frames: replaceFrames(state, targets, change), lastBulk: bulkOf(n, what) }));
    clampCursor(get, set);
    return true;
  }

  const actions: DecisionFields & DecisionActions = {
    ...initialDecisionFields(),

    // Single-frame decisions take their turns: each takes the frame at the cursor once the one
    // before it has been answered and has moved the cursor on, so that verdict keys pressed faster
    // than the back end answers decide one frame each, not the same frame over again.
    decide: (verdict) => {
      const generation = runtime.openGeneration;
      const run = async () => {
        if (generation !== runtime.openGeneration) return false;
        const frame = currentFrame(get());
        if (!frame) return false;
        await api.setVerdict(frame.path, verdict);
        const state = get();
        const at = stillThere(state, frame);
        if (at !== undefined) {
          set({ frames: withFrame(state, at, { ...state.frames[at], verdict, human: true }), lastBulk: null });
        }
        if (isVisible(get(), frame.id)) get().move(1);
        else clampCursor(get, set);
        return true;
      };
      // With none in flight, the frame is taken at once, as the key was pressed.
      const before = runtime.decisionChain;
      const turn = before === null ? run() : before.then(run);
      const settled = turn.then(
        () => undefined,
        () => undefined,
      );
      runtime.decisionChain = settled;
      void settled.then(() => {
        if (runtime.decisionChain === settled) runtime.decisionChain = null;
      });
      return logged("set_verdict", async () => {
        if (await turn) await get().refreshCounts();
      });
    },

    rate: (stars) =>
      logged("set_rating", async () => {
        const frame = currentFrame(get());
        if (!frame) return;
        await chainRating(get, set, frame, (base) => ({ stars, label: base.label }));
        // The journal now holds a change that Ctrl+Z can take back: the Undo button must say so.
        await get().refreshCounts();
      }),

    label: (label) =>
      logged("set_rating", async () => {
        const frame = currentFrame(get());
        if (!frame) return;
        await chainRating(get, set, frame, (base) => ({
          stars: base.stars,
          label: base.label === label ? null : label,
        }));
        await get().refreshCounts();
      }),

    decideMany: async (verdict, ids) => {
      const sent = await group(ids, async (paths) => ({
        n: await api.setVerdicts(paths, verdict),
        what: { kind: "verdict", count: paths.length, verdict },
        change: (frame) => ({ ...frame, verdict, human: true }),
      }));
      if (sent) await get().refreshCounts();
    },

    rateMany: async (stars, ids) => {
      const sent = await group(ids, async (paths) => ({
        n: await api.setRatings(paths, stars),
        what: { kind: "stars", count: paths.length, stars },
        change: (frame) => ({ ...frame, stars }),
      }));
      if (sent) await get().refreshCounts();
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
      if (sent) await get().refreshCounts();
    },

    undo: async () => {
      const entry = await api.undo();
      set({ lastBulk: null });
      get().dropNotices();
      if (entry === null) return get().refreshCounts();
      const key = pathKey(entry.path);
      const state = get();
      const at = state.frames.findIndex((frame) => pathKey(frame.path) === key);
      if (at >= 0) {
        const frames = withFrame(state, at, applyUndoEntry(state.frames[at], entry));
        set({ frames });
        const index = visibleOf(get()).findIndex((frame) => frame.id === frames[at].id);
        if (index >= 0) set({ cursor: index });
        await get().refreshCounts();
        get().closeGoneSeries();
        return;
      }
      const { root } = get();
      if (root !== null) return get().open(root);
      await get().refreshCounts();
    },

    undoBulk: async () => {
      const { lastBulk } = get();
      if (lastBulk === null) return;
      const entries = await api.undoMany(lastBulk.n);
      get().dropNotices();
      const byKey = new Map<string, UndoEntry>();
      for (const entry of entries) byKey.set(pathKey(entry.path), entry);
      set((state) => ({
        frames: state.frames.map((frame) => {
          const entry = byKey.get(pathKey(frame.path));
          return entry ? applyUndoEntry(frame, entry) : frame;
        }),
        lastBulk: null,
      }));
      await get().refreshCounts();
      get().closeGoneSeries();
    },

    clearBulk: () => set({ lastBulk: null }),

    keepAllSeries: async () => {
      const { activeKey } = get();
      if (activeKey === null) return;
      const stack = findStackOf(get(), activeKey);
      if (stack === null) return;
      await get().decideMany(
        "keep",
        stack.frames.map((frame) => frame.id),
      );
      get().closeGoneSeries();
    },

    decideRest: async (stack, verdict) => {
      const rest = restOfStack(stack);
      if (rest.length === 0) return;
      await get().decideMany(
        verdict,
        rest.map((frame) => frame.id),
      );
      get().closeGoneSeries();
    },

    refreshCounts: async () => {
      const generation = runtime.openGeneration;
      const counts = await api.getCounts();
      if (generation === runtime.openGeneration) set({ counts });
    },
  };
  return actions;
};
