// Which frames the user sees, in which order, with which Rating and which warning badges. Pure
// functions over frame records and the sets passed in: nothing here changes state or talks to the
// back end.
//
//   const visible = filterAndSort(frames, new Set(["keep", "people"]), "aggregate", dupIds);
//   const rating = frameRating(frame);          // 0..100, or -1 for a not-photograph
//   const badges = frameBadges(frame, dupIds.has(frame.id));
import type { Band, Frame } from "./api";

export const reasonKeys = [
  "motionBlur", "defocus", "subjectSoft", "overexposed", "underexposed", "emptyFrame",
  "eyesLookClosed", "croppedByJoint", "faceUnclear", "silhouette",
] as const;
export type ReasonKey = (typeof reasonKeys)[number];

export type VerdictFilterKey = "keep" | "maybe" | "reject" | "notPhoto";
export type FeatureFilterKey = "people" | "noPeople" | "dup" | ReasonKey;
export type FilterKey = VerdictFilterKey | FeatureFilterKey;

// In the order the sort menu lists them.
export const sortKeys = ["aggregate", "score", "clip", "nima", "stars", "taken", "name"] as const;
export type SortKey = (typeof sortKeys)[number];

export type Comparator = (a: Frame, b: Frame) => number;

const verdictFilterKeys: ReadonlySet<string> = new Set<VerdictFilterKey>(["keep", "maybe", "reject", "notPhoto"]);

export function isVerdictFilter(key: FilterKey): key is VerdictFilterKey {
  return verdictFilterKeys.has(key);
}

function matchesVerdict(frame: Frame, key: VerdictFilterKey): boolean {
  return key === "notPhoto" ? frame.notPhotograph : frame.verdict === key;
}

function matchesFeature(frame: Frame, key: FeatureFilterKey, dupIds: ReadonlySet<string>): boolean {
  switch (key) {
    case "people":
      return frame.hasPeople;
    case "noPeople":
      return !frame.hasPeople;
    case "dup":
      return dupIds.has(frame.id);
    default:
      return frame.reasons.includes(key);
  }
}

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

// Whether a frame passes the filters, the star limit and the label set, as `filterAndSort` decides.
export function frameFilter(
  filters: ReadonlySet<FilterKey>,
  dupIds: ReadonlySet<string> = new Set(),
  minStars = 0,
  labels: ReadonlySet<number> = new Set(),
): (frame: Frame) => boolean {
  const verdictKeys: VerdictFilterKey[] = [];
  const featureKeys: FeatureFilterKey[] = [];
  for (const key of filters) {
    if (isVerdictFilter(key)) verdictKeys.push(key);
    else featureKeys.push(key);
  }
  return (frame) =>
    (verdictKeys.length === 0 || verdictKeys.some((key) => matchesVerdict(frame, key))) &&
    (featureKeys.length === 0 || featureKeys.some((key) => matchesFeature(frame, key, dupIds))) &&
    (minStars <= 0 || frame.stars >= minStars) &&
    (labels.size === 0 || (frame.label !== null && labels.has(frame.label)));
}

