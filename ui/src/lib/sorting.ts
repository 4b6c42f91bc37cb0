// The orders of the visible list: the sort keys in the order the sort menu lists them, a
// comparator per key, and the fast placement `sortOrder` that gives the same order without calling
// the comparators. Pure functions over frame records.
//
//   const order = sortOrder(frames, "aggregate");   // positions in `frames`
//   const sorted = [...frames].sort(sorters.name);
import type { Frame } from "./api";
import { frameRating } from "./rating";

// In the order the sort menu lists them.
export const sortKeys = ["aggregate", "score", "clip", "nima", "stars", "taken", "name"] as const;
export type SortKey = (typeof sortKeys)[number];

export type Comparator = (a: Frame, b: Frame) => number;

// The order of a sorted list as positions in `frames`: the order the comparators of `sorters` give,
// ties kept in input order, but without calling them: this matters at tens of thousands of frames.
// Each frame gets a rank for the key of the sort and one for `byScore`; the frames are then placed
// by the pair of ranks with a counting sort (stable by construction) or, when the pairs are too
// many for that, by one packed number per frame that sorts natively and carries the input position
// as its last part.
export function sortOrder(frames: readonly Frame[], sort: SortKey): Int32Array {
  const count = frames.length;
  if (sort === "name") {
    // A plain array: its sort finds the runs already in order (a shoot's names mostly are), where
    // a typed array's sort does the whole work every time.
    const order = Array.from({ length: count }, (_, i) => i);
    return Int32Array.from(order.sort((i, j) => sorters.name(frames[i], frames[j]) || i - j));
  }
  const scoreRanks = byScoreRanks(frames);
  if (sort === "score") return placeByRanks([new Float64Array(count), 1], scoreRanks);
  const primary = new Float64Array(count);
  for (let i = 0; i < count; i += 1) primary[i] = primaryKey(frames[i], sort);
  // Under "taken" equal times keep their order: no further key.
  const secondary: Ranks = sort === "taken" ? [new Float64Array(count), 1] : scoreRanks;
  return placeByRanks(ranksOf(primary), secondary);
}

// The first sort key of every sort but "score" and "name", ascending. A value that is not a number
// (which no record of the back end carries) sorts last.
function primaryKey(frame: Frame, sort: SortKey): number {
  const key = primaryValue(frame, sort);
  return Number.isNaN(key) ? Infinity : key;
}

function primaryValue(frame: Frame, sort: SortKey): number {
  if (sort === "aggregate") return -frameRating(frame);
  if (sort === "stars") return -frame.stars;
  if (sort === "taken") return frame.takenMs ?? 0;
  // Without the value after every frame with one; among themselves by `byScore`.
  const value = sort === "nima" ? frame.aestheticNima : frame.aestheticClip;
  return value === null ? Infinity : -value;
}

// Compares two frames with their positions in the input by exactly the order `sortOrder` gives,
// so that one frame can be placed into a sorted list without sorting it again.
export function positionedComparator(sort: SortKey): (a: Frame, i: number, b: Frame, j: number) => number {
  if (sort === "name") return (a, i, b, j) => sorters.name(a, b) || i - j;
  if (sort === "score") return (a, i, b, j) => byScore(a, b) || i - j;
  // Under "taken" equal times keep their order: no further key.
  const then = sort === "taken" ? () => 0 : byScore;
  return (a, i, b, j) => {
    const x = primaryKey(a, sort);
    const y = primaryKey(b, sort);
    return (x === y ? 0 : x < y ? -1 : 1) || then(a, b) || i - j;
  };
}

// A rank per value (0 for the smallest) and the number of ranks.
type Ranks = [Float64Array, number];

const countingSortLimit = 1 << 20;

