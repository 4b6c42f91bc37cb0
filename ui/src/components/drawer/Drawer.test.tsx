import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../i18n";
import type { Frame } from "../../lib/api";
import { shootStore } from "../../store/shootStore";
import { deferred, type FakeBridge, fails, framesFields, makeFrame, newFakeBridge, settle } from "../../store/testing";
import { Drawer } from "./Drawer";
import { mount, type Mounted } from "../testing";
import { fakeCanvas } from "./fakeCanvas";

vi.mock("../../lib/bridge", async () => (await import("../../store/testing")).fakeBridgeModule);

let bridge: FakeBridge;
let view: Mounted;
const state = () => shootStore.getState();
const $ = (testId: string) => view.find(testId);
const count = (key: string) => $(`filter-${key}-count`)?.textContent;
const press = (testId: string) => view.click(testId);
const render = (element: Parameters<Mounted["render"]>[0]) => view.render(element);

beforeEach(() => {
  bridge = newFakeBridge();
  bridge.answer("histogram", () => new Promise(() => undefined));
  bridge.answer("counts", { keep: 0, maybe: 0, reject: 0, canUndo: true, canRedo: false });
  fakeCanvas();
  view = mount();
});
afterEach(() => {
  view.unmount();
  vi.restoreAllMocks();
});

describe("counts", () => {
  // Two analysed frames, one still being analysed (a placeholder: maybe, no people), and a
  // duplicate pair of which the filter hides one.
  const frames: Frame[] = [
    makeFrame({ id: "a", verdict: "keep", hasPeople: true, reasons: ["motionBlur", "motionBlur"], label: 2 }),
    makeFrame({ id: "b", verdict: "reject", reasons: ["motionBlur", "overexposed"], notPhotograph: true, label: 2 }),
    makeFrame({ id: "c", analyzing: true }),
  ];

  it("counts every frame record, placeholders included, whatever the filters show", () => {
    shootStore.setState({ ...framesFields(frames), dupIds: new Set(["a", "b"]), filters: new Set(["keep"]) });
    render(<Drawer />);
    expect(
      Object.fromEntries(
        [
          "keep",
          "maybe",
          "reject",
          "notPhoto",
          "dup",
          "motionBlur",
          "overexposed",
          "defocus",
          "people",
          "noPeople",
        ].map((key) => [key, count(key)]),
      ),
    ).toEqual({
      keep: "1",
      maybe: "1",
      reject: "1",
      notPhoto: "1",
      dup: "2",
      motionBlur: "2",
      overexposed: "1",
      defocus: "0",
      people: "1",
      noPeople: "2",
    });
    expect($("label-filter-2")!.title).toBe("Yellow · frames: 2");
    expect($("filter-keep")!.getAttribute("aria-pressed")).toBe("true");
    expect(view.host.textContent).toContain("Screenshots, scans");
  });

  it("recounts when frames change and toggles a filter from its row", async () => {
    shootStore.setState(framesFields(frames));
    render(<Drawer />);
    act(() => shootStore.setState(framesFields([...frames, makeFrame({ id: "d", verdict: "keep" })])));
    expect(count("keep")).toBe("2");
    await press("filter-motionBlur");
    expect([...state().filters]).toEqual(["motionBlur"]);
    await press("filter-motionBlur");
    expect(state().filters.size).toBe(0);
  });
});

describe("stars and labels", () => {
  it.each<[string, number, string, number]>([
    ["star 3 sets 3", 0, "min-stars-3", 3],
    ["star 3 again clears", 3, "min-stars-3", 0],
    ["a lower star lowers", 4, "min-stars-2", 2],
    ["Any clears", 2, "min-stars-any", 0],
  ])("%s", async (_, before, button, after) => {
    shootStore.setState({ ...framesFields([makeFrame({ id: "a" })]), minStars: before });
    render(<Drawer />);
    await press(button);
    expect(state().minStars).toBe(after);
    const pressed = [1, 2, 3, 4, 5].map((n) => $(`min-stars-${n}`)!.getAttribute("aria-pressed"));
    expect(pressed).toEqual([1, 2, 3, 4, 5].map((n) => String(n <= after)));
    expect(($("min-stars-any") as HTMLButtonElement).disabled).toBe(after === 0);
  });

  it("toggles a colour label", async () => {
    render(<Drawer />);
    await press("label-filter-4");
    expect([...state().labels]).toEqual([4]);
    expect($("label-filter-4")!.getAttribute("aria-pressed")).toBe("true");
    expect($("label-filter-4")!.getAttribute("aria-label")).toBe("Blue");
  });
});

