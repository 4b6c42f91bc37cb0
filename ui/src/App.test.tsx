import { act } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import App from "./App";
import { render } from "./components/testing";
import { shootStore } from "./store/shootStore";
import { deferred, framesFields, makeFrame, newFakeBridge, settle, type FakeBridge } from "./store/testing";
import type { ShootFields } from "./store/types";

vi.mock("./lib/bridge", async () => (await import("./store/testing")).fakeBridgeModule);

let bridge: FakeBridge;
beforeEach(() => {
  bridge = newFakeBridge()
    .answer("ai_status", { ready: true, note: null, runtime: "1", degraded: [] })
    .answer("startup_folder", null)
    .answer("group_series", []);
});
afterEach(() => {
  document.body.innerHTML = "";
});

const progress = (phase: string) => ({ phase, done: 1, total: 2, etaMs: null, aiReady: true, aiNote: null });
const frames = framesFields([makeFrame({ id: "a" })]);
const SCREENS = ["failed-state", "no-photos", "loading", "grid-column", "empty-state", "starting"];

describe("the work area", () => {
  // [what, store fields, the screen drawn]
  it.each<[string, Partial<ShootFields>, string]>([
    ["a failure comes first", { error: "занято", root: "/s", ...frames }, "failed-state"],
    ["a failure with no folder", { error: "занято" }, "failed-state"],
    ["a finished scan without photos", { root: "/s", progress: progress("done") }, "no-photos"],
    ["a stopped scan without photos", { root: "/s", progress: progress("cancelled") }, "no-photos"],
    ["a running scan without photos yet", { root: "/s", progress: progress("analyzing") }, "loading"],
    ["an open folder before the first event", { root: "/s" }, "loading"],
    ["frames in the grid", { root: "/s", ...frames }, "grid-column"],
    // The grid stays under the loupe, hidden.
    ["frames in the loupe", { root: "/s", ...frames, view: "loupe" }, "grid-column"],
    ["nothing open", {}, "empty-state"],
  ])("%s", async (_what, fields, screen) => {
    shootStore.setState(fields);
    const view = render(<App />);
    await act(settle);
    expect(SCREENS.filter((id) => view.find(id) !== null)).toEqual([screen]);
    expect(view.find("status-bar") !== null).toBe(fields.root !== undefined);
    view.unmount();
  });

  it("shows the back end's error text unchanged and keeps the first folder named", () => {
    shootStore.setState({ root: "/shoots/first", error: "папка занята другим окном" });
    const view = render(<App />);
    expect(view.get("failed-error").textContent).toBe("папка занята другим окном");
    expect(view.get("brand-folder").textContent).toBe("·first");
    expect(view.get("status-root").textContent).toBe("/shoots/first");
    view.unmount();
  });

  it("names the skipped files on the no-photos screen", () => {
    shootStore.setState({
      root: "/s",
      progress: progress("done"),
      skipped: [
        { path: "/s/a.cr2", error: "bad header" },
        { path: "/s/b.cr2", error: "other" },
      ],
    });
    const view = render(<App />);
    expect(view.get("no-photos").textContent).toContain("Files that could not be read: 2. First one: bad header");
    view.unmount();
  });
});

describe("the start-up folder", () => {
  it("opens the folder the back end names", async () => {
    bridge.answer("startup_folder", "/shoots/day").answer("open_folder", new Promise(() => {}));
    const view = render(<App />);
    await act(settle);
    expect(bridge.commands("open_folder").map((call) => call.args.path)).toEqual(["/shoots/day"]);
    view.unmount();
  });

  it("shows the loading line, never the empty screen, until the folder named at start is open", async () => {
    const answer = deferred<string | null>();
    const opened = deferred<unknown>();
    bridge.answer("startup_folder", answer.promise).answer("open_folder", opened.promise);
    const view = render(<App />);
    const screens = () => SCREENS.filter((id) => view.find(id) !== null);
    await act(settle);
    expect(screens()).toEqual(["starting"]);
    await act(async () => answer.resolve("/shoots/day"));
    expect(screens()).toEqual(["loading"]);
    await act(async () => opened.reject("папка занята"));
    expect(screens()).toEqual(["failed-state"]);
    view.unmount();
  });

  it("drops an answer that comes after the view is gone", async () => {
    const answer = deferred<string | null>();
    bridge.answer("startup_folder", answer.promise);
    const view = render(<App />);
    view.unmount();
    answer.resolve("/shoots/late");
    await settle();
    expect(bridge.commands("open_folder")).toEqual([]);
    expect(bridge.commands("startup_folder")).toHaveLength(1);
  });
});

