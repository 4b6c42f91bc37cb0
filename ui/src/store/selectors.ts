// Values derived from the shoot store for views. Each selector answers the same object for as long
// as the fields it reads keep their identity, as zustand 5 requires of a selector (a fresh object
// on every call would redraw the view without end).
//
//   const visible = useVisibleFrames();
//   const { keep, maybe, reject, canUndo } = useVerdictCounts();
import type { Counts, Frame } from "../lib/api";
import { buildStacks, recycleTargets, type Stack } from "../lib/series";
import { shootStore } from "./shootStore";
import type { ShootState } from "./types";
import { memoOne, visibleOf } from "./visible";

export const selectVisible = (state: ShootState) => visibleOf(state);

const verdictCounts = memoOne((frames: readonly Frame[], counts: Counts): Counts => {
  let keep = 0;
  let maybe = 0;
  let reject = 0;
  for (const frame of frames) {
    if (frame.analyzing) continue;
    if (frame.verdict === "keep") keep += 1;
    else if (frame.verdict === "maybe") maybe += 1;
    else reject += 1;
  }
  return { keep, maybe, reject, canUndo: counts.canUndo, canRedo: counts.canRedo };
});
export const selectVerdictCounts = (state: ShootState) => verdictCounts(state.frames, state.counts);

const reviewProgress = memoOne((frames: readonly Frame[]) => {
  let done = 0;
  let total = 0;
  for (const frame of frames) {
    if (frame.human) done += 1;
    if (!frame.analyzing) total += 1;
  }
  return { done, total };
});
export const selectReviewProgress = (state: ShootState) => reviewProgress(state.frames);

const stacksMemo = memoOne(buildStacks);
export const selectStacks = (state: ShootState) => stacksMemo(visibleOf(state), state.series);

const currentStack = memoOne((stacks: Stack[], current: Frame | undefined) => {
  if (!current) return { stack: null, at: 0 };
  for (const stack of stacks) {
    const at = stack.frames.findIndex((frame) => frame.id === current.id);
    if (at >= 0) return { stack, at };
  }
  return { stack: null, at: 0 };
});
export const selectCurrentStack = (state: ShootState): { stack: Stack | null; at: number } =>
  currentStack(selectStacks(state), visibleOf(state)[state.cursor]);

const recycleOf = memoOne(recycleTargets);
export const selectRecycleTargets = (state: ShootState) => recycleOf(visibleOf(state), state.protectedIds);

export const useVisibleFrames = () => shootStore(selectVisible);
export const useVerdictCounts = () => shootStore(selectVerdictCounts);
export const useReviewProgress = () => shootStore(selectReviewProgress);
export const useDupIds = () => shootStore((state) => state.dupIds);
export const useStacks = () => shootStore(selectStacks);
export const useCurrentStack = () => shootStore(selectCurrentStack);
export const useRecycleTargets = () => shootStore(selectRecycleTargets);
