import { beforeEach, describe, expect, it } from "vitest";
import { selectCurrentStack, selectReviewProgress, selectVerdictCounts, selectVisible } from "./selectors";
import { shootStore } from "./shootStore";
import { framesFields, makeFrame } from "./testing";
import type { SelectMode } from "./types";

const state = () => shootStore.getState();
// Visible in this order under the default sort (score descending): f0 .. f8.
const nine = Array.from({ length: 9 }, (_, i) => makeFrame({ id: `f${i}`, score: 90 - i }));

beforeEach(() => {
  shootStore.setState(framesFields(nine));
});

describe("navigation and selection", () => {
  it.each<[string, number | null, number, SelectMode, string[], number, number | null]>([
    ["single", null, 2, "single", ["f2"], 2, 2],
    ["range without anchor acts as single", null, 3, "range", ["f3"], 3, 3],
    ["range to an anchor after the index", 5, 2, "range", ["f2", "f3", "f4", "f5"], 2, 5],
    ["range to an anchor before the index", 1, 3, "range", ["f1", "f2", "f3"], 3, 1],
    ["toggle adds", null, 4, "toggle", ["f0", "f4"], 4, 4],
    ["toggle removes", null, 0, "toggle", [], 0, 0],
    ["past the end changes nothing", 7, 9, "single", ["f0"], 6, 7],
  ])("selectAt %s", (_, anchor, index, mode, sel, cursor, anchorAfter) => {
    shootStore.setState({ sel: new Set(["f0"]), anchor, cursor: 6 });
    state().selectAt(index, mode);
    expect([[...state().sel].sort(), state().cursor, state().anchor]).toEqual([sel, cursor, anchorAfter]);
  });

  it("moves within the visible list and not at all in an empty one", () => {
    state().move(-3);
    expect(state().cursor).toBe(0);
    state().move(100);
    expect(state().cursor).toBe(8);
    shootStore.setState({ ...framesFields([]), cursor: 4 });
    state().move(1);
    expect(state().cursor).toBe(4);
  });

  it("opens the survey with the first six selected in visible order, and closes it under two", () => {
    state().selectIds(["f1"]);
    state().openSurvey();
    expect(state().surveyIds).toBeNull();
    state().selectIds(nine.map((frame) => frame.id).reverse());
    state().openSurvey();
    expect(state().surveyIds).toEqual(["f0", "f1", "f2", "f3", "f4", "f5"]);
    shootStore.setState({ surveyIds: ["f0", "f1"] });
    state().removeFromSurvey("f1");
    expect(state().surveyIds).toBeNull();
  });

  it('keeps the sort "taken" when stacks mode goes off again', () => {
    shootStore.setState({ sel: new Set(["f1"]), cursor: 3, activeKey: "f1" });
    state().setStacks(true);
    expect(state()).toMatchObject({ stacks: true, sort: "taken", cursor: 0, activeKey: null, anchor: null });
    expect(state().sel.size).toBe(0);
    state().setStacks(false);
    expect(state().sort).toBe("taken");
  });

  it("resets the view position when filters or the sort change", () => {
    shootStore.setState({ cursor: 4, anchor: 2, activeKey: "f1" });
    state().toggleFilter("maybe");
    expect([state().cursor, state().anchor, state().activeKey]).toEqual([0, null, null]);
  });
});

describe("selectors", () => {
  it("answer the same object until a field they read is replaced", () => {
    const first = state();
    const derived = [selectVisible, selectVerdictCounts, selectReviewProgress, selectCurrentStack];
    const before = derived.map((select) => select(first));
    state().setPeak(true);
    expect(derived.map((select) => select(state()))).toEqual(before);
    derived.forEach((select, i) => expect(select(state())).toBe(before[i]));
    state().toggleFilter("keep");
    expect(selectVisible(state())).not.toBe(before[0]);
  });

  it("count verdicts over all frames, placeholders left out, anything else under reject", () => {
    shootStore.setState({
      ...framesFields([
        makeFrame({ id: "k", verdict: "keep", human: true }),
        makeFrame({ id: "m" }),
        makeFrame({ id: "wait", analyzing: true }),
        makeFrame({ id: "odd", verdict: "unknown" as never }),
      ]),
      filters: new Set(["keep"]),
      counts: { keep: 9, maybe: 9, reject: 9, canUndo: true, canRedo: false },
    });
    expect(selectVerdictCounts(state())).toEqual({ keep: 1, maybe: 1, reject: 1, canUndo: true, canRedo: false });
    expect(selectReviewProgress(state())).toEqual({ done: 1, total: 3 });
  });
});
