// The shoot store: one zustand store made of slices (view and selection, scan, series, decisions,
// file actions, finishing), each of which declares its own fields, their initial values and its
// actions. Views select fields or the derived values of `selectors.ts`; back-end events and actions
// reach it through `shootStore.getState()`. Fields are replaced, never changed in place.
//
//   const frames = useVisibleFrames();
//   const root = shootStore((state) => state.root);
//   shootStore.getState().open("/home/me/Photos/2024-06-wedding");
//   await shootStore.getState().decide("keep");
import { create } from "zustand";
import { createDecisionSlice, initialDecisionFields } from "./decisionSlice";
import { createFileSlice, initialFileFields } from "./fileSlice";
import { createFinishingSlice, initialFinishingFields } from "./finishingSlice";
import { resetRuntime } from "./runtime";
import { createScanSlice, initialScanFields } from "./scanSlice";
import { closeGoneSeries as closeGone, createSeriesSlice, initialSeriesFields } from "./seriesSlice";
import type { ShootFields, ShootState } from "./types";
import { createViewSlice, initialViewFields } from "./viewSlice";

export function initialFields(): ShootFields {
  return {
    ...initialViewFields(),
    ...initialScanFields(),
    ...initialSeriesFields(),
    ...initialDecisionFields(),
    ...initialFileFields(),
    ...initialFinishingFields(),
  };
}

export const shootStore = create<ShootState>()((...args) => ({
  ...createViewSlice(...args),
  ...createScanSlice(...args),
  ...createSeriesSlice(...args),
  ...createDecisionSlice(...args),
  ...createFileSlice(...args),
  ...createFinishingSlice(...args),
}));

// Closes the open series when its stack is gone or holds fewer than two frames.
export function closeGoneSeries(): void {
  closeGone(shootStore.getState, shootStore.setState);
}

// Back to the state of a fresh start, counters included; for tests.
export function resetShootStore(): void {
  resetRuntime();
  shootStore.setState(initialFields());
}
