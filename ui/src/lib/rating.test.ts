import { describe, expect, it } from "vitest";
import { makeFrame } from "../store/testing";
import type { Frame } from "./api";
import { clipNorm, frameRating, nimaNorm, normBand } from "./rating";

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
