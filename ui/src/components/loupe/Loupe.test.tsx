import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../i18n";
import { mount, type Mounted } from "../testing";
import { shootStore } from "../../store/shootStore";
import { deferred, framesFields, makeFrame, newFakeBridge, settle, type FakeBridge } from "../../store/testing";
import { Loupe } from "./Loupe";

vi.mock("../../lib/bridge", async () => (await import("../../store/testing")).fakeBridgeModule);

// The image area measures 1,200 × 800, so a 6,000 × 4,000 photograph fits at 20 %.
Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 1200 });
Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 800 });

let mounted: Mounted;
let host: HTMLElement;
let bridge: FakeBridge;

const frames = ["a", "b", "c"].map((id) => makeFrame({ id, width: 6000, height: 4000, thumb: `thumb-${id}` }));

beforeEach(() => {
  vi.useFakeTimers();
  bridge = newFakeBridge();
  shootStore.setState({ ...framesFields(frames), view: "loupe", cursor: 0 });
  mounted = mount();
  ({ host } = mounted);
});

afterEach(() => {
  mounted.unmount();
  vi.useRealTimers();
});

const image = () => host.querySelector<HTMLImageElement>("[data-testid=loupe-image]")!;
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const answered = () => act(settle);
const previewPaths = () => bridge.commands("preview").map((call) => call.args.path);

