import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import "../../i18n";
import { shootStore } from "../../store/shootStore";
import { framesFields, makeFrame } from "../../store/testing";
import type { Frame } from "../../lib/api";
import { firstScreenTiles } from "./FrameTile";
import { buildCells } from "./geometry";
import { Grid, sameCell, type CellProps } from "./Grid";

vi.mock("../../lib/bridge", async () => (await import("../../store/testing")).fakeBridgeModule);

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// jsdom lays nothing out: every element is 900 x 600 at the window's origin, which gives four
// columns of 211.5-pixel tiles at a pitch of 151.
const size = { width: 900, height: 600 };
const observers = new Set<() => void>();

beforeAll(() => {
  globalThis.ResizeObserver = class {
    callback: () => void;
    constructor(callback: () => void) {
      this.callback = callback;
    }
    observe() {
      observers.add(this.callback);
    }
    unobserve() {}
    disconnect() {
      observers.delete(this.callback);
    }
  } as unknown as typeof ResizeObserver;
  const sides = { clientWidth: "width", offsetWidth: "width", clientHeight: "height", offsetHeight: "height" } as const;
  for (const [name, side] of Object.entries(sides)) {
    Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get: () => size[side] });
  }
  HTMLElement.prototype.getBoundingClientRect = () => DOMRect.fromRect({ x: 0, y: 0, ...size });
});

const state = () => shootStore.getState();
// Visible in this order under the default sort (score descending): f0 .. f7.
const eight = Array.from({ length: 8 }, (_, i) => makeFrame({ id: `f${i}`, score: 90 - i, takenMs: 1000 + i }));

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  shootStore.setState(framesFields(eight));
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  act(() => root.render(<Grid />));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const tile = (id: string) => host.querySelector<HTMLElement>(`[data-id="${id}"]`)!;
const selected = () => [...state().sel].sort();

function mouse(target: EventTarget, type: string, init: MouseEventInit = {}) {
  act(() => {
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init }));
  });
}

describe("frame tiles", () => {
  it("selects with plain, Ctrl, Meta and Shift clicks and opens the loupe on a double click", () => {
    expect(host.querySelector("[data-testid=grid]")!.getAttribute("data-columns")).toBe("4");
    mouse(tile("f1"), "click");
    expect(selected()).toEqual(["f1"]);
    mouse(tile("f3"), "click", { ctrlKey: true });
    mouse(tile("f4"), "click", { metaKey: true });
    expect(selected()).toEqual(["f1", "f3", "f4"]);
    mouse(tile("f6"), "click", { shiftKey: true });
    expect(selected()).toEqual(["f4", "f5", "f6"]);
    expect(tile("f6").dataset.cursor).toBe("true");
    mouse(tile("f2"), "dblclick");
    expect([state().cursor, state().view]).toEqual([2, "loupe"]);
  });

  it("a secondary click keeps a selection it falls in and otherwise selects the frame alone", () => {
    act(() => state().selectIds(["f1", "f2"]));
    mouse(tile("f2"), "contextmenu", { clientX: 40, clientY: 50, button: 2 });
    expect(selected()).toEqual(["f1", "f2"]);
    expect([state().cursor, state().menu]).toEqual([2, { x: 40, y: 50, id: "f2" }]);
    mouse(tile("f5"), "contextmenu", { clientX: 1, clientY: 2, button: 2 });
    expect(selected()).toEqual(["f5"]);
    expect(state().menu).toEqual({ x: 1, y: 2, id: "f5" });
  });
});

describe("the first screen's pictures", () => {
  it("are fetched at once, first and drawn as soon as they are in; the pictures further down when they come near", () => {
    const many = Array.from({ length: firstScreenTiles + 8 }, (_, i) =>
      makeFrame({ id: `p${i}`, score: 100 - i, thumb: `asset://thumb/p${i}` }),
    );
    act(() => shootStore.setState(framesFields(many)));
    const area = host.querySelector<HTMLElement>("[data-testid=grid]")!;
    const fetched = (id: string) => {
      const img = tile(id).querySelector("img")!;
      return [img.getAttribute("loading"), img.getAttribute("fetchpriority"), img.getAttribute("decoding")];
    };
    expect(fetched("p0")).toEqual(["eager", "high", "auto"]);
    act(() => state().setCursor(many.length - 1));
    act(() => area.dispatchEvent(new Event("scroll")));
    expect(fetched(`p${firstScreenTiles - 1}`)).toEqual(["eager", "high", "auto"]);
    expect(fetched(`p${firstScreenTiles}`)).toEqual(["lazy", "auto", "async"]);
  });
});

