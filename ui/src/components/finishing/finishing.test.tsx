import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../i18n";
import type { RecycleBlocker } from "../../lib/api";
import { deferred, fails, newFakeBridge, type FakeBridge, framesFields, makeFrame } from "../../store/testing";
import { shootStore } from "../../store/shootStore";
import { draw, flush, type Mounted } from "../testing";
import { blockMessage, formatSize } from "./format";
import { RecycleDialog } from "./RecycleDialog";
import { SummaryDialog } from "./SummaryDialog";

vi.mock("../../lib/bridge", async () => (await import("../../store/testing")).fakeBridgeModule);

const MB = 1_048_576;
let bridge: FakeBridge;
let view: Mounted | null = null;
const state = () => shootStore.getState();
const analyzing = { phase: "analyzing", done: 1, total: 4, etaMs: null, aiReady: true, aiNote: null };

beforeEach(() => {
  bridge = newFakeBridge();
  bridge
    .answer("counts", { keep: 0, maybe: 0, reject: 0, canUndo: true, canRedo: false })
    .answer("rejected_stats", { count: 0, bytes: 0 })
    .answer("group_series", []);
  shootStore.setState({ root: "/shoot" });
});
afterEach(() => {
  view?.unmount();
  view = null;
  vi.restoreAllMocks();
});

