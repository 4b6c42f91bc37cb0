// The visible list of a state, kept for as long as its inputs keep their identity. Fields are never
// changed in place, so identity tells when the list must be computed again.
import type { Frame } from "../lib/api";
import { frameFilter } from "../lib/filters";
import { buildStacks, type Stack } from "../lib/series";
import { nextVisibleList, visibleList, type VisibleList } from "../lib/visibleList";
import type { ShootFields } from "./types";

type VisibleInputs = Pick<ShootFields, "frames" | "filters" | "sort" | "dupIds" | "minStars" | "labels">;
type StackInputs = VisibleInputs & Pick<ShootFields, "series">;

// Keeps the last result of `compute` for inputs equal by identity.
export function memoOne<A extends readonly unknown[], R>(compute: (...args: A) => R): (...args: A) => R {
  let last: { args: A; result: R } | null = null;
  return (...args: A) => {
    if (last && last.args.length === args.length && last.args.every((arg, i) => Object.is(arg, args[i]))) {
      return last.result;
    }
    const result = compute(...args);
    last = { args, result };
    return result;
  };
}

// The last visible list. When only `frames` changed since, the new list is derived from it (a key
// press or a scan batch changes a few records); any other change computes it afresh.
let last: VisibleList | null = null;

export function visibleOf(state: VisibleInputs): readonly Frame[] {
  return visibleListOf(state).list;
}

// The visible list with the frame positions of its entries.
export function visibleListOf(state: VisibleInputs): VisibleList {
  const { frames, filters, sort, dupIds, minStars, labels } = state;
  const sameView =
    last !== null &&
    last.filters === filters &&
    last.sort === sort &&
    last.dupIds === dupIds &&
    last.minStars === minStars &&
    last.labels === labels;
  last =
    (sameView && nextVisibleList(last!, frames)) || visibleList({ frames, filters, sort, dupIds, minStars, labels });
  return last;
}

// Whether the frame with this id is in the visible list. The list holds every frame that passes the
// filters, so the frame index and the filters answer at once, where a search of the list would walk
// it up to the frame (thousands of records for a key press deep in a long shoot). An id the index
// does not hold is searched for.
export function isVisible(state: VisibleInputs & Pick<ShootFields, "byId">, id: string): boolean {
  const at = state.byId.get(id);
  const frame = at === undefined ? undefined : state.frames[at];
  if (frame === undefined || frame.id !== id) return visibleOf(state).some((other) => other.id === id);
  return frameFilter(state.filters, state.dupIds, state.minStars, state.labels)(frame);
}

// The stacks of the visible list; the stack with a key among them, or null.
export function stacksOf(state: StackInputs): Stack[] {
  return buildStacks(visibleOf(state), state.series);
}

export function findStackOf(state: StackInputs, key: string): Stack | null {
  return stacksOf(state).find((stack) => stack.key === key) ?? null;
}
