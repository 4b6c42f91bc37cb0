import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../i18n";
import type { FaceDto } from "../../lib/api";
import { shootStore } from "../../store/shootStore";
import { deferred, type FakeBridge, fails, newFakeBridge, settle } from "../../store/testing";
import { FaceCard } from "./FaceCard";
import { mount, type Mounted } from "../testing";

vi.mock("../../lib/bridge", async () => (await import("../../store/testing")).fakeBridgeModule);

let bridge: FakeBridge;
let view: Mounted;
const face = (over: Partial<FaceDto> = {}): FaceDto => ({
  x: 0,
  y: 0,
  w: 10,
  h: 10,
  eyesClosed: 0.1,
  eyesLookClosed: false,
  smiling: null,
  eyeFocus: null,
  crop: "asset://localhost/crop.jpg",
  cropPath: "/cache/a_f0.jpg",
  ...over,
});
const overlay = () => view.find("face-peak")?.getAttribute("src") ?? null;
const advance = (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
    await settle();
  });

beforeEach(() => {
  bridge = newFakeBridge();
  bridge.answer("focus_peak", (args: Record<string, unknown>) => `/cache/peak/${String(args.threshold)}.png`);
  view = mount();
});
afterEach(() => {
  view.unmount();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("FaceCard", () => {
  it.each<[number | null, string, string]>([
    [7, "keep", "✓"],
    [6, "maybe", "!"],
    [4, "maybe", "!"],
    [3, "reject", "✗"],
    [null, "unknown", "?"],
  ])("eye focus %s lights %s", (eyeFocus, light, symbol) => {
    view.render(<FaceCard face={face({ eyeFocus })} onZoom={() => undefined} />);
    const bar = view.find("face-focus")!;
    expect([bar.dataset.light, bar.textContent]).toEqual([light, symbol]);
  });

  it.each<[Partial<FaceDto>, string, string]>([
    [
      { eyesLookClosed: true, eyeFocus: 8, smiling: true },
      "reject",
      "Eyes look closed · 8 / 10 - focus · Smiling · click - inspect at 100%",
    ],
    [{ smiling: false }, "keep", "Eyes are open · eye focus not measured · click - inspect at 100%"],
  ])("tells the eyes and the focus in its tooltip", (over, eyes, title) => {
    view.render(<FaceCard face={face(over)} onZoom={() => undefined} />);
    expect([view.find("face-eyes")!.dataset.light, view.find("face-card")!.title]).toEqual([eyes, title]);
  });

  it("zooms on a click", async () => {
    const zoom = vi.fn();
    view.render(<FaceCard face={face()} onZoom={zoom} />);
    await view.click("face-card");
    expect(zoom).toHaveBeenCalledTimes(1);
  });

  it("asks for the overlay 120 ms after the last change and shows the newest only", async () => {
    vi.useFakeTimers();
    shootStore.setState({ peak: true, peakThr: 0.35 });
    view.render(<FaceCard face={face()} onZoom={() => undefined} />);
    await advance(100);
    act(() => shootStore.setState({ peakThr: 0.5 }));
    await advance(119);
    expect(bridge.commands("focus_peak")).toHaveLength(0);
    await advance(1);
    expect(bridge.commands("focus_peak").map((call) => call.args)).toEqual([
      { src: "/cache/a_f0.jpg", threshold: 0.5 },
    ]);
    expect(overlay()).toBe(`asset://localhost/${encodeURIComponent("/cache/peak/0.5.png")}`);
    act(() => shootStore.setState({ peak: false }));
    expect(overlay()).toBeNull();
  });

  it("drops an overlay that answers after the face changed, and shows none on failure", async () => {
    vi.useFakeTimers();
    const late = deferred<string>();
    bridge.answer("focus_peak", late.promise, fails("png: cannot write"));
    shootStore.setState({ peak: true });
    view.render(<FaceCard face={face()} onZoom={() => undefined} />);
    await advance(120);
    view.render(<FaceCard face={face({ cropPath: "/cache/b_f0.jpg" })} onZoom={() => undefined} />);
    await act(async () => {
      late.resolve("/cache/peak/old.png");
      await settle();
    });
    expect(overlay()).toBeNull();
    await advance(120);
    expect(bridge.commands("focus_peak")).toHaveLength(2);
    expect(overlay()).toBeNull();
  });

  it("asks nothing without a crop path or with peaking off", async () => {
    vi.useFakeTimers();
    view.render(<FaceCard face={face()} onZoom={() => undefined} />);
    act(() => shootStore.setState({ peak: true }));
    view.render(<FaceCard face={face({ cropPath: null, crop: null })} onZoom={() => undefined} />);
    await advance(500);
    expect(bridge.commands("focus_peak")).toHaveLength(0);
  });
});