describe("the grid under the loupe", () => {
  // jsdom lays nothing out: every element is given 900 x 600, four columns of tiles.
  const sides = ["clientWidth", "offsetWidth", "clientHeight", "offsetHeight"] as const;
  beforeAll(() => {
    for (const name of sides) {
      Object.defineProperty(HTMLElement.prototype, name, {
        configurable: true,
        get: () => (name.endsWith("Width") ? 900 : 600),
      });
    }
  });
  afterEach(() => vi.useRealTimers());
  afterAll(() => {
    for (const name of sides) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  });

  const withThumb = (id: string, score: number) => makeFrame({ id, score, thumb: `asset://thumb/${id}` });
  const eight = Array.from({ length: 8 }, (_, i) => withThumb(`f${i}`, 90 - i));

  it("keeps the grid's tiles and pictures while the loupe is shown, and shows them again at once", async () => {
    shootStore.setState({ root: "/s", ...framesFields(eight) });
    const view = render(<App />);
    await act(settle);
    const grid = view.get("grid");
    const pictures = () =>
      new Map(
        [...grid.querySelectorAll<HTMLElement>("[data-id]")].map((el) => [el.dataset.id!, el.querySelector("img")]),
      );
    const before = pictures();
    expect(before.size).toBe(8);
    expect(document.activeElement).toBe(grid);

    act(() => shootStore.getState().setView("loupe"));
    expect(view.find("loupe")).not.toBeNull();
    expect(view.get("grid-column").hasAttribute("data-hidden")).toBe(true);
    expect(document.activeElement).toBe(document.body);
    // A scan's batch lands at the top and the loupe moves on: the hidden grid draws none of it.
    act(() => shootStore.setState(framesFields([...eight, withThumb("n0", 99)])));
    act(() => shootStore.getState().move(1));
    expect(pictures()).toEqual(before);

    act(() => shootStore.getState().setView("grid"));
    expect(loupeShown(view)).toBe(false);
    expect(view.get("grid-column").hasAttribute("data-hidden")).toBe(false);
    expect(view.get("grid")).toBe(grid);
    const after = pictures();
    for (const [id, img] of before) expect(after.get(id), id).toBe(img);
    expect([after.size, grid.querySelector("[data-cursor]")?.getAttribute("data-id")]).toEqual([9, "f0"]);
    expect(document.activeElement).toBe(grid);
    view.unmount();
  });

  it("keeps the loupe hidden and idle under the grid, and shows the cursor's frame at fit when opened again", async () => {
    bridge.answer("preview", (args: Record<string, unknown>) => `/cache/${String(args.path).split("/").pop()}.jpg`);
    vi.useFakeTimers();
    const face = { x: 1000, y: 500, w: 200, h: 300, eyesClosed: null, eyesLookClosed: false, smiling: null };
    const faces = [{ ...face, eyeFocus: null, crop: null, cropPath: null }];
    const big = eight.map((frame) => ({ ...frame, width: 6000, height: 4000, faces: frame.id === "f3" ? faces : [] }));
    shootStore.setState({ root: "/s", ...framesFields(big) });
    const view = render(<App />);
    await act(settle);
    const wait = async (ms: number) => {
      act(() => void vi.advanceTimersByTime(ms));
      await act(settle);
    };
    const image = () => view.get("loupe-image");
    const previews = () => bridge.commands("preview").map((call) => call.args.path);
    const open = (shown: "loupe" | "grid") => act(() => shootStore.getState().setView(shown));

    open("loupe");
    const loupe = view.get("loupe");
    await wait(140);
    expect(image().dataset.kind).toBe("preview");
    await view.click("loupe-one");
    expect(view.text("loupe-zoom")).toBe("100%");

    // In the grid the cursor moves on: the hidden loupe draws nothing, asks nothing, takes no wheel.
    open("grid");
    expect(loupeShown(view)).toBe(false);
    const shownBefore = image().getAttribute("src");
    act(() => shootStore.getState().move(1));
    act(() => shootStore.setState({ progress: progress("done") }));
    act(() => shootStore.getState().move(1));
    act(() => void view.get("stack-filmstrip").dispatchEvent(new WheelEvent("wheel", { deltaY: 1, cancelable: true })));
    await wait(1000);
    expect([previews(), image().getAttribute("src"), shootStore.getState().cursor]).toEqual([
      ["/shoot/f0"],
      shownBefore,
      2,
    ]);

    // Opened again: the same loupe, on the cursor's frame, its thumbnail first, at fit.
    open("loupe");
    expect(loupeShown(view)).toBe(true);
    expect(view.get("loupe")).toBe(loupe);
    expect([image().dataset.kind, image().getAttribute("src")]).toEqual(["thumb", "asset://thumb/f2"]);
    expect([view.text("loupe-zoom"), view.get("loupe-fit").getAttribute("aria-pressed")]).toEqual(["15%", "true"]);
    await wait(140);
    expect(previews()).toEqual(["/shoot/f0", "/shoot/f2"]);
    expect(image().dataset.kind).toBe("preview");

    // Opened again by a face card of another frame: the jump is to that frame's face, at 100 %.
    open("grid");
    act(() => shootStore.getState().move(1));
    act(() => shootStore.getState().jumpToFace(0));
    expect([image().getAttribute("src"), view.text("loupe-zoom")]).toEqual(["asset://thumb/f3", "100%"]);
    expect(shootStore.getState().faceJump).toBeNull();
    await wait(140);

    // Left at 100 % and opened again on the same frame: at fit, its preview shown at once and not asked again.
    open("grid");
    open("loupe");
    expect([view.text("loupe-zoom"), image().dataset.kind]).toEqual(["15%", "preview"]);
    await wait(1000);
    expect(previews()).toEqual(["/shoot/f0", "/shoot/f2", "/shoot/f3"]);
    view.unmount();
  });
});

// The loupe on screen: there, and not inside a part of the page that is hidden.
function loupeShown(view: ReturnType<typeof render>): boolean {
  const loupe = view.find("loupe");
  return loupe !== null && loupe.closest<HTMLElement>("[style*='display: none']") === null;
}
