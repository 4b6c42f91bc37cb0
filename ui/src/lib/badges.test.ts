import { describe, expect, it } from "vitest";
import { makeFrame } from "../store/testing";
import type { Frame } from "./api";
import { frameBadges } from "./badges";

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
