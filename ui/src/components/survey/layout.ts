// The geometry of the survey: cells for two to six frames, each frame fitted into its cell, and one
// shared zoom and centre for all of them. The centre is a point of the images as fractions (0 to 1)
// of their width and height, shown at the middle of every cell.
//
//   const cells = surveyCells(frames.length, area);
//   const f0 = cellFit(cells.cell, frames[0]);
//   const next = wheelAbout(view, cells.cell, fitOfThatPanel, pointerInCell, e.deltaY, surveyMaxZoom(f0));
import { hasSize, type Point, type Size } from "../loupe/view";

export const cellGap = 8;
export const surveyWheelStep = 1.15;
export const surveyButtonStep = 1.25;
export const surveyPixelatedAbove = 1.5;
export const previewDelayMs = 120;

export interface SurveyView {
  zoom: number;
  centre: Point;
}

export const startView: SurveyView = { zoom: 1, centre: { x: 0.5, y: 0.5 } };

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

// K columns for up to three frames, else ⌈√K⌉; as many rows as the frames need.
export function surveyGrid(count: number) {
  const columns = Math.max(1, count <= 3 ? count : Math.ceil(Math.sqrt(count)));
  return { columns, rows: Math.max(1, Math.ceil(count / columns)) };
}

export interface Cells {
  columns: number;
  rows: number;
  cell: Size;
  // The top-left corner of frame i's cell, from the area's top-left corner.
  at(index: number): Point;
}

export function surveyCells(count: number, area: Size): Cells {
  const { columns, rows } = surveyGrid(count);
  const cell = {
    width: area.width > 0 ? Math.max(0, (area.width - cellGap * (columns - 1)) / columns) : 0,
    height: area.height > 0 ? Math.max(0, (area.height - cellGap * (rows - 1)) / rows) : 0,
  };
  return {
    columns,
    rows,
    cell,
    at: (index) => ({
      x: (index % columns) * (cell.width + cellGap),
      y: Math.floor(index / columns) * (cell.height + cellGap),
    }),
  };
}

// The scale at which a frame fits its cell, never above 1; 1 before the cell is measured or without a
// usable photograph size.
export function cellFit(cell: Size, frame: Size | null | undefined): number {
  if (cell.width <= 0 || cell.height <= 0 || !hasSize(frame)) return 1;
  return Math.min(cell.width / frame.width, cell.height / frame.height, 1);
}

// The largest shared zoom: the first frame at four image pixels per screen pixel.
export const surveyMaxZoom = (f0: number) => (f0 > 0 ? 4 / f0 : 4);

export const clampSurveyZoom = (zoom: number, max: number) => Math.min(Math.max(1, max), Math.max(1, zoom));

// Where a frame stands in its cell at the shared zoom and centre.
export function placeInCell(cell: Size, frame: Size, fit: number, view: SurveyView) {
  const width = Math.max(0, frame.width) * fit * view.zoom;
  const height = Math.max(0, frame.height) * fit * view.zoom;
  return {
    left: cell.width / 2 - view.centre.x * width,
    top: cell.height / 2 - view.centre.y * height,
    width,
    height,
  };
}

// One wheel notch over a panel: the image point under the pointer stays under it, as far as the zoom
// and centre limits allow. `pointer` is relative to the cell's top-left corner.
export function wheelAbout(
  view: SurveyView,
  cell: Size,
  frame: Size,
  fit: number,
  pointer: Point,
  deltaY: number,
  max: number,
): SurveyView {
  if (!(fit > 0) || !hasSize(frame)) return view;
  const dw = frame.width * fit * view.zoom;
  const dh = frame.height * fit * view.zoom;
  const u = view.centre.x + (pointer.x - cell.width / 2) / dw;
  const v = view.centre.y + (pointer.y - cell.height / 2) / dh;
  const zoom = clampSurveyZoom(deltaY < 0 ? view.zoom * surveyWheelStep : view.zoom / surveyWheelStep, max);
  const dw2 = frame.width * fit * zoom;
  const dh2 = frame.height * fit * zoom;
  return {
    zoom,
    centre: { x: clamp01(u + (cell.width / 2 - pointer.x) / dw2), y: clamp01(v + (cell.height / 2 - pointer.y) / dh2) },
  };
}

export interface SurveyDrag {
  pointer: Point;
  centre: Point;
  displayed: Size;
}

// The centre while dragging: the images follow the pointer, and the centre stops at their edges.
export function dragCentre(drag: SurveyDrag, pointer: Point): Point {
  const dx = drag.displayed.width > 0 ? (pointer.x - drag.pointer.x) / drag.displayed.width : 0;
  const dy = drag.displayed.height > 0 ? (pointer.y - drag.pointer.y) / drag.displayed.height : 0;
  return { x: clamp01(drag.centre.x - dx), y: clamp01(drag.centre.y - dy) };
}

export const isFit = (zoom: number) => Math.abs(zoom - 1) < 0.001;
export const isSurveyOneToOne = (f0: number, zoom: number) => Math.abs(f0 * zoom - 1) < 0.01;
