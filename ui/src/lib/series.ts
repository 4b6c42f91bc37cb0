// Series stacks: how the back end's series groups become stacks of visible frames, which verdicts
// the front end proposes inside a series (the series defaults), and the colours and Recycle Bin
// targets that follow from them. Pure functions; the store actions that use them live in
// `store/seriesSlice.ts`.
//
//   const stacks = buildStacks(visible, series);
//   const { keep, maybe } = seriesDefaultSets(frames, series);
//   const frames2 = applySeriesDefaults(frames, maybe, keep);   // same list when nothing changes
import type { Frame, SeriesDto } from "./api";
import { bySeriesRank, filterAndSort, type FilterKey, type SortKey } from "./filters";

export interface Stack {
  key: string;
  frames: Frame[];
  cover: Frame;
  candidates: Frame[];
  protectedBracket: boolean;
}

export type ColorName = "red" | "yellow" | "green" | "blue";

export const labelColors: Record<number, ColorName> = { 1: "red", 2: "yellow", 3: "green", 4: "blue" };
export const xmpLabelNames = { red: "Red", yellow: "Yellow", green: "Green", blue: "Blue" } as const;
export const summaryColorOrder: readonly ColorName[] = ["green", "yellow", "blue", "red"];

const maxCandidates = 3;

function stackOf(key: string, frames: Frame[], protectedBracket: boolean): Stack {
  const ranked = frames.length === 1 ? frames : [...frames].sort(bySeriesRank);
  return {
    key,
    frames,
    cover: ranked[0],
    candidates: ranked.filter((frame) => frame.band !== "red").slice(0, maxCandidates),
    protectedBracket,
  };
}

// One stack per group with a visible frame, one per visible frame that no group names, in the
// order of their covers in the visible list. Stacks are put in a slot per cover position rather
// than sorted: covers are distinct frames.
export function buildStacks(visible: readonly Frame[], groups: readonly SeriesDto[]): Stack[] {
  const position = new Map<string, number>();
  for (let i = 0; i < visible.length; i += 1) position.set(visible[i].id, i);
  const placed = new Uint8Array(visible.length);
  const byCover = new Array<Stack | undefined>(visible.length);
  for (const group of groups) {
    const frames: Frame[] = [];
    for (const id of group.ids) {
      const at = position.get(id);
      if (at !== undefined && placed[at] === 0) {
        frames.push(visible[at]);
        placed[at] = 1;
      }
    }
    if (frames.length === 0) continue;
    const stack = stackOf(group.ids[0], frames, group.protected);
    byCover[position.get(stack.cover.id)!] = stack;
  }
  const stacks: Stack[] = [];
  for (let i = 0; i < visible.length; i += 1) {
    const stack = byCover[i];
    if (stack) stacks.push(stack);
    else if (placed[i] === 0) {
      const frame = visible[i];
      stacks.push({ key: frame.id, frames: [frame], cover: frame, candidates: [], protectedBracket: false });
    }
  }
  return stacks;
}

// The fields the visible list and the stacks are computed from.
export interface StackSource {
  frames: readonly Frame[];
  filters: ReadonlySet<FilterKey>;
  sort: SortKey;
  dupIds: ReadonlySet<string>;
  minStars: number;
  labels: ReadonlySet<number>;
  series: readonly SeriesDto[];
}

export function findStack(state: StackSource, key: string): Stack | null {
  const visible = filterAndSort(state.frames, state.filters, state.sort, state.dupIds, state.minStars, state.labels);
  return buildStacks(visible, state.series).find((stack) => stack.key === key) ?? null;
}

// The series defaults of every ordinary (unprotected) group of two or more present frames: walking
// the group by `bySeriesRank` and passing over automatic rejects, the first two frames go into the
// keep set and the later ones into the maybe set. Frames decided by hand take their place in the walk.
export function seriesDefaultSets(
  frames: readonly Frame[],
  byId: ReadonlyMap<string, number>,
  groups: readonly SeriesDto[],
): { keep: Set<string>; maybe: Set<string> } {
  const keep = new Set<string>();
  const maybe = new Set<string>();
  for (const group of groups) {
    if (group.protected) continue;
    const present = group.ids.flatMap((id) => {
      const at = byId.get(id);
      return at === undefined ? [] : [frames[at]];
    });
    if (present.length < 2) continue;
    let walked = 0;
    for (const frame of present.sort(bySeriesRank)) {
      if (frame.aiVerdict === "reject") continue;
      (walked < 2 ? keep : maybe).add(frame.id);
      walked += 1;
    }
  }
  return { keep, maybe };
}

// Each frame not decided by hand shows its proposal: keep, else maybe, else its automatic verdict.
// The same list object comes back when no verdict changes.
export function applySeriesDefaults(
  frames: readonly Frame[],
  maybeIds: ReadonlySet<string>,
  keepIds: ReadonlySet<string> = new Set(),
): readonly Frame[] {
  let changed = false;
  const next = frames.map((frame) => {
    if (frame.human) return frame;
    const proposal = keepIds.has(frame.id) ? "keep" : maybeIds.has(frame.id) ? "maybe" : frame.aiVerdict;
    if (frame.verdict === proposal) return frame;
    changed = true;
    return { ...frame, verdict: proposal };
  });
  return changed ? next : frames;
}

export function hasCandidateSplit(frames: readonly Frame[], candidates: readonly Frame[]): boolean {
  return candidates.length > 0 && candidates.length < frames.length;
}

// The keep frames first when some but not all are keeps; each part keeps its order.
export function keepFirst(frames: readonly Frame[]): readonly Frame[] {
  const keeps = frames.filter((frame) => frame.verdict === "keep");
  if (keeps.length === 0 || keeps.length === frames.length) return frames;
  return [...keeps, ...frames.filter((frame) => frame.verdict !== "keep")];
}

// The frames that the candidates set apart; nothing for a bracket or a stack without a split.
export function restOfStack(stack: Stack): Frame[] {
  if (stack.protectedBracket || !hasCandidateSplit(stack.frames, stack.candidates)) return [];
  const candidateIds = new Set(stack.candidates.map((frame) => frame.id));
  return stack.frames.filter((frame) => !candidateIds.has(frame.id));
}

// The colour under which a frame is counted in the summary and exported.
export function effectiveColor(frame: Frame, isDuplicate: boolean): ColorName {
  if (frame.label !== null && labelColors[frame.label]) return labelColors[frame.label];
  if (frame.verdict === "keep") return "green";
  if (frame.verdict === "reject") return "red";
  return isDuplicate ? "yellow" : "blue";
}

// The visible analysed rejects that may go to the Recycle Bin; frames of brackets are left out and counted.
export function recycleTargets(
  visible: readonly Frame[],
  protectedIds: ReadonlySet<string>,
): { targets: Frame[]; protectedSkipped: number } {
  const rejects = visible.filter((frame) => frame.verdict === "reject" && !frame.analyzing);
  const targets = rejects.filter((frame) => !protectedIds.has(frame.id));
  return { targets, protectedSkipped: rejects.length - targets.length };
}
