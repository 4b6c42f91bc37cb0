// Series stacks: how the back end's series groups become stacks of visible frames, which verdicts
// the front end proposes inside a series (the series defaults), and the colours and Recycle Bin
// targets that follow from them. The store actions that use them live in `store/seriesSlice.ts`.
//
// Every answer depends on the arguments alone, but three functions keep at module level what their
// last call worked out, so that the next call with the same groups does again only what changed (a
// decision replaces a few records in place): `buildStacks` its last stacks (`lastStacks`),
// `withSeriesDefaults` its last proposals (`lastMarks`), `seriesRequestJson` the JSON of its last
// runs of records (`requestRuns`) and of each record (`timeParts`, forgotten with the record). They
// hold the last call's lists until the next one and never change an answer, which is always the one
// computed afresh (the tests compare the two).
//
//   const stacks = buildStacks(visible, series);
//   const { keep, maybe } = seriesDefaultSets(frames, series);
//   const frames2 = applySeriesDefaults(frames, maybe, keep);   // same list when nothing changes
import type { Frame, FrameTimeDto, SeriesDto, Verdict } from "./api";
import { labelColorOf, type ColorName } from "./labels";
import { frameRating } from "./rating";
import { byScore, bySeriesRank } from "./sorting";

export interface Stack {
  key: string;
  frames: Frame[];
  cover: Frame;
  candidates: Frame[];
  protectedBracket: boolean;
}

export const summaryColorOrder: readonly ColorName[] = ["green", "yellow", "blue", "red"];

const maxCandidates = 3;

// A stack of the visible frames at `members` (positions in the visible list, in the group's order),
// ranked with `rating` of a position.
function stackOf(
  key: string,
  visible: readonly Frame[],
  members: readonly number[],
  protectedBracket: boolean,
  rating: (at: number) => number,
): Stack {
  const frames = members.map((at) => visible[at]);
  const ranked =
    members.length === 1
      ? frames
      : [...members]
          .sort(
            (i, j) =>
              rating(j) - rating(i) ||
              visible[j].faces.length - visible[i].faces.length ||
              byScore(visible[i], visible[j]),
          )
          .map((at) => visible[at]);
  return {
    key,
    frames,
    cover: ranked[0],
    candidates: ranked.filter((frame) => frame.band !== "red").slice(0, maxCandidates),
    protectedBracket,
  };
}

const singleStack = (frame: Frame): Stack => ({
  key: frame.id,
  frames: [frame],
  cover: frame,
  candidates: [],
  protectedBracket: false,
});

// One stack per group with a visible frame, one per visible frame that no group names, in the
// order of their covers in the visible list. When only a few visible frames were replaced since the
// last call with the same groups, only their stacks are made again and the others stay the same
// objects.
export function buildStacks(visible: readonly Frame[], groups: readonly SeriesDto[]): Stack[] {
  const built = (lastStacks !== null && nextStacks(lastStacks, visible, groups)) || allStacks(visible, groups);
  lastStacks = built;
  return built.stacks;
}

// The stacks with what it takes to make some of them again: the position of each visible id, and
// per visible position its group (-1 for none) and the index of its stack; `shared` when an id is
// named twice, which rules out making one group's stack again alone.
interface StackBuild {
  visible: readonly Frame[];
  groups: readonly SeriesDto[];
  stacks: Stack[];
  position: Map<string, number>;
  groupAt: Int32Array;
  stackAt: Int32Array;
  shared: boolean;
}

let lastStacks: StackBuild | null = null;

// Stacks are put in a slot per cover position rather than sorted: covers are distinct frames.
function allStacks(visible: readonly Frame[], groups: readonly SeriesDto[]): StackBuild {
  const count = visible.length;
  const position = new Map<string, number>();
  const ratings = new Float64Array(count);
  for (let i = 0; i < count; i += 1) {
    position.set(visible[i].id, i);
    ratings[i] = frameRating(visible[i]);
  }
  const rating = (at: number) => ratings[at];
  const groupAt = new Int32Array(count).fill(-1);
  const byCover = new Array<{ stack: Stack; members: number[] } | undefined>(count);
  let shared = false;
  groups.forEach((group, g) => {
    const members: number[] = [];
    for (const id of group.ids) {
      const at = position.get(id);
      if (at === undefined) continue;
      if (groupAt[at] >= 0) shared = true;
      else {
        members.push(at);
        groupAt[at] = g;
      }
    }
    if (members.length === 0) return;
    const stack = stackOf(group.ids[0], visible, members, group.protected, rating);
    byCover[position.get(stack.cover.id)!] = { stack, members };
  });
  const stacks: Stack[] = [];
  const stackAt = new Int32Array(count);
  for (let i = 0; i < count; i += 1) {
    const slot = byCover[i];
    if (slot) {
      for (const at of slot.members) stackAt[at] = stacks.length;
      stacks.push(slot.stack);
    } else if (groupAt[i] < 0) {
      stackAt[i] = stacks.length;
      stacks.push(singleStack(visible[i]));
    }
  }
  return { visible, groups, stacks, position, groupAt, stackAt, shared };
}

