// The geometry of the loupe: zoom about a point, fit, the minimap and the jump to a face. Plain
// functions over sizes and points, so the view only measures and draws.
//
//   const fit = fitScale(area, frame);                      // never above 1
//   const next = zoomAbout(view, wheelZoom(view.zoom, e.deltaY), pointerInArea, area);
//   const map = minimapOf(frame, zoom, pan, area);          // null while the picture fits

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface ZoomPan {
  zoom: number;
  pan: Point;
}

export const minZoom = 0.1;
export const maxZoom = 4;
export const wheelStep = 1.15;
export const buttonStep = 1.25;
export const oneToOneTolerance = 0.005;
export const pixelatedAbove = 1.5;
export const minimapWidth = 150;

const origin: Point = { x: 0, y: 0 };

export const clampZoom = (zoom: number) => Math.min(maxZoom, Math.max(minZoom, zoom));

// A photograph's size is usable only when both sides are above 0; placeholders of frames still being
// read carry 0, and every ratio below must then fall back instead of dividing by it.
export const hasSize = (size: Size | null | undefined): size is Size => !!size && size.width > 0 && size.height > 0;

// The scale at which the whole photograph fits into the area, never above 1.
export function fitScale(area: Size, frame: Size | null | undefined): number {
  if (!hasSize(frame) || area.width <= 0) return 1;
  return Math.min(area.width / frame.width, area.height / frame.height, 1);
}

export const isOneToOne = (zoom: number) => Math.abs(zoom - 1) < oneToOneTolerance;

// The zoom after one wheel notch: away from the user (negative delta) enlarges.
export const wheelZoom = (zoom: number, deltaY: number) => (deltaY < 0 ? zoom * wheelStep : zoom / wheelStep);

// A new zoom, clamped. With a pointer (relative to the area's top-left corner) the photograph's point
// under it stays put: m = pointer − area centre, pan′ = m − (m − pan) × zoom′ / zoom.
export function zoomAbout(current: ZoomPan, zoom: number, pointer: Point | null, area: Size): ZoomPan {
  const next = clampZoom(zoom);
  if (!pointer || current.zoom <= 0) return { zoom: next, pan: current.pan };
  const mx = pointer.x - area.width / 2;
  const my = pointer.y - area.height / 2;
  const ratio = next / current.zoom;
  return { zoom: next, pan: { x: mx - (mx - current.pan.x) * ratio, y: my - (my - current.pan.y) * ratio } };
}

// A double click: to 100 % about the pointer, or back to the fit scale when already at 100 %.
export function doubleClickZoom(current: ZoomPan, fit: number, pointer: Point, area: Size): ZoomPan {
  return zoomAbout(current, isOneToOne(current.zoom) ? fit : 1, pointer, area);
}

// The picture box in the area: the photograph at the zoom, centred and moved by the pan.
export function pictureBox(frame: Size, zoom: number, pan: Point, area: Size) {
  const width = Math.max(0, frame.width) * zoom;
  const height = Math.max(0, frame.height) * zoom;
  return { left: (area.width - width) / 2 + pan.x, top: (area.height - height) / 2 + pan.y, width, height };
}

export interface FaceBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

// A face as percentages of the photograph, for a box inside the picture box; null without a size.
export function facePercent(face: FaceBox, frame: Size) {
  if (!hasSize(frame)) return null;
  return {
    left: (face.x / frame.width) * 100,
    top: (face.y / frame.height) * 100,
    width: (face.w / frame.width) * 100,
    height: (face.h / frame.height) * 100,
  };
}

// 100 % with the face's centre in the middle of the area; null when there is no such face.
export function faceJump(frame: Size & { faces: readonly FaceBox[] }, index: number): ZoomPan | null {
  const face = frame.faces[index];
  if (!face) return null;
  return {
    zoom: 1,
    pan: { x: -(face.x + face.w / 2 - frame.width / 2), y: -(face.y + face.h / 2 - frame.height / 2) },
  };
}

export interface Minimap {
  width: number;
  height: number;
  view: { left: number; top: number; width: number; height: number };
}

// The minimap while the picture box overflows the area, else null. The rectangle is the part in view,
// in minimap pixels; the minimap clips it.
export function minimapOf(frame: Size, zoom: number, pan: Point, area: Size): Minimap | null {
  if (!hasSize(frame) || zoom <= 0) return null;
  if (frame.width * zoom <= area.width && frame.height * zoom <= area.height) return null;
  const s = minimapWidth / frame.width;
  const vw = Math.min(frame.width, area.width / zoom);
  const vh = Math.min(frame.height, area.height / zoom);
  const cx = frame.width / 2 - pan.x / zoom;
  const cy = frame.height / 2 - pan.y / zoom;
  return {
    width: minimapWidth,
    height: Math.round(minimapWidth * (frame.height / frame.width)),
    view: { left: (cx - vw / 2) * s, top: (cy - vh / 2) * s, width: vw * s, height: vh * s },
  };
}

// A click at (px, py) in a minimap of the given height centres the view there; the zoom stays.
export function minimapPan(frame: Size, zoom: number, point: Point, mapHeight: number): Point {
  if (!hasSize(frame) || mapHeight <= 0) return origin;
  const x = (point.x / minimapWidth) * frame.width;
  const y = (point.y / mapHeight) * frame.height;
  return { x: (frame.width / 2 - x) * zoom, y: (frame.height / 2 - y) * zoom };
}

// How much of the composition bar is filled: 3.5 empty, 5.1 full.
export const nimaFill = (value: number) => Math.min(1, Math.max(0, (value - 3.5) / (5.1 - 3.5)));
