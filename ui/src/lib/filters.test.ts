import { describe, expect, it } from "vitest";
import { makeFrame } from "../store/testing";
import type { Frame } from "./api";
import type { FilterKey } from "./filters";
import { filterAndSort } from "./visibleList";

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
