import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  deferred,
  newFakeBridge,
  type FakeBridge,
  fails,
  frameMaker,
  framesFields,
  makeFrame,
  random,
  settle,
} from "./testing";
import { FrameIndex } from "../lib/frameIndex";
import { selectedVisible } from "./decisionSlice";
import type { Frame, UndoEntry } from "../lib/api";
import { shootStore } from "./shootStore";

// Commands and events go through a fake of the shell bridge with scripted answers.
vi.mock("../lib/bridge", async () => (await import("./testing")).fakeBridgeModule);

let bridge: FakeBridge;
const state = () => shootStore.getState();
const counts = { keep: 1, maybe: 1, reject: 1, canUndo: true, canRedo: false };
const frame = (id: string) => state().frames[state().byId.get(id)!];
// Visible in this order under the default sort: a, b, c, d.
const four = ["a", "b", "c", "d"].map((id, i) => makeFrame({ id, score: 80 - i * 10 }));
const entry = (path: string, over: Partial<UndoEntry> = {}): UndoEntry => ({
  path,
  verdict: null,
  human: false,
  stars: 0,
  label: null,
  ...over,
});

beforeEach(() => {
  bridge = newFakeBridge();
  for (const cmd of ["set_verdict", "set_rating", "open_folder"]) bridge.answer(cmd, null);
  bridge
    .answer("counts", counts)
    .answer("open_folder", { root: "/shoot", recovered: [], keep: 0, maybe: 0, reject: 0 });
  shootStore.setState({ ...framesFields(four), root: "/shoot" });
});
afterEach(() => vi.restoreAllMocks());

describe("single-frame decisions", () => {
  it.each<[string, Partial<ReturnType<typeof state>>, number, "keep" | "reject", number]>([
    ["advances the cursor", {}, 1, "keep", 2],
    ["stays on the last frame", {}, 3, "keep", 3],
    ["keeps the index when the frame leaves a verdict filter", { filters: new Set(["maybe"]) }, 1, "reject", 1],
    ["clamps when the last frame leaves the list", { filters: new Set(["maybe"]) }, 3, "reject", 2],
  ])("decide %s", async (_, fields, cursor, verdict, after) => {
    shootStore.setState({ ...fields, cursor, lastBulk: { n: 2, what: { kind: "stars", count: 2, stars: 1 } } });
    const decided = state().visible()[cursor].id;
    await state().decide(verdict);
    expect(bridge.commands("set_verdict")[0].args).toEqual({ path: `/shoot/${decided}`, verdict });
    expect(frame(decided)).toMatchObject({ verdict, human: true });
    expect([state().cursor, state().lastBulk, state().counts]).toEqual([after, null, counts]);
  });

  it("keeps the index when the frame left the store while its verdict was on the way", async () => {
    const answered = deferred<null>();
    bridge.answer("set_verdict", answered.promise);
    shootStore.setState({ cursor: 1 });
    const decision = state().decide("keep");
    shootStore.setState(framesFields(four.filter((f) => f.id !== "b")));
    answered.resolve(null);
    await decision;
    expect([state().cursor, state().visible()[state().cursor].id]).toEqual([1, "c"]);
  });

  it("decides one frame per key when keys come faster than the answers", async () => {
    const answered = deferred<null>();
    bridge.answer("set_verdict", answered.promise);
    shootStore.setState({ cursor: 1 });
    const decisions = [state().decide("reject"), state().decide("maybe"), state().decide("keep")];
    await settle();
    expect(bridge.commands("set_verdict").map((c) => c.args)).toEqual([{ path: "/shoot/b", verdict: "reject" }]);
    answered.resolve(null);
    await Promise.all(decisions);
    expect(bridge.commands("set_verdict").map((c) => c.args)).toEqual([
      { path: "/shoot/b", verdict: "reject" },
      { path: "/shoot/c", verdict: "maybe" },
      { path: "/shoot/d", verdict: "keep" },
    ]);
    expect([frame("b").verdict, frame("c").verdict, frame("d").verdict, state().cursor]).toEqual([
      "reject",
      "maybe",
      "keep",
      3,
    ]);
  });

  it("goes on with the next decision after one that failed, on the same frame", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    bridge.answer("set_verdict", fails("журнал недоступен"));
    shootStore.setState({ cursor: 1 });
    const first = state().decide("reject");
    bridge.answer("set_verdict", null);
    const second = state().decide("maybe");
    await expect(first).rejects.toBe("журнал недоступен");
    await second;
    expect(bridge.commands("set_verdict").map((c) => c.args)).toEqual([
      { path: "/shoot/b", verdict: "reject" },
      { path: "/shoot/b", verdict: "maybe" },
    ]);
    expect([frame("b").verdict, state().cursor]).toEqual(["maybe", 2]);
  });

  it("changes nothing, and logs, when the command fails", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    bridge.answer("set_verdict", fails("журнал недоступен"));
    const before = state();
    await expect(state().decide("keep")).rejects.toBe("журнал недоступен");
    expect([state().frames, state().cursor, state().counts]).toEqual([before.frames, before.cursor, before.counts]);
    expect(state().frames).toBe(before.frames);
    expect(log).toHaveBeenCalledWith(expect.stringContaining("журнал недоступен"));
  });

  it("chains stars then a label on one frame, each built from the previous result", async () => {
    shootStore.setState({ ...framesFields([makeFrame({ id: "a", stars: 1, label: 4 })]) });
    const first = deferred<null>();
    bridge.answer("set_rating", first.promise, null);
    const rating = state().rate(3);
    const labelling = state().label(1);
    await settle();
    expect(bridge.commands("set_rating")).toHaveLength(1);
    first.resolve(null);
    await Promise.all([rating, labelling]);
    expect(bridge.commands("set_rating").map((call) => call.args)).toEqual([
      { path: "/shoot/a", stars: 3, label: 4 },
      { path: "/shoot/a", stars: 3, label: 1 },
    ]);
    expect(frame("a")).toMatchObject({ stars: 3, label: 1 });
  });

  it("clears a label given again, and asks for counts so that Undo knows of the change", async () => {
    shootStore.setState({ ...framesFields([makeFrame({ id: "a", stars: 2, label: 3 })]) });
    await state().label(3);
    expect(bridge.commands("set_rating")[0].args).toEqual({ path: "/shoot/a", stars: 2, label: null });
    expect(frame("a").label).toBeNull();
    expect(bridge.commands("counts")).toHaveLength(1);
  });

  it("leaves a frame of another folder alone when the answer comes after a new open", async () => {
    const answer = deferred<null>();
    bridge.answer("set_verdict", answer.promise);
    const deciding = state().decide("reject");
    shootStore.setState(framesFields([makeFrame({ id: "a", path: "/other/a" })]));
    answer.resolve(null);
    await deciding;
    expect(frame("a")).toMatchObject({ verdict: "maybe", human: false });
  });
});