// The stacks after visible frames were replaced in place (a decision), remaking only theirs; null
// when the list or the groups changed otherwise, or a remade stack's cover moved.
function nextStacks(last: StackBuild, visible: readonly Frame[], groups: readonly SeriesDto[]): StackBuild | null {
  if (last.groups !== groups || last.visible.length !== visible.length || last.shared) return null;
  const touched = new Set<number>();
  for (let at = 0; at < visible.length; at += 1) {
    const before = last.visible[at];
    if (visible[at] === before) continue;
    if (visible[at].id !== before.id || touched.add(last.stackAt[at]).size > 64) return null;
  }
  if (touched.size === 0) return { ...last, visible };
  const stacks = last.stacks.slice();
  const rating = (at: number) => frameRating(visible[at]);
  for (const k of touched) {
    const old = stacks[k];
    const first = last.position.get(old.frames[0].id)!;
    const g = last.groupAt[first];
    let stack: Stack;
    if (g < 0) stack = singleStack(visible[first]);
    else {
      const members: number[] = [];
      for (const id of groups[g].ids) {
        const at = last.position.get(id);
        if (at !== undefined) members.push(at);
      }
      stack = stackOf(groups[g].ids[0], visible, members, groups[g].protected, rating);
    }
    if (stack.cover.id !== old.cover.id) return null;
    stacks[k] = stack;
  }
  return { ...last, visible, stacks };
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
  walkSeriesDefaults(frames, byId, groups, (frame, _, isKeep) => (isKeep ? keep : maybe).add(frame.id));
  return { keep, maybe };
}

function walkSeriesDefaults(
  frames: readonly Frame[],
  byId: ReadonlyMap<string, number>,
  groups: readonly SeriesDto[],
  propose: (frame: Frame, at: number, keep: boolean) => void,
): void {
  const present: number[] = [];
  for (const group of groups) walkGroup(frames, byId, group, present, propose);
}

// The walk of one group; `present` is filled with the positions of its frames that are there.
function walkGroup(
  frames: readonly Frame[],
  byId: ReadonlyMap<string, number>,
  group: SeriesDto,
  present: number[],
  propose: (frame: Frame, at: number, keep: boolean) => void,
): void {
  present.length = 0;
  if (group.protected) return;
  for (const id of group.ids) {
    const at = byId.get(id);
    if (at !== undefined) present.push(at);
  }
  if (present.length < 2) return;
  let walked = 0;
  for (const at of [...present].sort((i, j) => bySeriesRank(frames[i], frames[j]))) {
    if (frames[at].aiVerdict === "reject") continue;
    propose(frames[at], at, walked < 2);
    walked += 1;
  }
}

// Each frame not decided by hand shows its proposal: keep, else maybe, else its automatic verdict.
// The same list object comes back when no verdict changes.
export function applySeriesDefaults(
  frames: readonly Frame[],
  maybeIds: ReadonlySet<string>,
  keepIds: ReadonlySet<string> = new Set(),
): readonly Frame[] {
  return withProposals(frames, (frame) =>
    keepIds.has(frame.id) ? "keep" : maybeIds.has(frame.id) ? "maybe" : frame.aiVerdict,
  );
}

// `applySeriesDefaults` of the sets `seriesDefaultSets` gives, without building the sets: the
// proposals are marked by position, and when only a few records changed since the last call with the
// same groups, only the groups holding them are walked again.
export function withSeriesDefaults(
  frames: readonly Frame[],
  byId: ReadonlyMap<string, number>,
  groups: readonly SeriesDto[],
): readonly Frame[] {
  const marks =
    (lastMarks !== null && nextSeriesMarks(lastMarks, frames, byId, groups)) || seriesMarks(frames, byId, groups);
  lastMarks = marks;
  return withProposals(frames, (frame, at) =>
    marks.marks[at] === keepMark ? "keep" : marks.marks[at] === maybeMark ? "maybe" : frame.aiVerdict,
  );
}

const keepMark = 1;
const maybeMark = 2;

// The proposals by position for a frame list and groups, with the group that holds each position
// (-1 for none); `shared` when some position is in two groups, which rules out walking one again alone.
interface SeriesMarks {
  frames: readonly Frame[];
  groups: readonly SeriesDto[];
  marks: Uint8Array;
  groupAt: Int32Array;
  shared: boolean;
}

let lastMarks: SeriesMarks | null = null;

function mark(marks: Uint8Array, at: number, keep: boolean): void {
  if (marks[at] !== keepMark) marks[at] = keep ? keepMark : maybeMark;
}