describe("sections of the current frame", () => {
  const exif = {
    camera: "Zeta Z9",
    lens: null,
    dateTaken: "2024-05-01T12:34:56T",
    iso: 400,
    fNumber: 2.8,
    exposureTime: "1/250",
  };
  const face = {
    x: 0,
    y: 0,
    w: 1,
    h: 1,
    eyesClosed: null,
    eyesLookClosed: false,
    smiling: null,
    eyeFocus: 7,
    crop: null,
    cropPath: null,
  };

  it.each<[string, Partial<Frame> | null, string[]]>([
    ["no current frame", null, []],
    ["a frame without faces or exif", {}, ["drawer-histogram"]],
    ["a frame with both", { exif, faces: [face, face] }, ["drawer-histogram", "drawer-faces", "drawer-shot"]],
  ])("%s", (_, frame, present) => {
    shootStore.setState(framesFields(frame ? [makeFrame({ id: "a", width: 6000, height: 4000, ...frame })] : []));
    render(<Drawer />);
    const sections = ["drawer-histogram", "drawer-faces", "drawer-shot"].filter((id) => $(id) !== null);
    expect(sections).toEqual(present);
    expect($("drawer-bins") && $("drawer-rating") && $("drawer-found")).not.toBeNull();
  });

  it("lists the shot and sizes the face grid", () => {
    shootStore.setState(framesFields([makeFrame({ id: "a", width: 6000, height: 4000, exif, faces: [face, face] })]));
    render(<Drawer />);
    const lines = [...$("drawer-shot")!.querySelectorAll("div > div")].map((line) => line.textContent);
    expect(lines).toEqual(["a", "Zeta Z9", "1/250 · f/2.8 · ISO 400", "2024-05-01 12:34:56T", "6000 × 4000"]);
    expect($("drawer-faces")!.querySelector("h2")!.textContent).toBe("Faces in frame · 2");
    const slider = $("face-size") as HTMLInputElement;
    expect(slider.value).toBe("1");
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(slider, "3");
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    });
    const grid = $("drawer-faces")!.querySelector<HTMLElement>(".grid")!;
    expect(grid.style.gridTemplateColumns).toBe("repeat(1, minmax(0, 1fr))");
  });
});

