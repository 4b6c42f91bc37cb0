import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, newFakeBridge, type FakeBridge, fails, framesFields, makeFrame, settle } from "./testing";
import type { SeriesDto } from "../lib/api";
import { runtime } from "./runtime";
import { shootStore } from "./shootStore";
import { seriesRefreshScheduler } from "./useSeriesRefresh";

// Commands and events go through a fake of the shell bridge with scripted answers.
vi.mock("../lib/bridge", async () => (await import("./testing")).fakeBridgeModule);

let bridge: FakeBridge;
const state = () => shootStore.getState();
const group = (ids: string[], isProtected = false): SeriesDto => ({
  ids,
  protected: isProtected,
  candidates: [],
  demoted: [],
});
const verdicts = () => Object.fromEntries(state().frames.map((frame) => [frame.id, frame.verdict]));

const frames = [
  makeFrame({ id: "a", score: 60, aiVerdict: "keep", verdict: "keep", takenMs: 1, phash: "ff" }),
  makeFrame({ id: "b", score: 55, aiVerdict: "keep", verdict: "keep" }),
  makeFrame({ id: "c", score: 50, aiVerdict: "keep", verdict: "keep" }),
  makeFrame({ id: "d", score: 45, aiVerdict: "reject", verdict: "reject" }),
  makeFrame({ id: "e", score: 40, aiVerdict: "reject", verdict: "reject" }),
  makeFrame({ id: "doc", notPhotograph: true }),
  makeFrame({ id: "wait", analyzing: true }),
];

beforeEach(() => {
  bridge = newFakeBridge();
  shootStore.setState(framesFields(frames));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("refreshSeries", () => {
  it("sends analysed photographs and applies groups, protection and series defaults", async () => {
    bridge.answer("group_series", [group(["c", "a", "b"]), group(["d", "e"], true)]);
    shootStore.setState({ activeKey: "b" });
    await state().refreshSeries();
    expect(bridge.commands("group_series")[0].args).toEqual({
      frames: ["a", "b", "c", "d", "e"].map((id) => ({
        id,
        takenMs: id === "a" ? 1 : null,
        exposureBiasEv: null,
        phash: id === "a" ? "ff" : "",
      })),
      gapMs: 10000,
      maxDist: 90,
    });
    expect([...state().dupIds]).toEqual(["c", "a", "b"]);
    expect([...state().protectedIds]).toEqual(["d", "e"]);
    expect(state().activeKey).toBeNull();
    expect(verdicts()).toMatchObject({ a: "keep", b: "keep", c: "maybe", d: "reject", e: "reject" });
  });

  it("keeps the groups and their id sets in place when a refresh answers the same groups", async () => {
    bridge.answer("group_series", () => [group(["c", "a", "b"]), group(["d", "e"], true)]);
    await state().refreshSeries();
    const { series, dupIds, protectedIds } = state();
    await state().refreshSeries();
    expect([state().series, state().dupIds, state().protectedIds]).toEqual([series, dupIds, protectedIds]);
    expect(state().series).toBe(series);
    expect(state().dupIds).toBe(dupIds);
    bridge.answer("group_series", () => [group(["c", "a"]), group(["b"]), group(["d", "e"], true)]);
    await state().refreshSeries();
    expect([...state().dupIds]).toEqual(["c", "a"]);
    expect(state().protectedIds).not.toBe(protectedIds);
  });

  it("keeps the frame list's identity when the defaults change nothing", async () => {
    bridge.answer("group_series", [group(["a"]), group(["b"])]);
    const before = state().frames;
    await state().refreshSeries();
    expect(state().frames).toBe(before);
  });

  it("applies only the newest answer, and none after a new open", async () => {
    const older = deferred<SeriesDto[]>();
    const newer = deferred<SeriesDto[]>();
    bridge.answer("group_series", older.promise, newer.promise);
    const first = state().refreshSeries();
    state().setSim(40);
    const second = state().refreshSeries();
    expect(bridge.commands("group_series")[1].args.maxDist).toBe(40);
    newer.resolve([group(["a", "b"])]);
    await second;
    older.resolve([group(["a", "b", "c"])]);
    await first;
    expect(state().series).toEqual([group(["a", "b"])]);

    const late = deferred<SeriesDto[]>();
    bridge.answer("group_series", late.promise);
    const third = state().refreshSeries();
    runtime.openGeneration += 1;
    late.resolve([group(["d", "e"], true)]);
    await third;
    expect(state().protectedIds.size).toBe(0);
  });

  it("changes nothing when group_series fails", async () => {
    bridge.answer("group_series", fails("no session"));
    shootStore.setState({ dupIds: new Set(["a"]) });
    const before = state();
    await expect(state().refreshSeries()).rejects.toBe("no session");
    expect(state().frames).toBe(before.frames);
    expect(state().dupIds).toBe(before.dupIds);
  });

  it("empties the results without a request when no frame is eligible", async () => {
    shootStore.setState({
      ...framesFields([frames[5], frames[6]]),
      dupIds: new Set(["x"]),
      series: [group(["x", "y"])],
    });
    await state().refreshSeries();
    expect([state().series, state().dupIds.size, runtime.seriesRequestSeq]).toEqual([[], 0, 0]);
    expect(bridge.commands()).toEqual([]);
  });
});

describe("applySeries", () => {
  it.each([
    ["opens the next stack of two or more", "a", "d"],
    ["closes the last one and opens nothing", "d", null],
  ])("%s", (_, open, next) => {
    shootStore.setState({ series: [group(["a", "b"]), group(["c"]), group(["d", "e"])], activeKey: open });
    state().applySeries();
    expect(state().activeKey).toBe(next);
  });
});

describe("series refresh timing", () => {
  it("refreshes at once, then every two seconds while frames stream, then 300 ms after the last change", async () => {
    vi.useFakeTimers();
    const started: number[] = [];
    const scheduler = seriesRefreshScheduler(async () => {
      started.push(Date.now());
    });
    const t0 = Date.now();
    for (let at = 0; at <= 3000; at += 80) {
      scheduler.changed(false);
      vi.advanceTimersByTime(80);
    }
    vi.advanceTimersByTime(1000);
    expect(started.map((time) => time - t0)).toEqual([0, 2080, 2960 + 300]);
    scheduler.changed(true);
    vi.advanceTimersByTime(5000);
    expect(started).toHaveLength(3);
  });

  it("logs a refresh that fails", async () => {
    vi.useFakeTimers();
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    seriesRefreshScheduler(() => Promise.reject("no session")).changed(false);
    vi.advanceTimersByTime(0);
    await settle();
    expect(log).toHaveBeenCalledWith(expect.stringContaining("no session"));
  });
});
