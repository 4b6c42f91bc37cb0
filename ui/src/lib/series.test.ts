import { describe, expect, it } from "vitest";
import { frameMaker, makeFrame, random } from "../store/testing";
import type { Frame, SeriesDto, Verdict } from "./api";
import { labelColorNamed } from "./labels";
import {
  applySeriesDefaults, buildStacks, effectiveColor, hasCandidateSplit, keepFirst, recycleTargets, restOfStack,
  sameSeries, seriesDefaultSets, seriesRequestJson, withSeriesDefaults,
} from "./series";
import { filterAndSort } from "./visibleList";

const ids = (frames: readonly Frame[]) => frames.map((frame) => frame.id);
const group = (groupIds: string[], isProtected = false): SeriesDto => ({
  ids: groupIds, protected: isProtected, candidates: [], demoted: [],
});
const indexOf = (frames: Frame[]) => new Map(frames.map((frame, index) => [frame.id, index]));

// Frames ranked a > b > c > d by score (amber band, so the Rating follows the score).
function ranked(overrides: Record<string, Partial<Frame>> = {}): Frame[] {
  return ["a", "b", "c", "d"].map((id, index) =>
    makeFrame({ id, score: 60 - index * 5, aiVerdict: "keep", verdict: "keep", ...overrides[id] }),
  );
}

describe("series defaults", () => {
  it.each<[string, Frame[], SeriesDto[], Record<string, Verdict>]>([
    ["three automatic keeps: two best keep, third maybe", ranked().slice(0, 3), [group(["c", "a", "b"])],
      { a: "keep", b: "keep", c: "maybe" }],
    ["best is an automatic reject: it stays, the next two keep",
      ranked({ a: { aiVerdict: "reject", verdict: "reject" } }), [group(["a", "b", "c", "d"])],
      { a: "reject", b: "keep", c: "keep", d: "maybe" }],
    ["a hand-decided best keeps its verdict and takes a keep place",
      ranked({ a: { human: true, verdict: "reject", aiVerdict: "maybe" } }), [group(["a", "b", "c"])],
      { a: "reject", b: "keep", c: "maybe", d: "keep" }],
    ["a bracket gets no defaults", ranked(), [group(["a", "b", "c", "d"], true)],
      { a: "keep", b: "keep", c: "keep", d: "keep" }],
    ["a frame that left its series returns to its automatic verdict",
      ranked({ d: { aiVerdict: "reject", verdict: "maybe" } }), [group(["a", "b", "c"]), group(["d"])],
      { a: "keep", b: "keep", c: "maybe", d: "reject" }],
    ["ids no longer present are skipped; one present frame is no series",
      ranked({ a: { verdict: "maybe" } }), [group(["gone", "a"])], { a: "keep", b: "keep", c: "keep", d: "keep" }],
  ])("%s", (_, frames, groups, expected) => {
    const { keep, maybe } = seriesDefaultSets(frames, indexOf(frames), groups);
    const shown = Object.fromEntries(applySeriesDefaults(frames, maybe, keep).map((frame) => [frame.id, frame.verdict]));
    expect(shown).toEqual(expected);
  });

  it("keeps the list's identity when no verdict changes, and never touches hand decisions", () => {
    const frames = ranked({ c: { human: true, verdict: "reject" } });
    expect(applySeriesDefaults(frames, new Set(["c"]), new Set(["a", "b", "d"]))).toBe(frames);
    const changed = applySeriesDefaults(frames, new Set(["a"]));
    expect(changed).not.toBe(frames);
    expect(changed[0]).toMatchObject({ verdict: "maybe", human: false });
    expect(changed[1]).toBe(frames[1]);
  });
});