describe("the filter action box", () => {
  const frames = ["a", "b", "c"].map((id, i) => makeFrame({ id, verdict: i < 2 ? "reject" : "keep", score: 90 - i }));

  beforeEach(() => {
    shootStore.setState({ ...framesFields(frames), filters: new Set(["reject"]) });
  });

  it("is absent without a filter, and its button is disabled when the filter shows nothing", () => {
    shootStore.setState({ filters: new Set() });
    render(<Drawer />);
    expect($("filter-actions")).toBeNull();
    act(() => shootStore.setState({ filters: new Set(["maybe"]) }));
    expect($("filter-preview")!.textContent).toContain("0 frames under the filter");
    expect(($("all-to-reject") as HTMLButtonElement).disabled).toBe(true);
    act(() => shootStore.setState({ filters: new Set(), minStars: 1 }));
    expect($("filter-actions")).not.toBeNull();
  });

  it("moves on the second press only, then offers the restore of what _Rejected holds", async () => {
    bridge.answer("move_to_rejected", { moved: 2, movedPaths: ["/shoot/a", "/shoot/b"], failed: [] });
    bridge.answer("restore_rejected", { moved: 2, movedPaths: [], failed: [] });
    bridge.answer("rejected_stats", { count: 2, bytes: 20 }, { count: 0, bytes: 0 });
    render(<Drawer />);
    expect($("filter-preview")!.textContent).toBe(
      "2 frames under the filter. The files will move to _Rejected - nothing is deleted, one button brings them all back.",
    );
    expect($("restore-all")).toBeNull();
    await press("all-to-reject");
    expect([$("all-to-reject")!.textContent, bridge.commands("move_to_rejected").length]).toEqual(["Sure? 2 pcs.", 0]);
    await press("all-to-reject");
    await act(settle);
    expect(bridge.commands("move_to_rejected")[0].args).toEqual({ paths: ["/shoot/a", "/shoot/b"] });
    expect($("filter-message")!.textContent).toBe("Moved to _Rejected: 2.");
    expect($("all-to-reject")!.dataset.armed).toBe("false");
    expect($("restore-all")!.textContent).toBe("Restore everything from _Rejected (2)");
    // The restore reloads the folder, which clears the filters; the restore's result stays, the button goes.
    shootStore.setState({ root: "/shoot" });
    bridge.answer("open_folder", { root: "/shoot", recovered: [], keep: 0, maybe: 0, reject: 0 });
    await press("restore-all");
    await act(settle);
    expect([bridge.commands("open_folder").length, $("filter-actions")]).toEqual([1, null]);
    expect($("restore-message")!.textContent).toBe("Restored to their places: 2.");
    expect($("restore-all")).toBeNull();
  });

  it("shows the working mark while the move runs", async () => {
    const answer = deferred<unknown>();
    bridge.answer("move_to_rejected", answer.promise);
    render(<Drawer />);
    await press("all-to-reject");
    await press("all-to-reject");
    expect([$("all-to-reject")!.textContent, ($("all-to-reject") as HTMLButtonElement).disabled]).toEqual(["…", true]);
    await act(async () => {
      answer.resolve({ moved: 0, movedPaths: [], failed: [] });
      await settle();
    });
    expect($("all-to-reject")!.textContent).toBe("All to Reject");
  });

  it("disarms when the filter changes", async () => {
    render(<Drawer />);
    await press("all-to-reject");
    act(() => state().toggleFilter("keep"));
    expect($("all-to-reject")!.textContent).toBe("All to Reject");
  });

  it.each<[string, Partial<ReturnType<typeof state>>, unknown, string]>([
    [
      "of bracket frames only sends nothing",
      { protectedIds: new Set(["a", "b"]) },
      null,
      "Moved to _Rejected: 0. HDR series untouched: 2.",
    ],
    [
      "that partly fails names the first failure",
      { protectedIds: new Set(["b"]) },
      { moved: 0, movedPaths: [], failed: ["/shoot/a: занят", "/x: y"] },
      "Moved: 0. Failed: 2 - /shoot/a: занят HDR series untouched: 1.",
    ],
    ["that fails reports the error", {}, fails("папка не открыта"), "Did not work out: папка не открыта"],
  ])("a move %s", async (_, fields, answer, message) => {
    shootStore.setState(fields);
    if (answer !== null) bridge.answer("move_to_rejected", answer);
    bridge.answer("rejected_stats", { count: 0, bytes: 0 });
    render(<Drawer />);
    await press("all-to-reject");
    await press("all-to-reject");
    await act(settle);
    expect(bridge.commands("move_to_rejected")).toHaveLength(answer === null ? 0 : 1);
    expect($("filter-message")!.textContent).toBe(message);
    expect($("restore-all")).toBeNull();
  });
});

describe("the restore button", () => {
  it("is offered without a filter while _Rejected holds files, and stays when the restore fails", async () => {
    bridge.answer("restore_rejected", fails("нет доступа"));
    shootStore.setState({ ...framesFields([makeFrame({ id: "a" })]), rejected: { count: 4, bytes: 40 } });
    render(<Drawer />);
    expect($("filter-actions")).toBeNull();
    expect($("drawer-bins")!.contains($("restore-all"))).toBe(true);
    await press("restore-all");
    await act(settle);
    expect($("restore-message")!.textContent).toBe("Could not restore: нет доступа");
    expect($("restore-all")!.textContent).toBe("Restore everything from _Rejected (4)");
    act(() => shootStore.setState({ rejected: { count: 0, bytes: 0 } }));
    expect($("restore-all")).toBeNull();
  });

  it("offers the files no record accounts for apart, and brings back only those when asked", async () => {
    bridge.answer("restore_unrecorded", { moved: 0, movedPaths: [], failed: ["/shoot/_Rejected/a.jpg: taken"] });
    bridge.answer("counts", { keep: 0, maybe: 0, reject: 0, canUndo: false, canRedo: false });
    bridge.answer("rejected_stats", { count: 0, bytes: 0, unrecorded: 1, unrecordedBytes: 5 });
    shootStore.setState({ rejected: { count: 0, bytes: 0, unrecorded: 1, unrecordedBytes: 5 } });
    render(<Drawer />);
    expect($("restore-all")).toBeNull();
    expect($("restore-unrecorded")!.textContent).toBe("Bring back the files in _Rejected that no record lists (1)");
    await press("restore-unrecorded");
    await act(settle);
    expect(bridge.commands().map((call) => call.cmd)).toEqual(["restore_unrecorded", "counts", "rejected_stats"]);
    expect($("restore-message")!.textContent).toBe("Moved: 0. Failed: 1 - /shoot/_Rejected/a.jpg: taken");
    expect($("restore-unrecorded")).not.toBeNull();
  });
});
