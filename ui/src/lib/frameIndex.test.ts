import { describe, expect, it } from "vitest";
import { FrameIndex } from "./frameIndex";

const ids = (...names: string[]) => names.map((id) => ({ id }));

describe("FrameIndex", () => {
  it("answers for its own list only, also after a newer index appended to the shared table", () => {
    const first = FrameIndex.of(ids("a", "b"));
    const second = first.withAppended(["c"]);
    const third = second.withAppended(["d", "e"]);
    expect([first.get("c"), first.has("c"), first.size]).toEqual([undefined, false, 2]);
    expect([second.get("c"), second.get("d"), second.size]).toEqual([2, undefined, 3]);
    expect(new Map(third)).toEqual(new Map([["a", 0], ["b", 1], ["c", 2], ["d", 3], ["e", 4]]));
    expect([...first.keys()]).toEqual(["a", "b"]);
  });

  it("copies the table when an older index appends, so neither branch sees the other's ids", () => {
    const base = FrameIndex.of(ids("a"));
    const left = base.withAppended(["b"]);
    const right = base.withAppended(["c"]);
    const leftMore = left.withAppended(["d"]);
    expect(new Map(left)).toEqual(new Map([["a", 0], ["b", 1]]));
    expect(new Map(right)).toEqual(new Map([["a", 0], ["c", 1]]));
    expect(new Map(leftMore)).toEqual(new Map([["a", 0], ["b", 1], ["d", 2]]));
    expect([right.get("b"), left.get("c"), base.withAppended([])]).toEqual([undefined, undefined, base]);
  });
});
