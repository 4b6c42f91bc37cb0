import { describe, expect, it } from "vitest";
import { frameMaker, makeFrame, random } from "../store/testing";
import type { Frame, Verdict } from "./api";
import type { FilterKey } from "./filters";
import { sortKeys } from "./sorting";
import { filterAndSort, nextVisibleList, visibleList } from "./visibleList";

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
