import { describe, expect, it } from "vitest";
import type { SeriesDto } from "../../lib/api";
import { buildStacks } from "../../lib/series";
import { makeFrame } from "../../store/testing";
import {
  bandCells,
  bandIds,
  bandIsAdditive,
  bandRect,
  buildCells,
  clickMode,
  contentPoint,
  gridMetrics,
  scrollToCentreRow,
  scrollToShowRow,
  stackClickTargets,
  stackIsSelected,
} from "./geometry";

describe("grid metrics", () => {
  it.each([
    // client width, columns, tile width
    [0, 1, 200],
    [24, 1, 200],
    [100, 1, 76],
    [433, 1, 409],
    [434, 2, 200],
    [644, 3, 200],
    [1000, 4, (976 - 30) / 4],
  ])("a client width of %i gives %i columns of %f pixels", (width, columns, tile) => {
    const m = gridMetrics(width);
    expect(m.columns).toBe(columns);
    expect(m.tile).toBeCloseTo(tile, 9);
    expect(m.pitch).toBeCloseTo(tile / 1.5 + 10, 9);
  });
});

// Two columns of 200-pixel tiles: pitch 143.33, columns at 0..200 and 210..410; eight cells in four rows.
const m = gridMetrics(434);
const rowGap = [m.pitch - 10, m.pitch];

describe("rubber band hit test", () => {
  it.each([
    ["wholly in the gap between two rows", { x0: 0, y0: rowGap[0] + 1, x1: 400, y1: rowGap[1] - 1 }, []],
    ["wholly in the gap between two columns", { x0: 201, y0: 0, x1: 209, y1: 400 }, []],
    ["touching the bottom edge of a row", { x0: 0, y0: rowGap[0], x1: 5, y1: rowGap[0] + 5 }, [0]],
    ["touching the top edge of the next row", { x0: 0, y0: rowGap[0] + 2, x1: 5, y1: rowGap[1] }, [2]],
    ["reaching one pixel into a column's tile", { x0: 201, y0: 0, x1: 211, y1: 5 }, [1]],
    ["touching a column's right edge", { x0: 200, y0: 0, x1: 205, y1: 5 }, [0]],
    ["over two rows and both columns", { x0: 100, y0: 50, x1: 300, y1: m.pitch + 50 }, [0, 1, 2, 3]],
    ["above and left of the content", { x0: -50, y0: -50, x1: -1, y1: -1 }, []],
    ["beyond the last cell of a short last row", { x0: 0, y0: 3 * m.pitch, x1: 400, y1: 5000 }, [6]],
  ])("a band %s", (_, band, cells) => {
    expect(bandCells(band, m, 7)).toEqual(cells);
  });

  it("starts a band only once the pointer has moved the threshold along either axis", () => {
    const press = { x: 100, y: 100 };
    expect(bandRect(press, { x: 105, y: 95 })).toBeNull();
    expect(bandRect(press, { x: 106, y: 100 })).toEqual({ x0: 100, y0: 100, x1: 106, y1: 100 });
    expect(bandRect(press, { x: 100, y: 94 })).toEqual({ x0: 100, y0: 94, x1: 100, y1: 100 });
  });

  it("maps the pointer to content coordinates with the padding and the scroll offset", () => {
    expect(contentPoint(112, 62, { left: 100, top: 50 }, 300)).toEqual({ x: 0, y: 300 });
  });

  it.each([
    // shift, ctrl, meta, band adds, click mode
    [false, false, false, false, "single"],
    [true, false, false, true, "range"],
    [false, true, false, true, "toggle"],
    [false, false, true, false, "toggle"],
    [true, true, false, true, "range"],
  ] as const)("shift %s ctrl %s meta %s: band adds %s, click %s", (shiftKey, ctrlKey, metaKey, adds, mode) => {
    const mods = { shiftKey, ctrlKey, metaKey };
    expect(bandIsAdditive(mods)).toBe(adds);
    expect(clickMode(mods)).toBe(mode);
  });
});

describe("cells and stacks", () => {
  const a = makeFrame({ id: "a", takenMs: 1 });
  const b1 = makeFrame({ id: "b1", takenMs: 2, human: true, verdict: "keep" });
  const b2 = makeFrame({ id: "b2", takenMs: 3, score: 90 });
  const b3 = makeFrame({ id: "b3", takenMs: 4 });
  const c = makeFrame({ id: "c", takenMs: 5 });
  const visible = [a, b1, b2, b3, c];
  const series: SeriesDto[] = [{ ids: ["b1", "b2", "b3"], protected: false, candidates: [], demoted: [] }];
  const stacks = buildStacks(visible, series);

  it("makes a frame cell per visible frame outside stacks mode", () => {
    expect(buildCells(visible, stacks, false, null).map((cell) => [cell.kind, cell.index])).toEqual(
      [0, 1, 2, 3, 4].map((i) => ["frame", i]),
    );
  });

  it("makes a stack cell per stack at its cover, and member cells for the open series", () => {
    const closed = buildCells(visible, stacks, true, null);
    expect(closed.map((cell) => [cell.kind, cell.index])).toEqual([
      ["stack", 0],
      ["stack", 2],
      ["stack", 4],
    ]);
    const open = buildCells(visible, stacks, true, "b1");
    expect(open.map((cell) => [cell.kind, cell.index])).toEqual([
      ["stack", 0],
      ["member", 1],
      ["member", 2],
      ["member", 3],
      ["stack", 4],
    ]);
  });

  it("a band over a stack takes all its frames, while a click takes only those not decided by hand", () => {
    const cells = buildCells(visible, stacks, true, null);
    expect(bandIds([1, 2], cells, visible)).toEqual(["b1", "b2", "b3", "c"]);
    const series3 = cells[1].stack!;
    expect(stackClickTargets(series3).map((frame) => frame.id)).toEqual(["b2", "b3"]);
    expect(stackIsSelected(series3, new Set(["b2", "b3"]))).toBe(true);
    expect(stackIsSelected(series3, new Set(["b1", "b2"]))).toBe(false);
    const allByHand = { ...series3, frames: series3.frames.map((frame) => ({ ...frame, human: true })) };
    expect(stackClickTargets(allByHand).map((frame) => frame.id)).toEqual(["b1", "b2", "b3"]);
  });
});

describe("scrolling", () => {
  const pitch = 143;
  it.each([
    // row, scroll offset, view height, answer
    [0, 0, 500, null],
    [0, 200, 500, 0],
    [5, 0, 500, 12 + 5 * 143 + 133 + 12 - 500],
    [2, 1000, 500, 2 * 143],
    [3, 0, 100, 3 * 143],
  ])("row %i seen from %i in a %i-pixel view scrolls to %s", (row, top, height, answer) => {
    expect(scrollToShowRow(row, pitch, top, height)).toBe(answer);
  });

  it("centres a row, never above the top", () => {
    expect(scrollToCentreRow(10, pitch, 400)).toBe(12 + 1430 + 66.5 - 200);
    expect(scrollToCentreRow(0, pitch, 400)).toBe(0);
  });
});
