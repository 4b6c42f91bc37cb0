import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, newFakeBridge, settle, type FakeBridge } from "./testing";
import type { Notice } from "./types";
import { shootStore } from "./shootStore";

vi.mock("../lib/bridge", async () => (await import("./testing")).fakeBridgeModule);

let bridge: FakeBridge;
const state = () => shootStore.getState();
const memory = () => {
  const { finishBusy, finishArmed, finishMessage, finishFailures } = state();
  return { finishBusy, finishArmed, finishMessage, finishFailures };
};

beforeEach(() => {
  bridge = newFakeBridge();
  bridge.answer("rejected_stats", { count: 1, bytes: 5 });
  shootStore.setState({ root: "/shoot" });
});
afterEach(() => vi.restoreAllMocks());

describe("pressFinish", () => {
  it("arms on the first press, runs on the second, and reads _Rejected again when done", async () => {
    const work = deferred<{ message: Notice; failed: readonly string[] }>();
    const run = vi.fn(() => work.promise);
    shootStore.setState({ finishMessage: { key: "old" }, finishFailures: ["old"] });
    state().pressFinish("copy", run);
    expect(run).not.toHaveBeenCalled();
    expect(memory()).toEqual({ finishBusy: null, finishArmed: "copy", finishMessage: null, finishFailures: [] });
    state().pressFinish("copy", run);
    expect(run).toHaveBeenCalledOnce();
    expect(memory()).toEqual({ finishBusy: "copy", finishArmed: null, finishMessage: null, finishFailures: [] });
    work.resolve({ message: { key: "done" }, failed: ["a: busy"] });
    await settle();
    expect(memory()).toEqual({
      finishBusy: null,
      finishArmed: null,
      finishMessage: { key: "done" },
      finishFailures: ["a: busy"],
    });
    expect(state().rejected).toEqual({ count: 1, bytes: 5 });
  });

  it("a press on another action moves the arming; a failed run leaves its error as the one failure", async () => {
    state().pressFinish("copy", vi.fn());
    state().pressFinish("xmp", vi.fn());
    expect(state().finishArmed).toBe("xmp");
    state().pressFinish("xmp", () => Promise.reject("нет сессии"));
    await settle();
    expect(memory()).toEqual({
      finishBusy: null,
      finishArmed: null,
      finishMessage: null,
      finishFailures: ["нет сессии"],
    });
  });
});

describe("summaryOpened", () => {
  it("keeps what the summary remembers of the same folder and forgets that of another", () => {
    state().summaryOpened();
    shootStore.setState({
      finishArmed: "reject",
      finishMessage: { key: "moved" },
      finishProgress: { done: 1, total: 2 },
    });
    state().summaryOpened();
    expect(state().finishMessage).toEqual({ key: "moved" });
    shootStore.setState({ root: "/other" });
    state().summaryOpened();
    expect([state().finishFolder, state().finishArmed, state().finishMessage, state().finishProgress]).toEqual([
      "/other",
      null,
      null,
      null,
    ]);
  });
});
