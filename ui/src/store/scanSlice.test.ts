import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, newFakeBridge, type FakeBridge, fails, makeFrame, random, settle } from "./testing";
import type { Frame, OpenFolderResult } from "../lib/api";
import { filterAndSort } from "../lib/visibleList";
import { mergeFrames } from "./scanSlice";
import { runtime } from "./runtime";
import { shootStore } from "./shootStore";

// Commands and events go through a fake of the shell bridge with scripted answers.
vi.mock("../lib/bridge", async () => (await import("./testing")).fakeBridgeModule);

const opened: OpenFolderResult = { root: "/shoot", recovered: [], keep: 2, maybe: 3, reject: 1 };
let bridge: FakeBridge;
const state = () => shootStore.getState();
const ids = () => state().frames.map((frame) => frame.id);
const progress = (phase: string) => ({ phase, done: 1, total: 2, etaMs: null, aiReady: true, aiNote: null });

beforeEach(() => {
  vi.useFakeTimers();
  bridge = newFakeBridge();
  bridge
    .answer("open_folder", opened)
    .answer("counts", { keep: 1, maybe: 1, reject: 1, canUndo: true, canRedo: false });
  bridge.answer("cancel_scan", null);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("open", () => {
  it("resets the shoot's fields, keeps the view settings, and stores the answer", async () => {
    shootStore.setState({
      frames: [makeFrame({ id: "old" })],
      filters: new Set(["keep"]),
      minStars: 2,
      labels: new Set([1]),
      sel: new Set(["old"]),
      anchor: 0,
      cursor: 3,
      lastBulk: { n: 1, what: { kind: "stars", count: 1, stars: 2 } },
      dupIds: new Set(["old"]),
      activeKey: "old",
      summary: true,
      surveyIds: ["a", "b"],
      error: "x",
      sort: "name",
      view: "loupe",
      stacks: true,
      gapMs: 5000,
      simDist: 40,
      drawer: false,
      peak: true,
    });
    await state().open("/shoot");
    expect(state()).toMatchObject({
      frames: [],
      cursor: 0,
      minStars: 0,
      anchor: null,
      lastBulk: null,
      activeKey: null,
      summary: false,
      surveyIds: null,
      error: null,
      sort: "name",
      view: "loupe",
      stacks: true,
      gapMs: 5000,
      simDist: 40,
      drawer: false,
      peak: true,
      root: "/shoot",
      counts: { keep: 2, maybe: 3, reject: 1, canUndo: false, canRedo: false },
    });
    expect([state().filters.size, state().labels.size, state().sel.size, state().dupIds.size]).toEqual([0, 0, 0, 0]);
    // What _Rejected holds is asked once the folder is open.
    expect(bridge.commands().map((call) => call.cmd)).toEqual(["open_folder", "rejected_stats"]);
    expect([...bridge.listeners.values()].map((l) => l.event)).toEqual([
      "scan-frame",
      "scan-progress",
      "scan-skipped",
      "scan-videos",
    ]);
  });

  it("keeps the recovery notes of the answer until dismissed or the next open", async () => {
    const notes = ['"a.jpg": Completed', '"b.jpg": Lost'];
    bridge.answer("open_folder", { ...opened, recovered: notes });
    await state().open("/shoot");
    expect(state().recovered).toEqual(notes);
    state().dismissRecovered();
    expect(state().recovered).toEqual([]);
    bridge.answer("open_folder", { ...opened, recovered: notes });
    await state().open("/shoot");
    bridge.answer("open_folder", opened);
    await state().open("/shoot");
    expect(state().recovered).toEqual([]);
  });

  it("shows the first frame at once, then merges a batch after 80 ms; a placeholder and its record in one batch leave one frame", async () => {
    await state().open("/shoot");
    bridge.emit("scan-frame", makeFrame({ id: "first", path: "/shoot/first", analyzing: true }));
    expect(ids()).toEqual(["first"]);
    bridge.emit("scan-frame", makeFrame({ id: "a", path: "/shoot/a", analyzing: true }));
    bridge.emit("scan-frame", makeFrame({ id: "b", path: "/shoot/b", analyzing: true }));
    bridge.emit("scan-frame", makeFrame({ id: "a", path: "/shoot/a", score: 90 }));
    vi.advanceTimersByTime(79);
    expect(ids()).toEqual(["first"]);
    vi.advanceTimersByTime(1);
    expect(ids()).toEqual(["first", "a", "b"]);
    expect(state().frames[1]).toMatchObject({ analyzing: false, score: 90 });
    expect(new Map(state().byId)).toEqual(
      new Map([
        ["first", 0],
        ["a", 1],
        ["b", 2],
      ]),
    );
  });

  it("lets the cursor follow its frame across a re-sort, and keep its index when the frame leaves", async () => {
    await state().open("/shoot");
    for (const [id, score] of [
      ["a", 60],
      ["b", 50],
      ["c", 40],
    ] as const) {
      bridge.emit("scan-frame", makeFrame({ id, path: `/shoot/${id}`, score }));
    }
    vi.advanceTimersByTime(80);
    state().setCursor(1);
    bridge.emit("scan-frame", makeFrame({ id: "b", path: "/shoot/b", score: 99 }));
    vi.advanceTimersByTime(80);
    expect(state().cursor).toBe(0);
    state().toggleFilter("keep");
    bridge.emit("scan-frame", makeFrame({ id: "k1", path: "/shoot/k1", verdict: "keep", score: 10 }));
    bridge.emit("scan-frame", makeFrame({ id: "k2", path: "/shoot/k2", verdict: "keep", score: 5 }));
    vi.advanceTimersByTime(80);
    state().setCursor(1);
    bridge.emit("scan-frame", makeFrame({ id: "k2", path: "/shoot/k2", verdict: "reject" }));
    vi.advanceTimersByTime(80);
    expect(state().cursor).toBe(1);
  });

  it('flushes at once on "done" and stores the counts', async () => {
    await state().open("/shoot");
    bridge.emit("scan-frame", makeFrame({ id: "a", path: "/shoot/a" }));
    bridge.emit("scan-progress", progress("done"));
    expect(ids()).toEqual(["a"]);
    await settle();
    expect(state().counts.canUndo).toBe(true);
    expect(state().progress?.phase).toBe("done");
  });

  it("drops frame and skipped events whose path is not under the answered root", async () => {
    const answer = deferred<OpenFolderResult>();
    bridge.answer("open_folder", answer.promise);
    const opening = state().open("/shoot");
    await settle();
    // Early events of the new scan and late ones of the stopped scan both arrive before the answer.
    bridge.emit("scan-frame", makeFrame({ id: "a", path: "/shoot/a" }));
    bridge.emit("scan-frame", makeFrame({ id: "z", path: "/elsewhere/z" }));
    bridge.emit("scan-frame", makeFrame({ id: "y", path: "/shoot-old/y" }));
    bridge.emit("scan-skipped", { path: "/elsewhere/bad.jpg", error: "x" });
    bridge.emit("scan-skipped", { path: "/shoot/bad.jpg", error: "broken" });
    vi.advanceTimersByTime(80);
    expect(ids()).toEqual([]);
    answer.resolve(opened);
    await opening;
    expect(ids()).toEqual(["a"]);
    expect(state().skipped).toEqual([{ path: "/shoot/bad.jpg", error: "broken" }]);
    bridge.emit("scan-frame", makeFrame({ id: "w", path: "/other/w" }));
    vi.advanceTimersByTime(80);
    expect(ids()).toEqual(["a"]);
  });

  it.each([
    ["a newer open", () => state().open("/second")],
    ["cancel", () => state().cancel()],
  ])("ignores the answer and events of an open overtaken by %s", async (_, overtake) => {
    const first = deferred<OpenFolderResult>();
    bridge.answer("open_folder", first.promise, { ...opened, root: "/second", keep: 7 });
    const opening = state().open("/shoot");
    await settle();
    bridge.emit("scan-frame", makeFrame({ id: "a", path: "/shoot/a" }));
    void overtake();
    await settle();
    first.resolve(opened);
    await opening;
    vi.advanceTimersByTime(80);
    expect(state().root).not.toBe("/shoot");
    expect(ids()).toEqual([]);
    expect(state().counts.keep).not.toBe(2);
  });

  it("unlistens the first open's listeners when their registration finishes stale", async () => {
    const gate = deferred<void>();
    bridge.listenGate = () => gate.promise;
    const first = state().open("/shoot");
    bridge.listenGate = null;
    await state().open("/shoot");
    gate.resolve();
    await first;
    expect(bridge.listenerCount()).toBe(4);
    expect(bridge.commands("open_folder")).toHaveLength(1);
  });

  it("drops the previous scan's listeners on the next open", async () => {
    await state().open("/shoot");
    await state().open("/shoot");
    expect(bridge.listenerCount()).toBe(4);
    expect(bridge.unlistened).toEqual([1, 2, 3, 4]);
  });

  it("stores the error text of a failed open_folder and clears progress", async () => {
    bridge.answer("open_folder", fails("папка /x: нет такого файла"));
    shootStore.setState({ root: "/before" });
    await state().open("/x");
    expect(state()).toMatchObject({ error: "папка /x: нет такого файла", progress: null, root: "/before" });
  });

  it("fails before open_folder, and logs, when a listener cannot be registered", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    bridge.listenGate = async (event) => {
      if (event === "scan-skipped") throw "no bridge";
    };
    await expect(state().open("/shoot")).rejects.toBe("no bridge");
    expect(bridge.commands("open_folder")).toHaveLength(0);
    expect(bridge.listenerCount()).toBe(0);
    expect(log).toHaveBeenCalledWith(expect.stringContaining("no bridge"));
  });
});

describe("cancel", () => {
  it("leaves a null progress null and marks a running one cancelled", async () => {
    state().cancel();
    expect(state().progress).toBeNull();
    await state().open("/shoot");
    bridge.emit("scan-progress", progress("analyzing"));
    state().cancel();
    expect(state().progress?.phase).toBe("cancelled");
    expect(bridge.commands("cancel_scan")).toHaveLength(2);
  });

  it("drops buffered records and later events of the cancelled scan", async () => {
    await state().open("/shoot");
    bridge.emit("scan-frame", makeFrame({ id: "first", path: "/shoot/first" }));
    bridge.emit("scan-frame", makeFrame({ id: "a", path: "/shoot/a" }));
    const generation = runtime.openGeneration;
    state().cancel();
    expect(runtime.openGeneration).toBe(generation + 1);
    bridge.emit("scan-frame", makeFrame({ id: "b", path: "/shoot/b" }));
    bridge.emit("scan-videos", 3);
    vi.advanceTimersByTime(200);
    expect(ids()).toEqual(["first"]);
    expect(state().videos).toBe(0);
  });
});

describe("mergeFrames", () => {
  it("equals copying the list and the map for every batch, over random batches", () => {
    const next = random(11);
    shootStore.setState({ sort: "aggregate" });
    const frames: Frame[] = [];
    const byId = new Map<string, number>();
    for (let batch = 0; batch < 60; batch += 1) {
      const records = Array.from({ length: 1 + Math.floor(next() * 6) }, () =>
        makeFrame({ id: `f${Math.floor(next() * 80)}`, score: Math.floor(next() * 100) }),
      );
      const visible = state().visible();
      const current = visible[state().cursor]?.id;
      shootStore.setState(mergeFrames(state(), records));
      for (const record of records) {
        const at = byId.get(record.id);
        if (at === undefined) byId.set(record.id, frames.push(record) - 1);
        else frames[at] = record;
      }
      expect(state().frames).toEqual(frames);
      expect(new Map(state().byId)).toEqual(byId);
      const after = filterAndSort(frames, new Set(), "aggregate");
      const followed = after.findIndex((frame) => frame.id === current);
      if (followed >= 0) expect(state().cursor).toBe(followed);
      expect(state().visible()).toEqual(after);
      if (next() < 0.3) state().setCursor(Math.floor(next() * frames.length));
    }
  });
});
