// The visible list of a state, kept for as long as its inputs keep their identity. Fields are never
// changed in place, so identity tells when the list must be computed again.
import type { Frame } from "../lib/api";
import { filterAndSort } from "../lib/filters";
import type { ShootFields } from "./types";

type VisibleInputs = Pick<ShootFields, "frames" | "filters" | "sort" | "dupIds" | "minStars" | "labels">;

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

const visibleMemo = memoOne(filterAndSort);

export function visibleOf(state: VisibleInputs): readonly Frame[] {
  return visibleMemo(state.frames, state.filters, state.sort, state.dupIds, state.minStars, state.labels);
}