// The order of a sorted list as positions in `frames`: the order the comparators of `sorters` give,
// ties kept in input order, but without calling them: this matters at tens of thousands of frames.
// Each frame gets a rank for the key of the sort and one for `byScore`; the frames are then placed
// by the pair of ranks with a counting sort (stable by construction) or, when the pairs are too
// many for that, by one packed number per frame that sorts natively and carries the input position
// as its last part.
export function sortOrder(frames: readonly Frame[], sort: SortKey): Int32Array {
  const count = frames.length;
  if (sort === "name") {
    const order = Int32Array.from({ length: count }, (_, i) => i);
    return order.sort((i, j) => sorters.name(frames[i], frames[j]) || i - j);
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
export const byScore: Comparator = (a, b) =>
  Number(a.notPhotograph) - Number(b.notPhotograph) || b.score - a.score;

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

const nimaRange = [3.5, 5.1] as const;
const clipRange = [1.9, 8.3] as const;
const technicalWeight = 0.5;
const clipWeight = 0.35;
const nimaWeight = 0.15;
const bandScale: Record<Band, { base: number; span: number }> = {
  green: { base: 67, span: 33 },
  amber: { base: 34, span: 32 },
  red: { base: 0, span: 33 },
};

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

function normalise(value: number | null, [low, high]: readonly [number, number]): number | null {
  return value === null ? null : clamp01((value - low) / (high - low));
}

export const clipNorm = (value: number | null) => normalise(value, clipRange);
export const nimaNorm = (value: number | null) => normalise(value, nimaRange);

export function normBand(x: number): Band {
  if (x >= 0.66) return "green";
  if (x >= 0.33) return "amber";
  return "red";
}

// Ratings of frame records already seen. Records are never changed in place (a changed frame is a
// new record), so a record's Rating never goes stale.
const ratings = new WeakMap<Frame, number>();

// The Rating: the band's base plus r times its span, halves rounded up. r is the technical score
// alone, except for a green frame with aesthetics scores, where it is half technical and half the
// weighted mean of the aesthetics values present. -1 marks a not-photograph.
export function frameRating(frame: Frame): number {
  let rating = ratings.get(frame);
  if (rating === undefined) {
    rating = ratingOf(frame);
    ratings.set(frame, rating);
  }
  return rating;
}

function ratingOf(frame: Frame): number {
  if (frame.notPhotograph) return -1;
  const s = clamp01(frame.score / 100);
  let r = s;
  if (frame.band === "green") {
    const c = clipNorm(frame.aestheticClip);
    const n = nimaNorm(frame.aestheticNima);
    if (c !== null || n !== null) {
      const weighted = (c ?? 0) * clipWeight + (n ?? 0) * nimaWeight;
      const weights = (c === null ? 0 : clipWeight) + (n === null ? 0 : nimaWeight);
      r = technicalWeight * s + (1 - technicalWeight) * (weighted / weights);
    }
  }
  const { base, span } = bandScale[frame.band] ?? bandScale.red;
  return Math.floor(base + span * r + 0.5);
}

export type BadgeKey = ReasonKey | "duplicate" | "notPhoto";
export type BadgeSeverity = "bad" | "warn" | "note";
export type BadgeIcon =
  | "waves" | "focusDot" | "faceScan" | "sun" | "moon" | "sunset" | "emptyPicture" | "eye" | "scissors"
  | "stackedCopies" | "document";

// Labels and explanations live in the catalogue under `reasons.<key>.label` / `.explain`.
export const reasonBadges: Record<BadgeKey, { icon: BadgeIcon; severity: BadgeSeverity }> = {
  motionBlur: { icon: "waves", severity: "bad" },
  defocus: { icon: "focusDot", severity: "bad" },
  subjectSoft: { icon: "focusDot", severity: "warn" },
  faceUnclear: { icon: "faceScan", severity: "bad" },
  overexposed: { icon: "sun", severity: "warn" },
  underexposed: { icon: "moon", severity: "warn" },
  silhouette: { icon: "sunset", severity: "warn" },
  emptyFrame: { icon: "emptyPicture", severity: "warn" },
  eyesLookClosed: { icon: "eye", severity: "warn" },
  croppedByJoint: { icon: "scissors", severity: "warn" },
  duplicate: { icon: "stackedCopies", severity: "warn" },
  notPhoto: { icon: "document", severity: "note" },
};

// How a badge of each severity is drawn ("square" has a 2-pixel corner radius). Colours are names
// of theme tokens; an opacity applies to the colour beside it.
export interface BadgeStyle {
  shape: "square" | "rounded" | "pill";
  fill: { token: string; opacity: number };
  outline: { token: string; opacity: number } | null;
  icon: string;
}

export const badgeStyles: Record<BadgeSeverity, BadgeStyle> = {
  bad: { shape: "square", fill: { token: "reject", opacity: 1 }, outline: null, icon: "white" },
  warn: { shape: "rounded", fill: { token: "canvas", opacity: 0.85 }, outline: { token: "maybe", opacity: 0.6 }, icon: "maybe" },
  note: { shape: "pill", fill: { token: "canvas", opacity: 0.85 }, outline: { token: "dim", opacity: 0.6 }, icon: "ink" },
};

export const badgeOrder: readonly BadgeKey[] = [
  "notPhoto", "duplicate", "faceUnclear", "motionBlur", "defocus", "subjectSoft", "eyesLookClosed",
  "croppedByJoint", "overexposed", "underexposed", "silhouette", "emptyFrame",
];

// The order of the reason rows in the side drawer.
export const findingsOrder: readonly ReasonKey[] = [
  "faceUnclear", "eyesLookClosed", "croppedByJoint", "motionBlur", "defocus", "subjectSoft", "overexposed",
  "underexposed", "silhouette", "emptyFrame",
];

// The frame's badges in `badgeOrder`; a reason text the table does not know gets none.
export function frameBadges(frame: Frame, isDuplicate: boolean): BadgeKey[] {
  const present = new Set<string>(frame.reasons);
  if (isDuplicate) present.add("duplicate");
  if (frame.notPhotograph) present.add("notPhoto");
  return badgeOrder.filter((key) => present.has(key));
}
