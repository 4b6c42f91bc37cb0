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
import { createDecisionSlice, decisionFieldsOnOpen, initialDecisionFields } from "./decisionSlice";
import { createFileSlice, fileFieldsOnOpen, initialFileFields } from "./fileSlice";
import { createFinishingSlice, finishingFieldsOnOpen, initialFinishingFields } from "./finishingSlice";
import { resetRuntime } from "./runtime";
import { createScanSlice, initialScanFields, scanFieldsOnOpen } from "./scanSlice";
import { createSeriesSlice, initialSeriesFields, seriesFieldsOnOpen } from "./seriesSlice";
import type { ShootFields, ShootState } from "./types";
import { createViewSlice, initialViewFields, viewFieldsOnOpen } from "./viewSlice";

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

// The fields a newly opened folder starts over with, each slice naming its own; the others (root,
// counts, view, sort, stacks and its settings, the drawer, settings, the running finishing action and
// the loupe's toggles) keep their values.
function fieldsOnOpen(): Partial<ShootFields> {
  return {
    ...viewFieldsOnOpen(),
    ...scanFieldsOnOpen(),
    ...seriesFieldsOnOpen(),
    ...decisionFieldsOnOpen(),
    ...fileFieldsOnOpen(),
    ...finishingFieldsOnOpen(),
  };
}

// No slice imports another: an action that needs another slice's action calls it through `get()`.
export const shootStore = create<ShootState>()((...args) => ({
  ...createViewSlice(...args),
  ...createScanSlice(fieldsOnOpen)(...args),
  ...createSeriesSlice(...args),
  ...createDecisionSlice(...args),
  ...createFileSlice(...args),
  ...createFinishingSlice(...args),
}));

// Back to the state of a fresh start, counters included; for tests.
export function resetShootStore(): void {
  resetRuntime();
  shootStore.setState(initialFields());
}