describe("loupe images", () => {
  it("asks for no preview of a frame left within 140 ms, and for the one that stays", async () => {
    bridge.answer("preview", (args: Record<string, unknown>) => `/cache/${String(args.path).slice(-1)}.jpg`);
    mounted.render(<Loupe />);
    expect(image().getAttribute("src")).toBe("thumb-a");
    wait(139);
    act(() => shootStore.getState().move(1));
    wait(139);
    expect(previewPaths()).toEqual([]);
    wait(1);
    expect(previewPaths()).toEqual(["/shoot/b"]);
    await answered();
    expect(image().dataset.kind).toBe("preview");
    expect(image().getAttribute("src")).toBe(`asset://localhost/${encodeURIComponent("/cache/b.jpg")}`);
  });

  it("drops a preview that comes after its frame was left, and keeps the thumbnail on failure", async () => {
    const late = deferred<string>();
    bridge.answer("preview", late.promise, () => {
      throw "no preview";
    });
    mounted.render(<Loupe />);
    wait(140);
    act(() => shootStore.getState().setCursor(1));
    late.resolve("/cache/a.jpg");
    await answered();
    expect(image().getAttribute("src")).toBe("thumb-b");
    wait(140);
    await answered();
    expect(previewPaths()).toEqual(["/shoot/a", "/shoot/b"]);
    expect(image().getAttribute("src")).toBe("thumb-b");
  });

  it("asks one preview at a time, and next only the frame shown when the one in flight ends", async () => {
    const first = deferred<string>();
    bridge.answer("preview", first.promise, "/cache/c.jpg");
    mounted.render(<Loupe />);
    wait(140);
    for (const frame of [1, 2]) {
      act(() => shootStore.getState().setCursor(frame));
      wait(140);
    }
    expect(previewPaths()).toEqual(["/shoot/a"]);
    first.reject("no preview");
    await answered();
    expect(previewPaths()).toEqual(["/shoot/a", "/shoot/c"]);
    expect(image().getAttribute("src")).toBe(`asset://localhost/${encodeURIComponent("/cache/c.jpg")}`);
  });

  it("paints no peaking before the preview, then asks once the threshold comes to rest", async () => {
    const preview = deferred<string>();
    bridge.answer("preview", preview.promise);
    bridge.answer("focus_peak", (args: Record<string, unknown>) => `/cache/peak_${String(args.threshold)}.png`);
    shootStore.setState({ peak: true });
    mounted.render(<Loupe />);
    wait(1000);
    expect(bridge.commands("focus_peak")).toEqual([]);
    expect(host.querySelector("[data-testid=loupe-peak]")).toBeNull();

    preview.resolve("/cache/a.jpg");
    await answered();
    wait(119);
    expect(bridge.commands("focus_peak")).toEqual([]);
    wait(1);
    await answered();
    expect(bridge.commands("focus_peak").map((call) => call.args)).toEqual([{ src: "/cache/a.jpg", threshold: 0.35 }]);
    const overlay = () => host.querySelector<HTMLImageElement>("[data-testid=loupe-peak]")?.getAttribute("src");
    expect(overlay()).toContain("peak_0.35");

    act(() => shootStore.getState().setPeakThr(0.4));
    wait(60);
    act(() => shootStore.getState().setPeakThr(0.45));
    wait(119);
    // The previous overlay stays until the new one comes.
    expect(overlay()).toContain("peak_0.35");
    wait(1);
    await answered();
    expect(bridge.commands("focus_peak").map((call) => call.args.threshold)).toEqual([0.35, 0.45]);
    expect(overlay()).toContain("peak_0.45");
  });

  it("shows a preview the cache would not keep, and asks no peaking of it", async () => {
    const picture = "data:image/jpeg;base64,/9j/4AAQSkZJRg==";
    bridge.answer("preview", picture);
    shootStore.setState({ peak: true });
    mounted.render(<Loupe />);
    wait(140);
    await answered();
    expect(image().dataset.kind).toBe("preview");
    expect(image().getAttribute("src")).toBe(picture);
    wait(1000);
    await answered();
    expect(bridge.commands("focus_peak")).toEqual([]);
  });

  it("draws a placeholder without a size with no NaN or infinity in any style, however it is zoomed", () => {
    const face = {
      x: 10,
      y: 10,
      w: 5,
      h: 5,
      eyesClosed: null,
      eyesLookClosed: false,
      smiling: null,
      eyeFocus: null,
      crop: null,
      cropPath: null,
    };
    shootStore.setState(
      framesFields([makeFrame({ id: "p", width: 0, height: 0, thumb: "t", faces: [face] }), frames[1]]),
    );
    mounted.render(<Loupe />);
    act(() => host.querySelector<HTMLElement>("[data-testid=loupe-one]")!.click());
    act(() => shootStore.getState().jumpToFace(0));
    act(
      () =>
        void host
          .querySelector("[data-testid=loupe-area]")!
          .dispatchEvent(new MouseEvent("dblclick", { bubbles: true, clientX: 30, clientY: 40 })),
    );
    expect(host.innerHTML).not.toMatch(/NaN|Infinity/);
    expect(host.querySelector("[data-testid=loupe-minimap]")).toBeNull();
    expect(host.querySelector("[data-testid=loupe-face]")).toBeNull();
  });

  it("jumps to the face the store asks for once, and ignores a face that is not there", () => {
    const face = {
      x: 1000,
      y: 500,
      w: 200,
      h: 300,
      eyesClosed: null,
      eyesLookClosed: false,
      smiling: null,
      eyeFocus: null,
      crop: null,
      cropPath: null,
    };
    shootStore.setState(framesFields([{ ...frames[0], faces: [face] }, frames[1]]));
    mounted.render(<Loupe />);
    const zoom = () => host.querySelector("[data-testid=loupe-zoom]")!.textContent;
    expect(zoom()).toBe("20%");
    act(() => shootStore.getState().jumpToFace(3));
    expect(shootStore.getState().faceJump).toBeNull();
    expect(zoom()).toBe("20%");
    act(() => shootStore.getState().jumpToFace(0));
    expect(shootStore.getState().faceJump).toBeNull();
    expect(zoom()).toBe("100%");
    // The face's centre (1,100, 650) stands in the middle of the area.
    expect(image().parentElement!.style.transform).toBe("translate(-500px, -250px)");
    // Another frame starts at fit again.
    act(() => shootStore.getState().move(1));
    expect(zoom()).toBe("20%");
  });

  it("starts every frame at fit and centred, also one that was zoomed and panned before", () => {
    mounted.render(<Loupe />);
    const zoom = () => host.querySelector("[data-testid=loupe-zoom]")!.textContent;
    const fitPressed = () => host.querySelector("[data-testid=loupe-fit]")!.getAttribute("aria-pressed");
    const centred = "translate(0px, 0px)";
    act(
      () =>
        void host
          .querySelector("[data-testid=loupe-area]")!
          .dispatchEvent(new MouseEvent("dblclick", { bubbles: true, clientX: 100, clientY: 100 })),
    );
    expect(zoom()).toBe("100%");
    expect(image().parentElement!.style.transform).not.toBe(centred);
    act(() => shootStore.getState().move(1));
    expect(zoom()).toBe("20%");
    act(() => shootStore.getState().move(-1));
    expect(zoom()).toBe("20%");
    expect(fitPressed()).toBe("true");
    expect(image().parentElement!.style.transform).toBe(centred);
  });
});
