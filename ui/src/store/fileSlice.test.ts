import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fails, framesFields, makeFrame, newFakeBridge, settle, type FakeBridge } from "./testing";
import { shootStore } from "./shootStore";

// Commands and events go through a fake of the shell bridge with scripted answers.
vi.mock("../lib/bridge", async () => (await import("./testing")).fakeBridgeModule);

let bridge: FakeBridge;
const state = () => shootStore.getState();
const ids = () => state().frames.map((f) => f.id);
const four = ["a", "b", "c", "d"].map((id, i) => makeFrame({ id, score: 80 - i * 10 }));

beforeEach(() => {
  bridge = newFakeBridge();
  bridge.answer("counts", { keep: 1, maybe: 1, reject: 1, canUndo: true, canRedo: false });
  shootStore.setState({ ...framesFields(four), root: "/shoot" });
});
afterEach(() => vi.restoreAllMocks());

describe("file actions", () => {
  beforeEach(() =>
    shootStore.setState({ protectedIds: new Set(["c", "d"]), sel: new Set(["a"]), cursor: 2, anchor: 1 }),
  );

  it("bulkReject of bracket frames only sends nothing", async () => {
    const result = await state().bulkReject(["/shoot/c", "/shoot/d"]);
    expect(result).toEqual({ moved: 0, movedPaths: [], failed: [], protectedSkipped: 2 });
    expect(bridge.commands()).toEqual([]);
  });

  it("bulkReject removes what moved and starts the selection over, also when nothing moved", async () => {
    bridge.answer(
      "move_to_rejected",
      { moved: 1, movedPaths: ["/shoot/b"], failed: ["/shoot/a: занят"] },
      { moved: 0, movedPaths: [], failed: [] },
    );
    const result = await state().bulkReject(["/shoot/a", "/shoot/b", "/shoot/c"]);
    expect(bridge.commands("move_to_rejected")[0].args).toEqual({ paths: ["/shoot/a", "/shoot/b"] });
    expect(result).toMatchObject({ moved: 1, protectedSkipped: 1 });
    expect(ids()).toEqual(["a", "c", "d"]);
    expect(new Map(state().byId)).toEqual(
      new Map([
        ["a", 0],
        ["c", 1],
        ["d", 2],
      ]),
    );
    expect([state().cursor, state().sel.size, state().anchor]).toEqual([0, 0, null]);
    shootStore.setState({ sel: new Set(["a"]), cursor: 2 });
    await state().bulkReject(["/shoot/a"]);
    expect([state().cursor, state().sel.size]).toEqual([0, 0]);
  });

  it("a blocked recycle changes no frame", async () => {
    bridge.answer("recycle", {
      recycled: 0,
      recycledPaths: [],
      destroyed: [],
      failed: [],
      blocked: { kind: "readOnlyVolume" },
    });
    const before = state();
    const result = await state().bulkRecycle(["/shoot/a"]);
    expect(result.blocked).toEqual({ kind: "readOnlyVolume" });
    expect([state().frames, state().sel, state().cursor]).toEqual([before.frames, before.sel, before.cursor]);
    expect(state().frames).toBe(before.frames);
  });

  it("recycle removes recycled and destroyed files", async () => {
    bridge.answer("recycle", {
      recycled: 1,
      recycledPaths: ["/shoot/a"],
      destroyed: ["/shoot/b"],
      failed: [],
      blocked: null,
    });
    await state().bulkRecycle(["/shoot/a", "/shoot/b"]);
    expect(ids()).toEqual(["c", "d"]);
  });

  it.each([
    ["reloads the folder when files came back", 2, ["restore_rejected", "open_folder", "rejected_stats"]],
    [
      "refreshes only the counts, and what _Rejected holds, when nothing moved",
      0,
      ["restore_rejected", "counts", "rejected_stats"],
    ],
  ])("restoreRejected %s", async (_, moved, sent) => {
    shootStore.setState({ rejected: { count: 2, bytes: 10 } });
    bridge.answer("restore_rejected", { moved, movedPaths: [], failed: [] });
    bridge.answer("open_folder", { root: "/shoot", recovered: [], keep: 0, maybe: 0, reject: 0 });
    bridge.answer("rejected_stats", { count: 0, bytes: 0 });
    await state().restoreRejected();
    await settle();
    expect(bridge.commands().map((c) => c.cmd)).toEqual(sent);
    expect(state().rejected).toEqual({ count: 0, bytes: 0 });
  });

  it("knows what _Rejected holds after a move, and nothing after a failed question", async () => {
    bridge.answer("move_to_rejected", { moved: 1, movedPaths: ["/shoot/a"], failed: [] });
    bridge.answer("rejected_stats", { count: 3, bytes: 30 }, fails("no session"));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await state().bulkReject(["/shoot/a"]);
    expect(state().rejected).toEqual({ count: 3, bytes: 30 });
    await state().readRejected();
    expect(state().rejected).toBeNull();
  });
});

describe("reports of file actions", () => {
  const moved = { key: "drawer.moved", values: { count: 2, hdr: "" } };

  beforeEach(() => {
    bridge
      .answer("undo", null)
      .answer("undo_many", [])
      .answer("restore_rejected", { moved: 0, movedPaths: [], failed: [] })
      .answer("rejected_stats", { count: 0, bytes: 0 })
      .answer("recycle", { recycled: 0, recycledPaths: [], destroyed: [], failed: [], blocked: null })
      .answer("open_folder", { root: "/other", recovered: [], keep: 0, maybe: 0, reject: 0 })
      .answer("move_to_rejected", { moved: 0, movedPaths: [], failed: [] })
      .answer("set_verdict", null);
    state().setNotice("filter", moved);
    state().setNotice("selection", { key: "selection.failedMove", values: { error: "busy" } });
    shootStore.setState({ finishMessage: { key: "summary.result.xmp", values: { created: 1, merged: 0 } } });
  });

  // The summary keeps its result over a new folder until it is opened there (it then forgets it).
  it.each<[string, () => Promise<unknown>, boolean]>([
    ["an undo", () => state().undo(), true],
    [
      "the undo of a group decision",
      () => {
        shootStore.setState({ lastBulk: { n: 1, what: { kind: "stars", count: 1, stars: 2 } } });
        return state().undoBulk();
      },
      true,
    ],
    ["another move", () => state().bulkReject(["/shoot/a"]), true],
    ["a restore", () => state().restoreRejected(), true],
    ["the Trash", () => state().bulkRecycle(["/shoot/b"]), true],
    ["another folder", () => state().open("/other"), false],
  ])("go at %s", async (_, act, summaryToo) => {
    await act();
    await settle();
    expect(state().notices).toEqual({});
    expect(state().finishMessage === null).toBe(summaryToo);
  });

  it("stay through a decision; one place is cleared alone", async () => {
    await state().decide("keep");
    expect(state().notices.filter).toEqual(moved);
    state().setNotice("selection", null);
    expect(Object.keys(state().notices)).toEqual(["filter"]);
  });
});
