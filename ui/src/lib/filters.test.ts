import { describe, expect, it } from "vitest";
import { frameMaker, makeFrame, random } from "../store/testing";
import type { Frame, Verdict } from "./api";
import {
  clipNorm, filterAndSort, frameBadges, frameRating, nextVisibleList, nimaNorm, normBand, sortKeys, sorters, visibleList,
  type FilterKey, type SortKey,
} from "./filters";

const ids = (frames: Frame[]) => frames.map((frame) => frame.id);

describe("filterAndSort filters", () => {
  const frames = [
    makeFrame({ id: "k-blur", verdict: "keep", reasons: ["motionBlur"], hasPeople: true }),
    makeFrame({ id: "k-sharp", verdict: "keep" }),
    makeFrame({ id: "r-blur", verdict: "reject", reasons: ["motionBlur"] }),
    makeFrame({ id: "m-doc", verdict: "maybe", notPhotograph: true }),
    makeFrame({ id: "m-wait", analyzing: true }),
    makeFrame({ id: "k-dup", verdict: "keep", stars: 3, label: 1 }),
    makeFrame({ id: "r-star", verdict: "reject", stars: 4, label: 2 }),
  ];
  const dupIds = new Set(["k-dup"]);

  it.each<[string, FilterKey[], number, number[], string[]]>([
    ["no filter keeps all, in order", [], 0, [], ids(frames)],
    ["AND across groups", ["keep", "motionBlur"], 0, [], ["k-blur"]],
    ["OR within the verdict group", ["keep", "reject"], 0, [], ["k-blur", "k-sharp", "r-blur", "k-dup", "r-star"]],
    ["OR within the feature group", ["people", "noPeople"], 0, [], ids(frames)],
    ["maybe shows placeholders and a not-photograph", ["maybe"], 0, [], ["m-doc", "m-wait"]],
    ["notPhoto matches the flag", ["notPhoto"], 0, [], ["m-doc"]],
    ["dup matches dupIds", ["dup"], 0, [], ["k-dup"]],
    ["minStars with labels", [], 3, [1], ["k-dup"]],
    ["minStars alone", [], 3, [], ["k-dup", "r-star"]],
  ])("%s", (_, filters, minStars, labels, expected) => {
    const input = [...frames];
    expect(ids(filterAndSort(input, new Set(filters), "taken", dupIds, minStars, new Set(labels)))).toEqual(expected);
    expect(input).toEqual(frames);
  });

  it("answers an empty list for an empty list", () => {
    expect(filterAndSort([], new Set(), "aggregate")).toEqual([]);
  });
});

describe("filterAndSort sorting", () => {
  const photo = makeFrame({ id: "photo", score: 10, band: "red", stars: 2, aestheticNima: 4, aestheticClip: 3 });
  const doc = makeFrame({ id: "doc", score: 90, band: "green", stars: 2, aestheticNima: 4, aestheticClip: 3, notPhotograph: true });
  const high = makeFrame({ id: "high", score: 80, band: "green", stars: 5, aestheticNima: 5, aestheticClip: 8 });
  const bare1 = makeFrame({ id: "bare1", score: 20, band: "red", takenMs: null });
  const bare2 = makeFrame({ id: "bare2", score: 60, band: "amber", takenMs: null });
  const early = makeFrame({ id: "early", takenMs: 5, score: 30, band: "red" });
  const input = [early, doc, bare1, photo, high, bare2];

  it.each<[SortKey, string[]]>([
    ["aggregate", ["high", "bare2", "early", "bare1", "photo", "doc"]],
    ["score", ["high", "bare2", "early", "bare1", "photo", "doc"]],
    // Not-photographs are placed by the value itself, and only fall behind a photograph on a tie.
    ["stars", ["high", "photo", "doc", "bare2", "early", "bare1"]],
    ["nima", ["high", "photo", "doc", "bare2", "early", "bare1"]],
    ["clip", ["high", "photo", "doc", "bare2", "early", "bare1"]],
    // Missing capture times count as 0 and keep arrival order.
    ["taken", ["doc", "bare1", "photo", "high", "bare2", "early"]],
    ["name", ["bare1", "bare2", "doc", "early", "high", "photo"]],
  ])("%s", (sort, expected) => {
    expect(ids(filterAndSort(input, new Set(), sort))).toEqual(expected);
    expect(ids([...input].sort(sorters[sort]))).toEqual(expected);
  });

  it("orders a shoot with many ties and many distinct values exactly as the comparators do", () => {
    let seed = 11;
    const next = (n: number) => {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      return Math.floor((seed / 2 ** 32) * n);
    };
    // Enough distinct aesthetics values that the two keys do not fit the counting sort.
    const many = Array.from({ length: 4000 }, (_, i) =>
      makeFrame({
        id: `f${i}`, name: `n${next(50)}`, score: next(101), band: (["green", "amber", "red"] as const)[next(3)],
        stars: next(6), notPhotograph: next(10) === 0, takenMs: next(4) === 0 ? null : 1.7e12 + next(1e6),
        aestheticNima: next(3) === 0 ? null : 3 + next(5) / 2, aestheticClip: next(3) === 0 ? null : next(1e6) / 1e5,
      }),
    );
    for (const sort of sortKeys) {
      expect(ids(filterAndSort(many, new Set(), sort)), sort).toEqual(ids([...many].sort(sorters[sort])));
    }
  });

  it("is stable for frames that compare equal", () => {
    const same = ["c", "a", "b"].map((id) => makeFrame({ id, score: 40 }));
    for (const sort of ["aggregate", "score", "stars", "nima", "clip"] as SortKey[]) {
      expect(ids(filterAndSort(same, new Set(), sort))).toEqual(["c", "a", "b"]);
    }
  });
});

