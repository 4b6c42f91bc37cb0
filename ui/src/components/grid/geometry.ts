// The grid's arithmetic: how many columns fit, how big a tile is, which cells a rubber band touches,
// where to scroll to follow the cursor, and what a click on a stack selects. Pure functions over
// numbers and plain records, so the view never asks the page where a tile is.
//
//   const m = gridMetrics(area.clientWidth);            // { columns, tile, pitch, ... }
//   const cells = buildCells(visible, stacks, stacksMode, activeKey);
//   const hit = bandCells(rect, m, cells.length);       // indices of touched cells, in cell order
import type { Frame } from "../../lib/api";
import type { Stack } from "../../lib/series";

export const tileTargetWidth = 200;
export const gap = 10;
export const padding = 12;
export const bandThreshold = 6;
export const overscanRows = 3;

export interface GridMetrics {
  // Inner width: the client width less the padding on both sides.
  inner: number;
  columns: number;
  // Tile width; the tile is 3:2.
  tile: number;
  // Row pitch: the tile's height and the gap under it.
  pitch: number;
}

export function gridMetrics(clientWidth: number): GridMetrics {
  const inner = Math.max(0, clientWidth - 2 * padding);
  const columns = Math.max(1, Math.floor((inner + gap) / (tileTargetWidth + gap)));
  const tile = inner > 0 ? (inner - gap * (columns - 1)) / columns : tileTargetWidth;
  return { inner, columns, tile, pitch: tile / 1.5 + gap };
}

export function rowCount(cells: number, columns: number): number {
  return Math.ceil(cells / columns);
}

export type GridItemKind = "frame" | "stack" | "member";

// One cell of the grid: `index` is the visible index of the frame it shows (a stack's cover).
export interface GridItem {
  kind: GridItemKind;
  index: number;
  stack: Stack | null;
}

// Outside stacks mode a cell per visible frame; in stacks mode a cell per stack, except the open
// series, which is spread out as one member cell per frame. An index that cannot be found is 0.
export function buildCells(
  visible: readonly Frame[],
  stacks: readonly Stack[] | null,
  stacksMode: boolean,
  activeKey: string | null,
): GridItem[] {
  if (!stacksMode || stacks === null) return visible.map((_, index) => ({ kind: "frame", index, stack: null }));
  const position = new Map<string, number>();
  for (let i = 0; i < visible.length; i += 1) position.set(visible[i].id, i);
  const indexOf = (frame: Frame) => position.get(frame.id) ?? 0;
  const cells: GridItem[] = [];
  for (const stack of stacks) {
    if (stack.frames.length > 1 && stack.key === activeKey) {
      for (const frame of stack.frames) cells.push({ kind: "member", index: indexOf(frame), stack });
    } else {
      cells.push({ kind: "stack", index: indexOf(stack.cover), stack });
    }
  }
  return cells;
}

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

// A pointer position in content coordinates: from the top left of the first tile, scrolled content
// included.
export function contentPoint(
  clientX: number,
  clientY: number,
  area: { left: number; top: number },
  scrollTop: number,
): Point {
  return { x: clientX - area.left - padding, y: clientY - area.top - padding + scrollTop };
}

// The band between the press point and the current point, or null while the pointer is still
// within the threshold along both axes.
export function bandRect(press: Point, current: Point): Rect | null {
  if (Math.abs(current.x - press.x) < bandThreshold && Math.abs(current.y - press.y) < bandThreshold) return null;
  return {
    x0: Math.min(press.x, current.x),
    y0: Math.min(press.y, current.y),
    x1: Math.max(press.x, current.x),
    y1: Math.max(press.y, current.y),
  };
}

// The cells a band touches, in cell order. A row counts when its tile strip meets the band's
// vertical extent, a column when its tile meets the horizontal extent; touching at an edge counts,
// so a band wholly inside a gap touches nothing.
export function bandCells(band: Rect, metrics: GridMetrics, cellCount: number): number[] {
  const { columns, tile, pitch } = metrics;
  const rows = rowCount(cellCount, columns);
  const hit: number[] = [];
  if (rows === 0) return hit;
  const first = Math.max(0, Math.floor(band.y0 / pitch));
  const last = Math.min(rows - 1, Math.floor(band.y1 / pitch));
  for (let row = first; row <= last; row += 1) {
    const top = row * pitch;
    if (top > band.y1 || top + pitch - gap < band.y0) continue;
    for (let column = 0; column < columns; column += 1) {
      const left = column * (tile + gap);
      if (left > band.x1 || left + tile < band.x0) continue;
      const cell = row * columns + column;
      if (cell < cellCount) hit.push(cell);
    }
  }
  return hit;
}

// The ids a band selects: every frame of a touched stack (those decided by hand too), the frame of
// a touched frame or member cell.
export function bandIds(hit: readonly number[], cells: readonly GridItem[], visible: readonly Frame[]): string[] {
  const ids: string[] = [];
  for (const at of hit) {
    const cell = cells[at];
    if (cell.kind === "stack" && cell.stack !== null) {
      for (const frame of cell.stack.frames) ids.push(frame.id);
    } else {
      const frame = visible[cell.index];
      if (frame) ids.push(frame.id);
    }
  }
  return ids;
}

export interface Modifiers {
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

// Ctrl or Shift held at the press makes a band add to the selection; Meta does not.
export function bandIsAdditive(mods: Modifiers): boolean {
  return mods.ctrlKey || mods.shiftKey;
}

export function clickMode(mods: Modifiers): "range" | "toggle" | "single" {
  if (mods.shiftKey) return "range";
  if (mods.ctrlKey || mods.metaKey) return "toggle";
  return "single";
}

// A click on a stack selects its frames not decided by hand; when all were decided by hand, all.
export function stackClickTargets(stack: Stack): Frame[] {
  const open = stack.frames.filter((frame) => !frame.human);
  return open.length > 0 ? open : stack.frames;
}

export function stackIsSelected(stack: Stack, sel: ReadonlySet<string>): boolean {
  return stackClickTargets(stack).every((frame) => sel.has(frame.id));
}

// The scroll offset that brings a row fully into view by the least distance (with the padding as
// margin), or null when it is in view already.
export function scrollToShowRow(row: number, pitch: number, scrollTop: number, viewHeight: number): number | null {
  const top = padding + row * pitch;
  const bottom = top + pitch - gap;
  if (top - padding < scrollTop) return Math.max(0, top - padding);
  if (bottom + padding > scrollTop + viewHeight) {
    // A row taller than the view shows its top.
    return Math.max(0, Math.min(top - padding, bottom + padding - viewHeight));
  }
  return null;
}

// The scroll offset that puts a row's middle in the middle of the view.
export function scrollToCentreRow(row: number, pitch: number, viewHeight: number): number {
  return Math.max(0, padding + row * pitch + (pitch - gap) / 2 - viewHeight / 2);
}