describe("formatSize and blockMessage", () => {
  it.each<[number, string]>([
    [0, "0 MB"],
    [-5, "0 MB"],
    [1, "0.0 MB"],
    [3.4 * MB, "3.4 MB"],
    [9.97 * MB, "10.0 MB"],
    [512 * MB, "512 MB"],
    [1023.7 * MB, "1024 MB"],
    [1024 * MB, "1.0 GB"],
    [1.5 * 1024 * MB, "1.5 GB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it("words every blocker, sizes included", () => {
    const blockers: RecycleBlocker[] = [
      { kind: "noRecycleBinOnVolume" },
      { kind: "deletesBypassBin" },
      { kind: "budgetUnknown" },
      { kind: "readOnlyVolume" },
    ];
    for (const blocker of blockers) expect(blockMessage(blocker)).not.toMatch(/recycle\.|Windows/);
    expect(blockMessage({ kind: "tooBig", needBytes: 2048 * MB, freeBytes: 5 * MB })).toMatch(
      /needs 2\.0 GB.*only 5\.0 MB/,
    );
  });
});

describe("SummaryDialog", () => {
  const frames = [
    makeFrame({ id: "k", verdict: "keep", aiVerdict: "keep", stars: 4, sizeBytes: 2 * MB, score: 90 }),
    makeFrame({ id: "m1", verdict: "maybe", human: true, score: 80 }),
    makeFrame({ id: "m2", verdict: "maybe", score: 70, label: 3 }),
    makeFrame({ id: "r", verdict: "reject", aiVerdict: "reject", score: 10 }),
  ];
  // The series refresh on opening puts "m1" in a series with "k": a duplicate, shown yellow.
  const pair = { ids: ["k", "m1"], protected: false, candidates: [], demoted: [] };
  const open = async () => {
    bridge.answer("group_series", [pair]);
    shootStore.setState({ ...framesFields(frames), summary: true });
    view = await draw(<SummaryDialog />);
    await flush();
  };
  const title = (id: string) => view!.get(id).querySelector("span.font-semibold")!.textContent;

  it("disables the file actions while the scan runs, but not the stacks", async () => {
    shootStore.setState({ progress: analyzing });
    await open();
    const disabled = ["copy", "xmp", "reject", "stacks"].map(
      (id) => (view!.get(`summary-${id}`) as HTMLButtonElement).disabled,
    );
    expect(disabled).toEqual([true, true, true, false]);
    expect(view!.find("summary-scan-warn")).not.toBeNull();
    await view!.click("summary-stacks");
    expect([state().stacks, state().summary]).toEqual([true, false]);
  });

  it("arms on a first press, moves the arming to another button, and runs on the second press", async () => {
    bridge.answer("copy_to_selected", { dir: "/shoot/_Selected", copied: 1, existed: 0, bytes: 2 * MB, failed: [] });
    await open();
    await view!.click("summary-copy");
    expect(title("summary-copy")).toMatch(/^Press again: Copy Keep/);
    await view!.click("summary-xmp");
    expect(title("summary-copy")).toMatch(/^Copy Keep/);
    expect(title("summary-xmp")).toMatch(/^Press again: Write labels/);
    await view!.click("summary-copy");
    await view!.click("summary-copy");
    await flush();
    expect(bridge.commands("copy_to_selected").map((call) => call.args)).toEqual([{ paths: ["/shoot/k"] }]);
    expect(view!.text("summary-result")).toBe(
      "Copied 1 frame (2.0 MB) to /shoot/_Selected. The original is untouched.",
    );
    expect(state().finishBusy).toBeNull();
    expect(bridge.commands("rejected_stats")).toHaveLength(2);
  });

  it("writes one sidecar item per visible frame: null stars, the colour of its series or lack of one", async () => {
    bridge.answer("write_xmp", { created: 3, merged: 1, failed: ["/shoot/r: нет доступа"] });
    await open();
    await view!.click("summary-xmp");
    await view!.click("summary-xmp");
    await flush();
    expect(bridge.commands("write_xmp")[0].args.items).toEqual([
      { path: "/shoot/k", stars: 4, label: "Green" },
      { path: "/shoot/m1", stars: null, label: "Yellow" },
      { path: "/shoot/m2", stars: null, label: "Green" },
      { path: "/shoot/r", stars: null, label: "Red" },
    ]);
    expect(view!.text("summary-failures")).toContain("Failed: 1/shoot/r: нет доступа");
  });

  it("lists the error of a failed call as its one failure line, and a lone maybe frame goes blue", async () => {
    bridge.answer("write_xmp", fails("папка не открыта"));
    await open();
    bridge.answer("group_series", []);
    await act(async () => state().refreshSeries());
    await view!.click("summary-xmp");
    await view!.click("summary-xmp");
    await flush();
    expect(bridge.commands("write_xmp")[0].args.items).toContainEqual({
      path: "/shoot/m1",
      stars: null,
      label: "Blue",
    });
    expect(view!.text("summary-failures")).toBe("Failed: 1папка не открыта");
  });

  it("shows progress of a run over several items and drops the listener on closing", async () => {
    const copying = deferred<unknown>();
    bridge.answer("copy_to_selected", copying.promise);
    await open();
    expect(bridge.listenerCount()).toBe(1);
    await view!.click("summary-copy");
    await view!.click("summary-copy");
    await act(async () => bridge.emit("finish-progress", { done: 1, total: 3 }));
    expect(view!.text("summary-progress")).toBe("1 / 3");
    await act(async () => copying.resolve({ dir: "/shoot/_Selected", copied: 1, existed: 2, bytes: 0, failed: [] }));
    await flush();
    expect(view!.find("summary-progress")).toBeNull();
    expect(view!.text("summary-result")).toContain("· already there: 2");
    await act(async () => state().setSummary(false));
    expect(bridge.listenerCount()).toBe(0);
  });

  it("keeps the result for the next opening, also when the view was taken off the page", async () => {
    bridge.answer("write_xmp", { created: 4, merged: 0, failed: [] });
    await open();
    await view!.click("summary-xmp");
    await view!.click("summary-xmp");
    await flush();
    await view!.click("summary-copy");
    view!.unmount();
    view = await draw(<SummaryDialog />);
    await flush();
    expect(view.find("summary-result")).toBeNull();
    expect(view.get("summary-copy").dataset.armed).toBe("true");
    await view.click("summary-xmp");
    await view.click("summary-xmp");
    await flush();
    view.unmount();
    view = await draw(<SummaryDialog />);
    expect(view.text("summary-result")).toMatch(/^Sidecars: 4 created, 0 merged\./);
    await act(async () => shootStore.setState({ root: "/other" }));
    view.unmount();
    view = await draw(<SummaryDialog />);
    expect(view.find("summary-result")).toBeNull();
  });

  it("drops the progress listener whose registration completes after the dialog closed", async () => {
    const gate = deferred<void>();
    bridge.listenGate = () => gate.promise;
    await open();
    await act(async () => state().setSummary(false));
    await act(async () => gate.resolve());
    await flush();
    expect(bridge.listenerCount()).toBe(0);
    expect(bridge.unlistened).toHaveLength(1);
  });

  it("moves the visible rejects, leaving bracket frames out, and says how many stayed", async () => {
    bridge.answer("move_to_rejected", { moved: 1, movedPaths: ["/shoot/r"], failed: [] });
    const two = [...frames, makeFrame({ id: "h", verdict: "reject", aiVerdict: "reject", score: 5 })];
    bridge.answer("group_series", [{ ids: ["h"], protected: true, candidates: [], demoted: [] }]);
    shootStore.setState({ ...framesFields(two), summary: true });
    view = await draw(<SummaryDialog />);
    await flush();
    await view.click("summary-reject");
    await view.click("summary-reject");
    await flush();
    expect(bridge.commands("move_to_rejected")[0].args).toEqual({ paths: ["/shoot/r"] });
    expect(view.text("summary-result")).toContain("Moved to _Rejected: 1.");
    expect(view.text("summary-result")).toContain("HDR series frames untouched: 1");
  });

  it("offers to restore what _Rejected holds; the restore reopens the folder and keeps its result", async () => {
    bridge.answer("move_to_rejected", { moved: 1, movedPaths: ["/shoot/r"], failed: [] });
    bridge.answer("rejected_stats", { count: 0, bytes: 0 }, { count: 1, bytes: 5 * MB });
    bridge.answer("restore_rejected", { moved: 1, movedPaths: ["/shoot/r"], failed: [] });
    bridge.answer("open_folder", { root: "/shoot", recovered: [], keep: 0, maybe: 0, reject: 1 });
    await open();
    expect(view!.find("summary-restore")).toBeNull();
    await view!.click("summary-reject");
    await view!.click("summary-reject");
    await flush();
    expect(view!.text("summary-rejected")).toContain("_Rejected holds 1 frame · 5.0 MB. It still takes up space");
    await view!.click("summary-restore");
    await flush();
    expect(bridge.commands("restore_rejected")).toHaveLength(1);
    expect([state().summary, bridge.commands("open_folder").length]).toEqual([false, 1]);
    expect(state().finishMessage).toEqual({ key: "drawer.restored", values: { count: 1 } });
  });
});

describe("RecycleDialog", () => {
  const rejects = [
    makeFrame({ id: "a", verdict: "reject", aiVerdict: "reject", sizeBytes: 3 * MB }),
    makeFrame({ id: "b", verdict: "reject", aiVerdict: "reject", sizeBytes: 1 * MB }),
  ];
  const open = async (frames = rejects) => {
    shootStore.setState({ ...framesFields(frames), recycleAsk: true });
    view = await draw(<RecycleDialog />);
    await flush();
  };

  it("sends no check without targets and says there is nothing to send", async () => {
    await open([makeFrame({ id: "k", verdict: "keep" })]);
    expect(bridge.commands("recycle_preflight")).toHaveLength(0);
    expect(view!.find("recycle-nothing")).not.toBeNull();
    expect(view!.find("recycle-send")).toBeNull();
    expect(document.activeElement).toBe(view!.get("recycle-cancel"));
  });

  it("checks again when the targets change and drops the older answer", async () => {
    const first = deferred<RecycleBlocker | null>();
    const second = deferred<RecycleBlocker | null>();
    bridge.answer("recycle_preflight", first.promise, second.promise);
    await open();
    expect(view!.find("recycle-checking")).not.toBeNull();
    const third = makeFrame({ id: "c", verdict: "reject", aiVerdict: "reject" });
    await act(async () => shootStore.setState(framesFields([...rejects, third])));
    expect(bridge.commands("recycle_preflight").map((call) => (call.args.paths as string[]).length)).toEqual([2, 3]);
    await act(async () => second.resolve(null));
    await act(async () => first.resolve({ kind: "budgetUnknown" }));
    await flush();
    expect(view!.find("recycle-blocked")).toBeNull();
    expect(view!.text("recycle-send")).toBe("Send 3 to the Trash");
  });

  it("offers no send button while the scan runs, though it checks", async () => {
    bridge.answer("recycle_preflight", null);
    shootStore.setState({ progress: analyzing });
    await open();
    expect(bridge.commands("recycle_preflight")).toHaveLength(1);
    expect(view!.find("recycle-scan-warn")).not.toBeNull();
    expect(view!.find("recycle-send")).toBeNull();
  });

  it("shows a blocker that the back end reports at sending time in place of the done message", async () => {
    const blocked: RecycleBlocker = { kind: "tooBig", needBytes: 4 * MB, freeBytes: MB };
    bridge.answer("recycle_preflight", null).answer("recycle", {
      recycled: 0,
      recycledPaths: [],
      destroyed: [],
      failed: [],
      blocked,
    });
    await open();
    expect(view!.text("recycle-count")).toBe("2 frames · 4.0 MB → Trash");
    await view!.click("recycle-send");
    await flush();
    expect(bridge.commands("recycle")[0].args).toEqual({ paths: ["/shoot/a", "/shoot/b"] });
    expect(view!.text("recycle-blocked")).toBe(blockMessage(blocked));
    expect(view!.find("recycle-done")).toBeNull();
    expect(view!.text("recycle-cancel")).toBe("Close");
    expect(state().frames).toHaveLength(2);
  });

  it("reports what went, what was destroyed and what failed", async () => {
    bridge.answer("recycle_preflight", null).answer("recycle", {
      recycled: 1,
      recycledPaths: ["/shoot/a"],
      destroyed: ["/shoot/b"],
      failed: ["/x: кадр не из этой съёмки — пропущен"],
      blocked: null,
    });
    await open();
    await view!.click("recycle-send");
    await flush();
    expect(view!.text("recycle-done")).toContain("Sent to the Trash: 1.");
    expect(view!.text("recycle-destroyed")).toContain("/shoot/b");
    expect(view!.text("recycle-failed")).toContain("Did not go: 1");
    expect(state().frames).toHaveLength(0);
    expect(bridge.commands("recycle_preflight")).toHaveLength(1);
  });

  it("shows a failed check and offers no send button", async () => {
    bridge.answer("recycle_preflight", fails("gio: нет ответа"));
    await open();
    expect(view!.text("recycle-error")).toBe(
      "Could not check the Trash: gio: нет ответа. Nothing was deleted - an unknown answer is not a yes.",
    );
    expect(view!.find("recycle-send")).toBeNull();
  });
});