function seriesMarks(
  frames: readonly Frame[],
  byId: ReadonlyMap<string, number>,
  groups: readonly SeriesDto[],
): SeriesMarks {
  const result: SeriesMarks = {
    frames,
    groups,
    marks: new Uint8Array(frames.length),
    groupAt: new Int32Array(frames.length).fill(-1),
    shared: false,
  };
  const present: number[] = [];
  groups.forEach((group, g) => {
    walkGroup(frames, byId, group, present, (_, at, keep) => mark(result.marks, at, keep));
    for (const at of present) {
      if (result.groupAt[at] >= 0) result.shared = true;
      result.groupAt[at] = g;
    }
  });
  return result;
}

// The marks after records were replaced in place, walking again only the groups that hold them;
// null when the groups or the length changed, or too much changed for this to pay.
function nextSeriesMarks(
  last: SeriesMarks,
  frames: readonly Frame[],
  byId: ReadonlyMap<string, number>,
  groups: readonly SeriesDto[],
): SeriesMarks | null {
  if (last.groups !== groups || last.frames.length !== frames.length || last.shared) return null;
  const touched = new Set<number>();
  for (let at = 0; at < frames.length; at += 1) {
    const before = last.frames[at];
    if (frames[at] === before) continue;
    if (frames[at].id !== before.id) return null;
    if (last.groupAt[at] >= 0) touched.add(last.groupAt[at]);
  }
  if (touched.size > 64) return null;
  const marks = last.marks.slice();
  const present: number[] = [];
  for (const g of touched) {
    walkGroup(frames, byId, groups[g], present, () => undefined);
    for (const at of present) marks[at] = 0;
    walkGroup(frames, byId, groups[g], present, (_, at, keep) => mark(marks, at, keep));
  }
  return { ...last, frames, marks };
}

function withProposals(frames: readonly Frame[], proposal: (frame: Frame, at: number) => Verdict): readonly Frame[] {
  let next: Frame[] | null = null;
  for (let at = 0; at < frames.length; at += 1) {
    const frame = frames[at];
    if (frame.human) continue;
    const verdict = proposal(frame, at);
    if (frame.verdict === verdict) continue;
    next ??= [...frames];
    next[at] = { ...frame, verdict };
  }
  return next ?? frames;
}

// The JSON of the frames `group_series` groups (the analysed photographs, in list order) as a list
// of `FrameTimeDto`, or null when there is none. The list is written in runs of positions, and a run
// whose records are all the same as at the last call is not written again; within a run, each
// record's part is written once for as long as the record lives.
export function seriesRequestJson(frames: readonly Frame[]): string | null {
  const runs: string[] = [];
  const count = Math.ceil(frames.length / requestRun);
  for (let r = 0; r < count; r += 1) {
    const start = r * requestRun;
    const end = Math.min(start + requestRun, frames.length);
    let run = requestRuns[r];
    if (run === undefined || !sameRecords(run.frames, frames, start, end)) {
      run = { frames: frames.slice(start, end), json: runJson(frames, start, end) };
      requestRuns[r] = run;
    }
    if (run.json !== "") runs.push(run.json);
  }
  requestRuns.length = count;
  return runs.length === 0 ? null : `[${runs.join(",")}]`;
}

const requestRun = 512;
const requestRuns: { frames: readonly Frame[]; json: string }[] = [];
const timeParts = new WeakMap<Frame, string>();

function sameRecords(kept: readonly Frame[], frames: readonly Frame[], start: number, end: number): boolean {
  if (kept.length !== end - start) return false;
  for (let at = start; at < end; at += 1) if (frames[at] !== kept[at - start]) return false;
  return true;
}

function runJson(frames: readonly Frame[], start: number, end: number): string {
  const parts: string[] = [];
  for (let at = start; at < end; at += 1) {
    const frame = frames[at];
    if (frame.notPhotograph || frame.analyzing) continue;
    let part = timeParts.get(frame);
    if (part === undefined) {
      const time: FrameTimeDto = {
        id: frame.id,
        takenMs: frame.takenMs ?? null,
        exposureBiasEv: frame.exposureBiasEv ?? null,
        phash: frame.phash ?? null,
      };
      part = JSON.stringify(time);
      timeParts.set(frame, part);
    }
    parts.push(part);
  }
  return parts.join(",");
}

// True when two answers of `group_series` are the same groups, so the older one can stay in place.
export function sameSeries(a: readonly SeriesDto[], b: readonly SeriesDto[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let g = 0; g < a.length; g += 1) {
    const x = a[g];
    const y = b[g];
    if (
      x.protected !== y.protected ||
      !sameIds(x.ids, y.ids) ||
      !sameIds(x.candidates, y.candidates) ||
      !sameIds(x.demoted, y.demoted)
    )
      return false;
  }
  return true;
}

function sameIds(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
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
  const labelled = labelColorOf(frame.label);
  if (labelled) return labelled.name;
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
