// The visible list: the frames that pass the filters, in the order of the sort, kept with their
// positions in the frame list so that the next list can be derived cheaply. Pure functions over
// frame records and the sets passed in.
//
//   const visible = filterAndSort(frames, new Set(["keep", "people"]), "aggregate", dupIds);
import type { Frame } from "./api";
import { frameFilter, type FilterKey } from "./filters";
import { positionedComparator, sortOrder, type SortKey } from "./sorting";

// The visible list: keys of one group are alternatives, the verdict group and the feature group
// narrow each other; then the star and label limits; then a stable sort of a copy.
export function filterAndSort(
  frames: readonly Frame[],
  filters: ReadonlySet<FilterKey>,
  sort: SortKey,
  dupIds: ReadonlySet<string> = new Set(),
  minStars = 0,
  labels: ReadonlySet<number> = new Set(),
): Frame[] {
  return visibleList({ frames, filters, sort, dupIds, minStars, labels }).list;
}

// What decides which frames are visible and in which order.
export interface ViewInputs {
  frames: readonly Frame[];
  filters: ReadonlySet<FilterKey>;
  sort: SortKey;
  dupIds: ReadonlySet<string>;
  minStars: number;
  labels: ReadonlySet<number>;
}

// The visible list kept with the positions its frames have in the frame list, so that the next
// list can be derived from it when only a few frames changed: the changed frames are taken out and
// put back at their sorted places, instead of filtering and sorting every frame again. The result
// is always the list `filterAndSort` gives for the same inputs.
//
//   let shown = visibleList({ frames, filters, sort, dupIds, minStars, labels });
//   shown = nextVisibleList(shown, framesAfterAKey) ?? visibleList({ ...shown, frames: framesAfterAKey });
// The frame list it was made from and the other inputs, the visible frames, and for each its
// position in `frames`.
export interface VisibleList extends ViewInputs {
  list: Frame[];
  positions: Int32Array;
}

export function visibleList(inputs: ViewInputs): VisibleList {
  const { frames, filters, sort, dupIds, minStars, labels } = inputs;
  const passes = frameFilter(filters, dupIds, minStars, labels);
  const kept: Frame[] = [];
  const keptAt: number[] = [];
  for (let i = 0; i < frames.length; i += 1) {
    if (!passes(frames[i])) continue;
    kept.push(frames[i]);
    keptAt.push(i);
  }
  const order = sortOrder(kept, sort);
  const list = new Array<Frame>(order.length);
  const positions = new Int32Array(order.length);
  for (let k = 0; k < order.length; k += 1) {
    list[k] = kept[order[k]];
    positions[k] = keptAt[order[k]];
  }
  return { frames, filters, sort, dupIds, minStars, labels, list, positions };
}

// The visible list of `frames` under the same inputs as `previous`, derived from it when `frames`
// is `previous.frames` with some records replaced in place and some appended; null when the frame
// list changed otherwise (frames removed) or in too many places for this to pay.
export function nextVisibleList(previous: VisibleList, frames: readonly Frame[]): VisibleList | null {
  const before = previous.frames;
  if (frames === before) return previous;
  if (frames.length < before.length) return null;
  // Placing a frame costs a few comparisons and sorting afresh a pass or two per frame; sorting by
  // name compares texts in both, so there placing pays for many more frames.
  const limit = Math.max(32, frames.length >> (previous.sort === "name" ? 3 : 6));
  const changed: number[] = [];
  for (let i = 0; i < before.length; i += 1) {
    if (frames[i] !== before[i] && changed.push(i) > limit) return null;
  }
  for (let i = before.length; i < frames.length; i += 1) {
    if (changed.push(i) > limit) return null;
  }
  const next = { ...previous, frames };
  if (changed.length === 0) return next;

  const passes = frameFilter(previous.filters, previous.dupIds, previous.minStars, previous.labels);
  const compare = positionedComparator(previous.sort);
  const dirty = new Uint8Array(frames.length);
  for (const at of changed) dirty[at] = 1;
  const added = changed.filter((at) => passes(frames[at]));
  added.sort((i, j) => compare(frames[i], i, frames[j], j));

  // The entries that stay, in their order; then each added frame goes in at its place.
  const staying = new Int32Array(previous.positions.length);
  let stayCount = 0;
  for (const at of previous.positions) if (dirty[at] === 0) staying[stayCount++] = at;
  const size = stayCount + added.length;
  const list = new Array<Frame>(size);
  const positions = new Int32Array(size);
  let from = 0;
  let out = 0;
  for (const at of added) {
    const frame = frames[at];
    let low = from;
    let high = stayCount;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (compare(frames[staying[middle]], staying[middle], frame, at) < 0) low = middle + 1;
      else high = middle;
    }
    for (; from < low; from += 1, out += 1) {
      positions[out] = staying[from];
      list[out] = frames[staying[from]];
    }
    positions[out] = at;
    list[out] = frame;
    out += 1;
  }
  for (; from < stayCount; from += 1, out += 1) {
    positions[out] = staying[from];
    list[out] = frames[staying[from]];
  }
  return { ...next, list, positions };
}

// The index in `shown.list` of the frame at a position of the frame list, or -1 when it is hidden.
export function visibleIndexOf(shown: VisibleList, position: number): number {
  let inverse = inverses.get(shown);
  if (inverse === undefined) {
    inverse = new Int32Array(shown.frames.length).fill(-1);
    shown.positions.forEach((at, index) => {
      inverse![at] = index;
    });
    inverses.set(shown, inverse);
  }
  return position < inverse.length ? inverse[position] : -1;
}

const inverses = new WeakMap<VisibleList, Int32Array>();