describe("buildStacks", () => {
  const frames = [
    makeFrame({ id: "s1", score: 40 }),
    makeFrame({ id: "x" }),
    makeFrame({ id: "s2", score: 90, band: "green", faces: [] }),
    makeFrame({ id: "s3", score: 10, band: "red" }),
    makeFrame({ id: "b1", band: "red", score: 5 }),
    makeFrame({ id: "b2", band: "red", score: 8 }),
  ];

  it("groups visible frames, covers by series rank, red frames never candidates, orders by cover", () => {
    const stacks = buildStacks(frames, [group(["s1", "s2", "s3"]), group(["b1", "b2"], true)]);
    expect(stacks.map((stack) => [stack.key, ids(stack.frames), stack.cover.id, ids(stack.candidates)])).toEqual([
      ["x", ["x"], "x", []],
      ["s1", ["s1", "s2", "s3"], "s2", ["s2", "s1"]],
      ["b1", ["b1", "b2"], "b2", []],
    ]);
    expect(restOfStack(stacks[1]).map((frame) => frame.id)).toEqual(["s3"]);
    expect(stacks[2].protectedBracket).toBe(true);
    expect(restOfStack(stacks[2])).toEqual([]);
  });

  it("keeps the key of a group whose first frame is hidden, and a one-frame stack has no split", () => {
    const [stack] = buildStacks([frames[2]], [group(["s1", "s2"])]);
    expect(stack.key).toBe("s1");
    expect(hasCandidateSplit(stack.frames, stack.candidates)).toBe(false);
    expect(restOfStack(stack)).toEqual([]);
  });

  it("offers at most three candidates in a long series", () => {
    const long = Array.from({ length: 20 }, (_, i) => makeFrame({ id: `f${i}`, score: 50 + i }));
    const [stack] = buildStacks(long, [group(ids(long))]);
    expect(ids(stack.candidates)).toEqual(["f19", "f18", "f17"]);
    expect(restOfStack(stack)).toHaveLength(17);
  });
});

describe("colours, keepFirst and Recycle Bin targets", () => {
  it.each<[string, Partial<Frame>, boolean, string]>([
    ["labelled frame whatever its verdict", { label: 4, verdict: "reject" }, true, "Blue"],
    ["keep", { verdict: "keep" }, false, "Green"],
    ["reject", { verdict: "reject" }, true, "Red"],
    ["maybe duplicate", { verdict: "maybe" }, true, "Yellow"],
    ["maybe outside a series", { verdict: "maybe" }, false, "Blue"],
  ])("%s", (_, overrides, duplicate, label) => {
    expect(labelColorNamed[effectiveColor(makeFrame({ id: "f", ...overrides }), duplicate)].xmp).toBe(label);
  });

  it("puts keeps first only when some but not all are keeps", () => {
    const mixed = [makeFrame({ id: "m" }), makeFrame({ id: "k", verdict: "keep" }), makeFrame({ id: "r", verdict: "reject" })];
    expect(ids(keepFirst(mixed))).toEqual(["k", "m", "r"]);
    const none = mixed.filter((frame) => frame.verdict !== "keep");
    expect(keepFirst(none)).toBe(none);
  });

  it("leaves out bracket frames and placeholders, counting only the bracket ones", () => {
    const visible = [
      makeFrame({ id: "r1", verdict: "reject" }),
      makeFrame({ id: "b", verdict: "reject" }),
      makeFrame({ id: "wait", verdict: "reject", analyzing: true }),
      makeFrame({ id: "k", verdict: "keep" }),
    ];
    const result = recycleTargets(visible, new Set(["b"]));
    expect(ids(result.targets)).toEqual(["r1"]);
    expect(result.protectedSkipped).toBe(1);
  });
});

// Groups of one to six of the ids, shuffled, a tenth or so protected; `shared` names one id twice.
function randomGroups(next: () => number, groupIds: string[], shared: boolean): SeriesDto[] {
  const order = [...groupIds].sort(() => next() - 0.5);
  if (shared) order.push(order[0]);
  const groups: SeriesDto[] = [];
  for (let i = 0; i < order.length; ) {
    const size = 1 + Math.floor(next() * 6);
    groups.push(group(order.slice(i, i + size), next() < 0.15));
    i += size;
  }
  return groups;
}