describe("frameRating", () => {
  it.each<[string, Partial<Frame>, number]>([
    ["green, score 100, no aesthetics", { band: "green", score: 100 }, 100],
    ["green, score 0, CLIP 8.3", { band: "green", score: 0, aestheticClip: 8.3 }, 84],
    ["green, score 0, NIMA only 5.1", { band: "green", score: 0, aestheticNima: 5.1 }, 84],
    ["green, score 0, NIMA only 3.5", { band: "green", score: 0, aestheticNima: 3.5 }, 67],
    ["green, both aesthetics weighted", { band: "green", score: 0, aestheticClip: 8.3, aestheticNima: 3.5 }, 84 - 5],
    ["amber, score 50", { band: "amber", score: 50 }, 50],
    ["amber ignores aesthetics", { band: "amber", score: 50, aestheticClip: 8.3 }, 50],
    ["red, score 0", { band: "red", score: 0 }, 0],
    ["score above 100 is clamped", { band: "red", score: 250 }, 33],
    ["not a photograph", { band: "green", score: 100, notPhotograph: true }, -1],
  ])("%s", (_, overrides, expected) => {
    expect(frameRating(makeFrame({ id: "f", ...overrides }))).toBe(expected);
  });

  it.each([
    ["clip", clipNorm, 10, 1],
    ["clip", clipNorm, 8.3, 1],
    ["clip", clipNorm, 1.0, 0],
    ["clip", clipNorm, null, null],
    ["nima", nimaNorm, 6, 1],
    ["nima", nimaNorm, 4.3, 0.5],
    ["nima", nimaNorm, 3, 0],
  ] as const)("%s norm of %s", (_, norm, value, expected) => {
    const got = norm(value);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(expected, 9);
  });

  it.each([[0.66, "green"], [0.659, "amber"], [0.33, "amber"], [0.329, "red"]] as const)("normBand(%s)", (x, band) => {
    expect(normBand(x)).toBe(band);
  });
});

describe("frameBadges", () => {
  it.each<[string, Partial<Frame>, boolean, string[]]>([
    ["badge order, not reason order", { reasons: ["emptyFrame", "motionBlur"] }, true, ["duplicate", "motionBlur", "emptyFrame"]],
    ["an unknown reason gets no badge", { reasons: ["lensFlare", "defocus"] }, false, ["defocus"]],
    ["not-photograph first", { notPhotograph: true, reasons: ["overexposed"] }, true, ["notPhoto", "duplicate", "overexposed"]],
    ["none", {}, false, []],
  ])("%s", (_, overrides, duplicate, expected) => {
    expect(frameBadges(makeFrame({ id: "f", ...overrides }), duplicate)).toEqual(expected);
  });
});

const someVerdicts: Verdict[] = ["keep", "maybe", "reject"];
const filterSets: FilterKey[][] = [[], ["keep"], ["keep", "motionBlur"], ["maybe", "reject", "people"], ["dup"]];

describe("nextVisibleList", () => {
  it("equals filtering and sorting afresh over random sequences of changes", () => {
    for (let seed = 1; seed <= 40; seed += 1) {
      const next = random(seed);
      const make = frameMaker(next);
      let frames: Frame[] = Array.from({ length: 30 + Math.floor(next() * 40) }, (_, i) => make(`f${i}`));
      const filters = new Set(filterSets[seed % filterSets.length]);
      const sort = sortKeys[seed % sortKeys.length];
      const dupIds = new Set(frames.filter(() => next() < 0.3).map((frame) => frame.id));
      const minStars = seed % 3 === 0 ? 1 : 0;
      const labels = new Set(seed % 4 === 0 ? [1] : []);
      let shown = visibleList({ frames, filters, sort, dupIds, minStars, labels });
      for (let step = 0; step < 25; step += 1) {
        const changed = [...frames];
        // A key on one frame, a group decision on several, a scan batch that replaces and appends.
        const edits = next() < 0.5 ? 1 : Math.floor(next() * 8);
        for (let k = 0; k < edits; k += 1) {
          const at = Math.floor(next() * changed.length);
          changed[at] = next() < 0.5 ? { ...changed[at], verdict: someVerdicts[k % 3], human: true } : make(changed[at].id);
        }
        const appended = next() < 0.3 ? Math.floor(next() * 5) : 0;
        for (let k = 0; k < appended; k += 1) changed.push(make(`f${changed.length}`));
        frames = changed;
        shown = nextVisibleList(shown, frames) ?? visibleList({ frames, filters, sort, dupIds, minStars, labels });
        const expected = filterAndSort(frames, filters, sort, dupIds, minStars, labels);
        expect(shown.list.map((frame) => frame.id), `seed ${seed}, step ${step}, sort ${sort}`).toEqual(
          expected.map((frame) => frame.id),
        );
        expect(shown.list.every((frame, k) => frame === expected[k] && frames[shown.positions[k]] === frame)).toBe(true);
      }
    }
  });

  it("keeps the same list while no frame changed, and gives up when frames were removed", () => {
    const frames = [makeFrame({ id: "a" }), makeFrame({ id: "b" })];
    const shown = visibleList({ frames, filters: new Set(), sort: "aggregate", dupIds: new Set(), minStars: 0, labels: new Set() });
    expect(nextVisibleList(shown, [...frames])?.list).toBe(shown.list);
    expect(nextVisibleList(shown, [frames[1]])).toBeNull();
  });
});
