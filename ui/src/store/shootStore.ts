// The shoot store: one zustand store made of slices (view and selection, scan, series, decisions
// and file actions). Views select fields or the derived values of `selectors.ts`; back-end events
// and actions reach it through `shootStore.getState()`. Fields are replaced, never changed in place.
//
//   const frames = useVisibleFrames();
//   shootStore.getState().open("/home/me/Photos/2024-06-wedding");
//   await shootStore.getState().decide("keep");
import { create } from "zustand";
import { createDecisionSlice } from "./decisionSlice";
import { resetRuntime } from "./runtime";
import { createScanSlice } from "./scanSlice";
import { closeGoneSeries as closeGone, createSeriesSlice } from "./seriesSlice";
import type { ShootFields, ShootState } from "./types";
import { createViewSlice } from "./viewSlice";

export function initialFields(): ShootFields {
  return {
    root: null, frames: [], byId: new Map(), progress: null,
    counts: { keep: 0, maybe: 0, reject: 0, canUndo: false, canRedo: false },
    skipped: [], videos: 0, error: null, view: "grid", cursor: 0, sort: "aggregate", filters: new Set(),
    minStars: 0, labels: new Set(), drawer: true, sel: new Set(), anchor: null, stacks: false, gapMs: 10000,
    simDist: 90, series: [], dupIds: new Set(), protectedIds: new Set(), activeKey: null, lastBulk: null,
    summary: false, recycleAsk: false, settings: false, menu: null, surveyIds: null, finishBusy: null,
    faceJump: null, peak: false, peakThr: 0.35, grid3: false, recovered: [],
    rejected: null,
  };
}

export const useShootStore = create<ShootState>()((...args) => ({
  ...initialFields(),
  ...createViewSlice(...args),
  ...createScanSlice(...args),
  ...createSeriesSlice(...args),
  ...createDecisionSlice(...args),
}));

export const shootStore = useShootStore;

// Closes the open series when its stack is gone or holds fewer than two frames.
export function closeGoneSeries(): void {
  closeGone(useShootStore.getState, useShootStore.setState);
}

// Back to the state of a fresh start, counters included; for tests.
export function resetShootStore(): void {
  resetRuntime();
  useShootStore.setState(initialFields());
}