function placeByRanks([primary, primaryCount]: Ranks, [secondary, secondaryCount]: Ranks): Int32Array {
  const count = primary.length;
  const buckets = primaryCount * secondaryCount;
  const order = new Int32Array(count);
  if (buckets <= countingSortLimit) {
    const starts = new Uint32Array(buckets + 1);
    for (let i = 0; i < count; i += 1) starts[primary[i] * secondaryCount + secondary[i] + 1] += 1;
    for (let k = 1; k <= buckets; k += 1) starts[k] += starts[k - 1];
    for (let i = 0; i < count; i += 1) order[starts[primary[i] * secondaryCount + secondary[i]]++] = i;
    return order;
  }
  if (buckets * count <= Number.MAX_SAFE_INTEGER) {
    const packed = new Float64Array(count);
    for (let i = 0; i < count; i += 1) packed[i] = (primary[i] * secondaryCount + secondary[i]) * count + i;
    packed.sort();
    for (let i = 0; i < count; i += 1) order[i] = packed[i] % count;
    return order;
  }
  for (let i = 0; i < count; i += 1) order[i] = i;
  return order.sort((i, j) => primary[i] - primary[j] || secondary[i] - secondary[j] || i - j);
}

// Ranks in `byScore` order: photographs first, then the score descending. Scores are whole numbers
// from 0 to 255 in every record the back end sends; anything else takes the general road.
function byScoreRanks(frames: readonly Frame[]): Ranks {
  const ranks = new Float64Array(frames.length);
  let simple = true;
  for (let i = 0; i < frames.length && simple; i += 1) {
    const { score, notPhotograph } = frames[i];
    simple = Number.isInteger(score) && score >= 0 && score <= 255;
    ranks[i] = (notPhotograph ? 256 : 0) + 255 - score;
  }
  if (simple) return [ranks, 512];
  return ranksOf(Float64Array.from(frames, (frame) => (frame.notPhotograph ? 1e9 : 0) - frame.score));
}

// Whole numbers in a short range rank by their offset from the smallest; other values by their
// place among the distinct values.
function ranksOf(values: Float64Array): Ranks {
  let low = Infinity;
  let high = -Infinity;
  let whole = true;
  for (const value of values) {
    if (value < low) low = value;
    if (value > high) high = value;
    if (whole && !Number.isInteger(value)) whole = false;
  }
  if (values.length === 0) return [values, 1];
  if (whole && high - low < 1 << 16) return [values.map((value) => value - low), high - low + 1];
  const distinct = Float64Array.from(values).sort();
  let size = 0;
  for (let i = 0; i < distinct.length; i += 1) {
    if (i === 0 || distinct[i] !== distinct[size - 1]) distinct[size++] = distinct[i];
  }
  const ranks = new Float64Array(values.length);
  for (let i = 0; i < values.length; i += 1) {
    let first = 0;
    let last = size - 1;
    while (first < last) {
      const middle = (first + last) >> 1;
      if (distinct[middle] < values[i]) first = middle + 1;
      else last = middle;
    }
    ranks[i] = first;
  }
  return [ranks, size];
}

// Not-photographs after photographs, then the technical score descending.
export const byScore: Comparator = (a, b) => Number(a.notPhotograph) - Number(b.notPhotograph) || b.score - a.score;

export const byRating: Comparator = (a, b) => frameRating(b) - frameRating(a) || byScore(a, b);

// How the frames of one series are ranked: Rating, then more faces, then the technical score.
export const bySeriesRank: Comparator = (a, b) =>
  frameRating(b) - frameRating(a) || b.faces.length - a.faces.length || byScore(a, b);

// Descending on an optional value; frames without it come last and fall back to `byScore`.
function descendingOptional(value: (frame: Frame) => number | null): Comparator {
  return (a, b) => {
    const x = value(a);
    const y = value(b);
    if (x === null && y === null) return byScore(a, b);
    if (x === null) return 1;
    if (y === null) return -1;
    return y - x || byScore(a, b);
  };
}

const nameCollator = new Intl.Collator();

export const sorters: Record<SortKey, Comparator> = {
  aggregate: byRating,
  score: byScore,
  nima: descendingOptional((frame) => frame.aestheticNima),
  clip: descendingOptional((frame) => frame.aestheticClip),
  stars: (a, b) => b.stars - a.stars || byScore(a, b),
  taken: (a, b) => (a.takenMs ?? 0) - (b.takenMs ?? 0),
  name: (a, b) => nameCollator.compare(a.name, b.name),
};