describe("group decisions", () => {
  it.each([
    [
      "decideMany",
      () => state().decideMany("reject", ["b", "d"]),
      "set_verdicts",
      2,
      { verdict: "reject", human: true },
      { kind: "verdict", count: 2, verdict: "reject" },
    ],
    [
      "rateMany",
      () => state().rateMany(4, ["d", "b"]),
      "set_ratings",
      2,
      { stars: 4 },
      { kind: "stars", count: 2, stars: 4 },
    ],
    [
      "labelMany 1 records key 6",
      () => state().labelMany(1, ["b", "d"]),
      "set_labels",
      1,
      { label: 1 },
      { kind: "label", count: 2, label: 6 },
    ],
  ] as const)("%s updates the targets and lastBulk", async (_, act, cmd, written, change, what) => {
    bridge.answer(cmd, written);
    await act();
    expect(bridge.commands(cmd)[0].args.paths).toEqual(["/shoot/b", "/shoot/d"]);
    expect(frame("b")).toMatchObject(change);
    expect(frame("d")).toMatchObject(change);
    expect(frame("c")).toEqual(four[2]);
    expect(state().lastBulk).toEqual({ n: written, what });
    expect(bridge.commands("counts")).toHaveLength(1);
  });

  it("clears a label every target already has, and writes no lastBulk without entries", async () => {
    shootStore.setState(framesFields(four.map((f) => ({ ...f, label: 2 }))));
    bridge.answer("set_labels", 0);
    state().selectIds(["a", "c"]);
    await state().labelMany(2);
    expect(bridge.commands("set_labels")[0].args).toEqual({ paths: ["/shoot/a", "/shoot/c"], label: null });
    expect(frame("a").label).toBeNull();
    expect(state().lastBulk).toBeNull();
  });

  it("never touches frames that the filters hide, even when their ids are passed", async () => {
    shootStore.setState({ filters: new Set(["keep"]) });
    await state().decideMany("keep", ["a", "b"]);
    expect(bridge.commands()).toEqual([]);
  });
});

