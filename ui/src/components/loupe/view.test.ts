import { describe, expect, it } from "vitest";
import {
  clampZoom,
  doubleClickZoom,
  faceJump,
  facePercent,
  fitScale,
  minimapOf,
  minimapPan,
  nimaFill,
  pictureBox,
  wheelZoom,
  zoomAbout,
  type Point,
  type Size,
  type ZoomPan,
} from "./view";

const area: Size = { width: 1200, height: 800 };
const photo: Size = { width: 6000, height: 4000 };

// The photograph's pixel under a point of the area.
function photoPointAt(view: ZoomPan, pointer: Point): Point {
  const box = pictureBox(photo, view.zoom, view.pan, area);
  return { x: (pointer.x - box.left) / view.zoom, y: (pointer.y - box.top) / view.zoom };
}

describe("loupe geometry", () => {
  it("fits without enlarging and falls back to 1 when a size is unknown", () => {
    const cases: [Size, Size | null, number][] = [
      [area, photo, 0.2],
      [area, { width: 600, height: 400 }, 1],
      [{ width: 0, height: 0 }, photo, 1],
      [area, null, 1],
      [area, { width: 0, height: 0 }, 1],
      [area, { width: 0, height: 4000 }, 1],
    ];
    for (const [a, frame, fit] of cases) expect(fitScale(a, frame)).toBeCloseTo(fit);
  });

  it("keeps the photograph's point under the pointer while zooming, within 0.1 to 4", () => {
    const pointer = { x: 900, y: 150 };
    let view: ZoomPan = { zoom: 0.2, pan: { x: 37, y: -12 } };
    const before = photoPointAt(view, pointer);
    for (const deltaY of [-100, -100, -100, 100, -100]) {
      view = zoomAbout(view, wheelZoom(view.zoom, deltaY), pointer, area);
      const after = photoPointAt(view, pointer);
      expect(after.x).toBeCloseTo(before.x, 6);
      expect(after.y).toBeCloseTo(before.y, 6);
    }
    expect(view.zoom).toBeCloseTo(0.2 * 1.15 ** 3);
    expect(clampZoom(wheelZoom(4, -1))).toBe(4);
    expect(clampZoom(wheelZoom(0.1, 1))).toBe(0.1);
    // Without a pointer only the zoom changes.
    expect(zoomAbout(view, 9, null, area)).toEqual({ zoom: 4, pan: view.pan });
  });

  it("double click goes to 100 % and back to fit, about the pointer", () => {
    const pointer = { x: 300, y: 600 };
    const start: ZoomPan = { zoom: 0.2, pan: { x: 0, y: 0 } };
    const one = doubleClickZoom(start, 0.2, pointer, area);
    expect(one.zoom).toBe(1);
    expect(photoPointAt(one, pointer).x).toBeCloseTo(photoPointAt(start, pointer).x);
    const back = doubleClickZoom({ ...one, zoom: 1.004 }, 0.2, pointer, area);
    expect(back.zoom).toBeCloseTo(0.2);
  });

  it("jumps to a face's centre at 100 % and ignores a missing face", () => {
    const frame = { ...photo, faces: [{ x: 1000, y: 500, w: 200, h: 300 }] };
    const jump = faceJump(frame, 0)!;
    expect(jump).toEqual({ zoom: 1, pan: { x: 1900, y: 1350 } });
    expect(photoPointAt(jump, { x: area.width / 2, y: area.height / 2 })).toEqual({ x: 1100, y: 650 });
    expect(faceJump(frame, 1)).toBeNull();
  });

  it("places faces in percent and draws none on a placeholder without a size", () => {
    expect(facePercent({ x: 600, y: 400, w: 600, h: 800 }, photo)).toEqual({
      left: 10,
      top: 10,
      width: 10,
      height: 20,
    });
    expect(facePercent({ x: 1, y: 1, w: 1, h: 1 }, { width: 0, height: 0 })).toBeNull();
  });

  it("shows the minimap only while the picture overflows, with the part in view", () => {
    expect(minimapOf(photo, 0.2, { x: 0, y: 0 }, area)).toBeNull();
    expect(minimapOf({ width: 0, height: 4000 }, 1, { x: 0, y: 0 }, area)).toBeNull();
    const map = minimapOf(photo, 1, { x: 0, y: 0 }, area)!;
    expect(map.width).toBe(150);
    expect(map.height).toBe(100);
    expect(map.view).toEqual({ left: 60, top: 40, width: 30, height: 20 });
    // Panned to the top-left corner of the photograph.
    const corner = minimapOf(photo, 1, { x: 2400, y: 1600 }, area)!;
    expect(corner.view.left).toBeCloseTo(0);
    expect(corner.view.top).toBeCloseTo(0);
    // Only as wide as the photograph when it overflows in one direction only.
    const tall = minimapOf({ width: 1000, height: 3000 }, 1, { x: 0, y: 0 }, area)!;
    expect(tall.view.width).toBe(150);
  });

  it("recentres on a minimap click and the view then shows that point in the middle", () => {
    const pan = minimapPan(photo, 2, { x: 30, y: 80 }, 100);
    expect(pan).toEqual({ x: 3600, y: -2400 });
    const centre = photoPointAt({ zoom: 2, pan }, { x: 600, y: 400 });
    expect(centre.x).toBeCloseTo(1200);
    expect(centre.y).toBeCloseTo(3200);
    expect(minimapPan({ width: 0, height: 0 }, 2, { x: 30, y: 80 }, 0)).toEqual({ x: 0, y: 0 });
  });

  it("fills the composition bar from 3.5 to 5.1", () => {
    expect([3, 3.5, 4.3, 5.1, 6].map(nimaFill)).toEqual([0, 0, expect.closeTo(0.5), 1, 1]);
  });
});
