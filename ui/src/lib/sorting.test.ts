import { describe, expect, it } from "vitest";
import { makeFrame } from "../store/testing";
import type { Frame } from "./api";
import { sortKeys, sorters, type SortKey } from "./sorting";
import { filterAndSort } from "./visibleList";

const ids = (frames: Frame[]) => frames.map((frame) => frame.id);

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
