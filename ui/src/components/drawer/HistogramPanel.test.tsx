import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../i18n";
import type { HistogramDto } from "../../lib/api";
import { deferred, type Deferred, type FakeBridge, fails, makeFrame, newFakeBridge, settle } from "../../store/testing";
import { HistogramPanel } from "./HistogramPanel";
import { mount, type Mounted } from "../testing";
import { fakeCanvas } from "./fakeCanvas";

vi.mock("../../lib/bridge", async () => (await import("../../store/testing")).fakeBridgeModule);

let bridge: FakeBridge;
let view: Mounted;
let canvas: ReturnType<typeof fakeCanvas>;

// A histogram whose every channel has the value v at each index.
const flat = (v: number): HistogramDto => ({
  r: Array(256).fill(v),
  g: Array(256).fill(v),
  b: Array(256).fill(v),
  luma: Array(256).fill(v),
});
const ready = () => view.find("histogram-canvas")!.dataset.ready;
const frame = (id: string) =>
  makeFrame({ id, exif: { camera: null, lens: null, dateTaken: null, iso: 100, fNumber: 4, exposureTime: "1/500" } });

beforeEach(() => {
  bridge = newFakeBridge();
  canvas = fakeCanvas();
  view = mount();
});
afterEach(() => {
  view.unmount();
  vi.restoreAllMocks();
});

describe("HistogramPanel", () => {
  it("draws r, g, b additively from the bottom-left corner through the values to the bottom-right", async () => {
    const data = flat(0);
    data.r[0] = 1;
    data.g[255] = 0.5;
    bridge.answer("histogram", data);
    view.render(<HistogramPanel frame={frame("a")} />);
    await act(settle);
    expect(bridge.commands("histogram")[0].args).toEqual({ path: "/shoot/a" });
    expect(ready()).toBe("true");
    expect(canvas.fills.map((fill) => [fill.style, fill.blend])).toEqual([
      ["rgba(255, 60, 60, 0.55)", "lighter"],
      ["rgba(60, 255, 120, 0.55)", "lighter"],
      ["rgba(70, 120, 255, 0.55)", "lighter"],
    ]);
    const [red, green] = canvas.fills.map((fill) => fill.points);
    expect(red).toHaveLength(258);
    expect([red[0], red[1], red[2], red[257]]).toEqual([
      [0, 80],
      [0, 0],
      [256 / 255, 80],
      [256, 80],
    ]);
    expect(green[256]).toEqual([256, 40]);
    expect(view.host.textContent).toContain("ISO 100 · f/4 · 1/500");
  });

  it("drops an answer that comes after the frame has changed", async () => {
    const answers: Record<string, Deferred<HistogramDto>> = { "/shoot/a": deferred(), "/shoot/b": deferred() };
    bridge.answer("histogram", (args: Record<string, unknown>) => answers[args.path as string].promise);
    view.render(<HistogramPanel frame={frame("a")} />);
    view.render(<HistogramPanel frame={frame("b")} />);
    await act(async () => {
      answers["/shoot/a"].resolve(flat(1));
      await settle();
    });
    expect([ready(), canvas.fills.length, view.host.textContent]).toEqual([
      "false",
      0,
      expect.stringContaining("computing…"),
    ]);
    await act(async () => {
      answers["/shoot/b"].resolve(flat(0.5));
      await settle();
    });
    expect([ready(), canvas.fills.length]).toEqual(["true", 3]);
    expect(canvas.fills[0].points[1]).toEqual([0, 40]);
  });

  it("forgets the shown data on a new frame, and keeps waiting when the request fails", async () => {
    bridge.answer("histogram", flat(1), fails("jpeg: damaged"));
    view.render(<HistogramPanel frame={frame("a")} />);
    await act(settle);
    view.render(<HistogramPanel frame={frame("b")} />);
    await act(settle);
    expect([ready(), view.host.textContent]).toEqual(["false", expect.stringContaining("computing…")]);
  });
});
