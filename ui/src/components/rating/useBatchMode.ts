// Whether a rating press goes to the current frame or to the selection.
//
//   const { many, count, locked } = useBatchMode();
//
// `many`: something is selected; `count`: how many ids are selected (frames hidden by a filter
// included); `locked`: stacks mode with nothing selected, where a press would reach a frame the
// user cannot see, so the rating buttons are disabled.
import { useMemo } from "react";
import { shootStore } from "../../store/shootStore";

export interface BatchMode {
  many: boolean;
  count: number;
  locked: boolean;
}

export function batchMode(sel: ReadonlySet<string>, stacks: boolean): BatchMode {
  return { many: sel.size > 0, count: sel.size, locked: stacks && sel.size === 0 };
}

export function useBatchMode(): BatchMode {
  const sel = shootStore((state) => state.sel);
  const stacks = shootStore((state) => state.stacks);
  return useMemo(() => batchMode(sel, stacks), [sel, stacks]);
}