describe("the faster roads of a refresh", () => {
  it("withSeriesDefaults equals applySeriesDefaults of seriesDefaultSets over random shoots and changes", () => {
    for (let seed = 1; seed <= 30; seed += 1) {
      const next = random(seed);
      const make = frameMaker(next);
      let frames = Array.from({ length: 40 }, (_, i) => make(`f${i}`));
      const groups = randomGroups(next, [...ids(frames), "gone-1", "gone-2"], seed % 3 === 0);
      // Records replaced between refreshes with the same groups: decisions, defaults, new analyses.
      for (let step = 0; step < 8; step += 1) {
        const { keep, maybe } = seriesDefaultSets(frames, indexOf(frames), groups);
        const expected = applySeriesDefaults(frames, maybe, keep);
        const got = withSeriesDefaults(frames, indexOf(frames), groups);
        expect(got, `seed ${seed}, step ${step}`).toEqual(expected);
        expect(got === frames).toBe(expected === frames);
        frames = frames.map((frame) => {
          const roll = next();
          if (roll < 0.1) return make(frame.id);
          if (roll < 0.2) return { ...frame, verdict: "reject" as const, human: true };
          return frame;
        });
        if (step % 3 === 2) frames = [...got];
      }
    }
  });

  it("writes the request as the DTO list would be written, also after records were replaced", () => {
    const next = random(5);
    const make = frameMaker(next);
    let frames = Array.from({ length: 1300 }, (_, i) => make(`f${i}`));
    const written = (list: Frame[]) => {
      const eligible = list.filter((frame) => !frame.notPhotograph && !frame.analyzing);
      return eligible.length === 0
        ? null
        : JSON.stringify(eligible.map(({ id, takenMs, exposureBiasEv, phash }) => ({ id, takenMs, exposureBiasEv, phash })));
    };
    for (let step = 0; step < 8; step += 1) {
      expect(seriesRequestJson(frames)).toBe(written(frames));
      // Records replaced here and there, and the list grown or cut.
      frames = frames.map((frame) => (next() < 0.002 ? make(frame.id) : frame));
      if (step % 2 === 0) frames.push(...Array.from({ length: 300 }, (_, i) => make(`g${step}-${i}`)));
      else frames = frames.slice(0, frames.length - 700);
    }
    expect(seriesRequestJson([makeFrame({ id: "doc", notPhotograph: true })])).toBeNull();
  });

  it("tells the same groups from changed ones", () => {
    const a = [group(["a", "b"]), group(["c"], true)];
    expect(sameSeries(a, [group(["a", "b"]), group(["c"], true)])).toBe(true);
    expect(sameSeries(a, [group(["a", "b"]), group(["c"])])).toBe(false);
    expect(sameSeries(a, [group(["a"]), group(["b"]), group(["c"], true)])).toBe(false);
    expect(sameSeries(a, [group(["b", "a"]), group(["c"], true)])).toBe(false);
  });
});

describe("buildStacks after a few frames changed", () => {
  it("equals the stacks made afresh over random shoots and changes, keeping untouched stacks", () => {
    for (let seed = 1; seed <= 30; seed += 1) {
      const next = random(seed);
      const make = frameMaker(next);
      const frames = Array.from({ length: 40 }, (_, i) => make(`f${i}`));
      const groups = randomGroups(next, ids(frames), seed % 4 === 0);
      let visible = filterAndSort(frames, new Set(), "taken");
      let before = buildStacks(visible, groups);
      for (let step = 0; step < 10; step += 1) {
        // A decision replaces a frame in place; now and then a new analysis changes its rank too.
        const ranksChange = step % 2 === 1;
        visible = visible.map((frame) => {
          const roll = next();
          if (ranksChange && roll < 0.1) return { ...make(frame.id), takenMs: frame.takenMs };
          if (roll < 0.1) return { ...frame, verdict: "reject" as const, human: true };
          return frame;
        });
        const got = buildStacks(visible, groups);
        // Stacks whose frames all stayed the same records are the same objects, unless a frame named
        // in two groups made every stack be made again.
        if (!ranksChange && seed % 4 !== 0) {
          for (const stack of got) {
            if (stack.frames.every((frame) => before.some((old) => old.frames.includes(frame)))) expect(before).toContain(stack);
          }
        }
        expect(got, `seed ${seed}, step ${step}`).toEqual(buildStacks(visible, [...groups]));
        before = buildStacks(visible, groups);
      }
    }
  });
});