describe("undo", () => {
  it("refreshes only the counts when there is nothing to undo", async () => {
    bridge.answer("undo", null);
    shootStore.setState({ lastBulk: { n: 1, what: { kind: "stars", count: 1, stars: 1 } } });
    await state().undo();
    expect(bridge.commands().map((c) => c.cmd)).toEqual(["undo", "counts"]);
    expect(state().lastBulk).toBeNull();
  });

  it("applies the entry to its frame and puts the cursor on it", async () => {
    shootStore.setState(
      framesFields(four.map((f) => (f.id === "c" ? { ...f, verdict: "keep", human: true, aiVerdict: "reject" } : f))),
    );
    bridge.answer("undo", entry("/shoot/c", { stars: 2 }));
    await state().undo();
    expect(frame("c")).toMatchObject({ verdict: "reject", human: false, stars: 2 });
    expect(state().cursor).toBe(2);
  });

  it("reloads the folder when the entry's file is not in the list", async () => {
    bridge.answer("undo", entry("/shoot/gone.jpg", { verdict: "reject", human: true }));
    await state().undo();
    expect(bridge.commands("open_folder")[0].args).toEqual({ path: "/shoot" });
  });

  it("matches paths by their exact case, as the frame ids do", async () => {
    // Two files whose names differ only by case are two frames on Linux; undo must find the right one.
    shootStore.setState(
      framesFields([
        makeFrame({ id: "IMG_1.JPG", path: "/home/me/Shoot/IMG_1.JPG" }),
        makeFrame({ id: "img_1.jpg", path: "/home/me/Shoot/img_1.jpg" }),
      ]),
    );
    bridge.answer("undo", entry("/home/me/Shoot/img_1.jpg", { stars: 5, human: true, verdict: "keep" }));
    await state().undo();
    expect(frame("IMG_1.JPG").stars).toBe(0);
    expect(frame("img_1.jpg")).toMatchObject({ stars: 5, verdict: "keep" });
  });

  it("finds the frame a scan delivered under the answered root by the undo entry's path", async () => {
    // The contract: frame paths and undo entry paths are full paths under one canonical root.
    bridge.answer("open_folder", { root: "/home/me/Shoot", recovered: [], keep: 0, maybe: 0, reject: 0 });
    await state().open("/home/me/./Shoot/");
    bridge.emit(
      "scan-frame",
      makeFrame({ id: "Day 1/IMG_7.CR3", path: "/home/me/Shoot/Day 1/IMG_7.CR3", verdict: "keep", human: true }),
    );
    bridge.emit("scan-progress", { phase: "done", done: 1, total: 1, etaMs: null, aiReady: true, aiNote: null });
    bridge.answer("undo", entry("/home/me/Shoot/Day 1/IMG_7.CR3"));
    await state().undo();
    expect(frame("Day 1/IMG_7.CR3")).toMatchObject({ verdict: "maybe", human: false });
    expect(bridge.commands("open_folder")).toHaveLength(1);
  });

  it("undoBulk applies the later entry of a path and leaves the cursor", async () => {
    shootStore.setState({ cursor: 3, lastBulk: { n: 3, what: { kind: "stars", count: 2, stars: 5 } } });
    bridge.answer("undo_many", [
      entry("/shoot/a", { stars: 5 }),
      entry("/shoot/b", { stars: 1 }),
      entry("/shoot/a", { stars: 2 }),
    ]);
    await state().undoBulk();
    expect(bridge.commands("undo_many")[0].args).toEqual({ n: 3 });
    expect([frame("a").stars, frame("b").stars, state().cursor, state().lastBulk]).toEqual([2, 1, 3, null]);
  });
});

describe("series group decisions", () => {
  const series = [{ ids: ["a", "b", "c"], protected: false, candidates: [], demoted: [] }];
  const red = (f: Frame) => (f.id === "c" ? { ...f, band: "red" as const, score: 1 } : f);

  it("keepAllSeries keeps every frame of the open series; decideRest decides only the rest", async () => {
    bridge.answer("set_verdicts", 3);
    shootStore.setState({ ...framesFields(four.map(red)), series, activeKey: "a" });
    await state().keepAllSeries();
    expect(bridge.commands("set_verdicts")[0].args.paths).toEqual(["/shoot/a", "/shoot/b", "/shoot/c"]);
    const stack = {
      key: "a",
      frames: state().frames.slice(0, 3),
      cover: state().frames[0],
      candidates: state().frames.slice(0, 2),
      protectedBracket: false,
    };
    await state().decideRest(stack, "reject");
    expect(bridge.commands("set_verdicts")[1].args).toEqual({ paths: ["/shoot/c"], verdict: "reject" });
  });
});

describe("selectedVisible", () => {
  it("equals the visible frames whose id is wanted, in visible order, over random ids and filters", () => {
    const next = random(3);
    const make = frameMaker(next);
    const frames = Array.from({ length: 60 }, (_, i) => make(`f${i}`));
    shootStore.setState({ ...framesFields(frames), byId: FrameIndex.of(frames), sort: "score" });
    for (let round = 0; round < 20; round += 1) {
      shootStore.setState({ filters: new Set(round % 2 ? ["keep", "maybe"] : []) });
      // Repeated ids, and now and then one the list does not hold.
      const wanted = Array.from(
        { length: Math.floor(next() * 20) },
        () => `f${Math.floor(next() * (round % 5 ? 60 : 70))}`,
      );
      const expected = (set: ReadonlySet<string>) =>
        state()
          .visible()
          .filter((f) => set.has(f.id));
      expect(selectedVisible(state(), wanted)).toEqual(expected(new Set(wanted)));
      state().selectIds(wanted);
      expect(selectedVisible(state())).toEqual(expected(state().sel));
    }
  });
});