describe("following the cursor", () => {
  it("leaves a tile cut by the edge where it is when a secondary click opens its menu there", () => {
    const forty = Array.from({ length: 40 }, (_, i) => makeFrame({ id: `g${i}`, score: 100 - i }));
    act(() => shootStore.setState(framesFields(forty)));
    const area = host.querySelector<HTMLElement>("[data-testid=grid]")!;
    // Row 3 runs from 465 to 606: cut by the bottom edge at 600.
    mouse(tile("g13"), "contextmenu", { clientX: 300, clientY: 590, button: 2 });
    expect([state().cursor, state().menu?.id, area.scrollTop]).toEqual([13, "g13", 0]);
    // The keys still bring the cursor's row into view.
    act(() => state().move(1));
    expect(area.scrollTop).toBe(12 + 3 * 151 + 141 + 12 - 600);
  });

  it("scrolls the least distance to the cursor's row, and again when the column count changes", () => {
    const forty = Array.from({ length: 40 }, (_, i) => makeFrame({ id: `g${i}`, score: 100 - i }));
    act(() => shootStore.setState(framesFields(forty)));
    const area = host.querySelector<HTMLElement>("[data-testid=grid]")!;
    act(() => state().setCursor(39));
    // Four columns, pitch 151: row 9's tiles end at 12 + 9 * 151 + 141 = 1512, shown with the padding under them.
    expect(area.scrollTop).toBe(1512 + 12 - 600);
    act(() => state().setCursor(38));
    expect(area.scrollTop).toBe(1512 + 12 - 600);
    size.width = 434;
    act(() => observers.forEach((callback) => callback()));
    size.width = 900;
    // Two columns of 200 pixels: row 19 ends at 12 + 19 * 143.33 + 133.33.
    expect(area.scrollTop).toBeCloseTo(12 + 19 * (200 / 1.5 + 10) + 200 / 1.5 + 12 - 600, 6);
  });

  it("follows nothing before the grid knows its width: a grid drawn on frames already there stays at the top", () => {
    // The folder named at start may be open before the grid is first drawn: the cursor's row (row 1 of
    // four columns) is in view, and a first drawing at one column must not scroll to row 5.
    act(() => root.unmount());
    const forty = Array.from({ length: 40 }, (_, i) => makeFrame({ id: `g${i}`, score: 100 - i }));
    shootStore.setState({ ...framesFields(forty), cursor: 5 });
    root = createRoot(host);
    act(() => root.render(<Grid />));
    expect(host.querySelector<HTMLElement>("[data-testid=grid]")!.scrollTop).toBe(0);
  });

  it("keeps the keyboard focus on the scroll area rather than on a tile", () => {
    tile("f3").focus();
    expect(document.activeElement).toBe(host.querySelector("[data-testid=grid]"));
  });
});

describe("rubber band", () => {
  // A press in the gap under the first row, at content (5, 145).
  const start = { clientX: 17, clientY: 157 };
  const background = () => host.querySelector("[data-testid=grid]")!.firstElementChild!;

  it("starts after 6 pixels, selects the touched cells and leaves them selected at the release", () => {
    act(() => state().selectIds(["f0"]));
    mouse(background(), "pointerdown", start);
    mouse(window, "pointermove", { clientX: 22, clientY: 162 });
    expect(host.querySelector("[data-testid=rubber-band]")).toBeNull();
    expect(selected()).toEqual(["f0"]);
    // Over the first two columns of the second row.
    mouse(window, "pointermove", { clientX: 250, clientY: 200 });
    expect(host.querySelector("[data-testid=rubber-band]")).not.toBeNull();
    expect(selected()).toEqual(["f4", "f5"]);
    mouse(window, "pointerup");
    expect(host.querySelector("[data-testid=rubber-band]")).toBeNull();
    expect(selected()).toEqual(["f4", "f5"]);
  });

  it.each([
    ["Ctrl adds", { ctrlKey: true }, ["f0", "f4"]],
    ["Shift adds", { shiftKey: true }, ["f0", "f4"]],
    ["Meta replaces", { metaKey: true }, ["f4"]],
  ])("%s to the selection of the press", (_, mods, expected) => {
    act(() => state().selectIds(["f0"]));
    mouse(background(), "pointerdown", { ...start, ...mods });
    mouse(window, "pointermove", { clientX: 40, clientY: 200 });
    mouse(window, "pointerup");
    expect(selected()).toEqual(expected);
  });

  it("a press released without a band clears the selection; a press on a tile starts no band", () => {
    act(() => state().selectIds(["f0", "f1"]));
    mouse(tile("f2"), "pointerdown", { clientX: 500, clientY: 50 });
    mouse(window, "pointermove", { clientX: 600, clientY: 300 });
    mouse(window, "pointerup");
    expect(selected()).toEqual(["f0", "f1"]);
    mouse(background(), "pointerdown", start);
    mouse(window, "pointermove", { clientX: 20, clientY: 160 });
    mouse(window, "pointerup");
    expect(selected()).toEqual([]);
  });
});

