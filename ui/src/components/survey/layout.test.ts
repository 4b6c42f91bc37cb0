import { describe, expect, it } from "vitest";
import {
  cellFit,
  clampSurveyZoom,
  dragCentre,
  isFit,
  isSurveyOneToOne,
  placeInCell,
  surveyCells,
  surveyGrid,
  surveyMaxZoom,
  wheelAbout,
  type SurveyView,
} from "./layout";

describe("survey layout", () => {
  it("puts up to three frames in one row and more in a near-square grid", () => {
    const cases: [number, number, number][] = [
      [2, 2, 1],
      [3, 3, 1],
      [4, 2, 2],
      [5, 3, 2],
      [6, 3, 2],
    ];
    for (const [count, columns, rows] of cases) expect(surveyGrid(count)).toEqual({ columns, rows });
  });

  it("places cells with 8-pixel gaps, and gives empty cells before the area is measured", () => {
    const six = surveyCells(6, { width: 1216, height: 808 });
    expect(six.cell).toEqual({ width: 400, height: 400 });
    expect([0, 2, 3, 5].map(six.at)).toEqual([
      { x: 0, y: 0 },
      { x: 816, y: 0 },
      { x: 0, y: 408 },
      { x: 816, y: 408 },
    ]);
    const four = surveyCells(4, { width: 808, height: 608 });
    expect(four.at(3)).toEqual({ x: 408, y: 308 });
    expect(surveyCells(2, { width: 0, height: 0 }).cell).toEqual({ width: 0, height: 0 });
    expect(cellFit({ width: 0, height: 0 }, { width: 6000, height: 4000 })).toBe(1);
    expect(cellFit({ width: 400, height: 400 }, { width: 0, height: 0 })).toBe(1);
  });

  it("lets the first frame reach four image pixels per screen pixel", () => {
    const f0 = cellFit({ width: 1500, height: 1500 }, { width: 6000, height: 4000 });
    expect(f0).toBe(0.25);
    const max = surveyMaxZoom(f0);
    expect(max).toBe(16);
    expect(clampSurveyZoom(1 / f0, max)).toBe(4);
    expect(isSurveyOneToOne(f0, 4)).toBe(true);
    expect(clampSurveyZoom(40, max)).toBe(16);
    expect(clampSurveyZoom(0.5, max)).toBe(1);
    expect(surveyMaxZoom(0)).toBe(4);
    // A frame smaller than its cell: fit and 1:1 are one and the same.
    const small = cellFit({ width: 1500, height: 1500 }, { width: 800, height: 600 });
    expect(small).toBe(1);
    expect(isFit(1) && isSurveyOneToOne(small, 1)).toBe(true);
  });

  it("zooms the wheel about the pointer and does nothing turning towards the user at 1", () => {
    const cell = { width: 600, height: 400 };
    const frame = { width: 6000, height: 4000 };
    const fit = cellFit(cell, frame);
    const start: SurveyView = { zoom: 1, centre: { x: 0.5, y: 0.5 } };
    expect(wheelAbout(start, cell, frame, fit, { x: 100, y: 50 }, 120, 40)).toEqual(start);

    const pointer = { x: 420, y: 130 };
    const underPointer = (view: SurveyView) => {
      const box = placeInCell(cell, frame, fit, view);
      return { u: (pointer.x - box.left) / box.width, v: (pointer.y - box.top) / box.height };
    };
    let view = start;
    const before = underPointer(view);
    for (let i = 0; i < 4; i += 1) view = wheelAbout(view, cell, frame, fit, pointer, -120, 40);
    expect(view.zoom).toBeCloseTo(1.15 ** 4);
    expect(underPointer(view).u).toBeCloseTo(before.u);
    expect(underPointer(view).v).toBeCloseTo(before.v);
  });

  it("stops the centre at the image edges while dragging", () => {
    const drag = { pointer: { x: 100, y: 100 }, centre: { x: 0.5, y: 0.5 }, displayed: { width: 1000, height: 500 } };
    expect(dragCentre(drag, { x: 0, y: 150 })).toEqual({ x: 0.6, y: 0.4 });
    expect(dragCentre(drag, { x: -5000, y: 5000 })).toEqual({ x: 1, y: 0 });
    expect(dragCentre({ ...drag, displayed: { width: 0, height: 0 } }, { x: 0, y: 0 })).toEqual(drag.centre);
  });
});