describe("stacks mode", () => {
  beforeEach(() => {
    // f1..f4 are one series; f2 was decided by hand; f4 is in the red band, so the candidates
    // (at most three, never red) set it apart.
    const frames = eight.map((frame) =>
      frame.id === "f2" ? { ...frame, human: true } : frame.id === "f4" ? { ...frame, band: "red" as const } : frame,
    );
    act(() => {
      shootStore.setState({
        ...framesFields(frames),
        stacks: true,
        sort: "taken",
        series: [{ ids: ["f1", "f2", "f3", "f4"], protected: false, candidates: [], demoted: [] }],
      });
    });
  });

  it("a click selects the frames not decided by hand, Ctrl adds, a double click spreads the series out", () => {
    const stack = () => host.querySelector<HTMLElement>("[data-testid=stack-tile]")!;
    expect(stack().dataset.count).toBe("4");
    expect(host.querySelectorAll("[data-testid=frame-tile]").length).toBe(4);
    mouse(stack(), "click");
    expect(selected()).toEqual(["f1", "f3", "f4"]);
    expect(stack().dataset.selected).toBe("true");
    act(() => state().selectIds(["f0"]));
    mouse(stack(), "click", { ctrlKey: true });
    expect(selected()).toEqual(["f0", "f1", "f3", "f4"]);
    mouse(stack(), "dblclick");
    expect(state().activeKey).toBe("f1");
    expect(host.querySelector("[data-testid=stack-tile]")).toBeNull();
    const marked = [...host.querySelectorAll("[data-testid=candidate-mark]")].map(
      (mark) => mark.closest<HTMLElement>("[data-id]")!.dataset.id,
    );
    expect(marked.sort()).toEqual(["f1", "f2", "f3"]);
  });

  it("a band over a stack takes every frame, those decided by hand too", () => {
    const background = host.querySelector("[data-testid=grid]")!.firstElementChild!;
    mouse(background, "pointerdown", { clientX: 17, clientY: 157 });
    mouse(window, "pointermove", { clientX: 17, clientY: 5 });
    mouse(window, "pointerup");
    // Columns 0 of the first row: the single frame f0; the band is only 5 pixels wide.
    expect(selected()).toEqual(["f0"]);
    mouse(background, "pointerdown", { clientX: 17, clientY: 157 });
    mouse(window, "pointermove", { clientX: 300, clientY: 5 });
    mouse(window, "pointerup");
    expect(selected()).toEqual(["f0", "f1", "f2", "f3", "f4"]);
  });
});

describe("tiles kept and drawn again", () => {
  const withThumbs = (frames: Frame[]) => frames.map((frame) => ({ ...frame, thumb: `asset://thumb/${frame.id}` }));
  const images = () =>
    new Map(
      [...host.querySelectorAll("[data-id]")].map((el) => [(el as HTMLElement).dataset.id!, el.querySelector("img")!]),
    );
  const place = (id: string) => {
    const style = tile(id).parentElement!.style;
    return [style.left, style.top];
  };

  it("a frame that lands before the shown ones moves the others without making their pictures anew", () => {
    act(() => shootStore.setState(framesFields(withThumbs(eight))));
    const before = images();
    expect(before.size).toBe(8);
    expect([place("f0"), place("f3"), place("f4")]).toEqual([
      ["12px", "12px"],
      [`${12 + 3 * 221.5}px`, "12px"],
      ["12px", `${12 + 151}px`],
    ]);
    // A scan's new frame at the top of the score order, and one in the middle.
    const landed = withThumbs([makeFrame({ id: "n0", score: 99 }), makeFrame({ id: "n1", score: 86.5 })]);
    act(() => shootStore.setState(framesFields([...withThumbs(eight), ...landed])));
    const after = images();
    for (const [id, img] of before) expect(after.get(id), id).toBe(img);
    // The order on the page: n0 f0 f1 f2 | f3 n1 f4 f5 | f6 f7.
    expect([place("f0"), place("f3"), place("f4"), place("f7")]).toEqual([
      [`${12 + 221.5}px`, "12px"],
      ["12px", `${12 + 151}px`],
      [`${12 + 2 * 221.5}px`, `${12 + 151}px`],
      [`${12 + 221.5}px`, `${12 + 2 * 151}px`],
    ]);
    // The keys act on the new order.
    act(() => state().setCursor(5));
    expect(tile("n1").dataset.cursor).toBe("true");
  });

  it("a tile is drawn again only when its frame, its cell or its place changed", () => {
    const cells = buildCells(eight, null, false, null);
    const cell = (i: number, over: Partial<CellProps> = {}): CellProps => ({
      cell: cells[i],
      frame: eight[i],
      left: 12,
      top: 12,
      tile: 200,
      ...over,
    });
    const rebuilt = buildCells(eight, null, false, null);
    const cases: [string, CellProps, boolean][] = [
      ["the same cell built anew", cell(1, { cell: rebuilt[1] }), true],
      ["another frame object", cell(1, { frame: { ...eight[1], verdict: "keep" } }), false],
      ["another index", cell(1, { cell: rebuilt[2] }), false],
      ["another column", cell(1, { left: 233.5 }), false],
      ["another row", cell(1, { top: 163 }), false],
      ["another size", cell(1, { tile: 210 }), false],
    ];
    for (const [what, next, same] of cases) expect(sameCell(cell(1), next), what).toBe(same);
  });
});
