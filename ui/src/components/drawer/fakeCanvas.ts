// A fake 2D context for the drawer's tests, which records what is drawn (jsdom has no canvas).
import { vi } from "vitest";

// Each fill as drawn: its colour, the blending in force and the outline's points.
export interface Fill {
  style: string;
  blend: string;
  points: [number, number][];
}

export function fakeCanvas(): { fills: Fill[]; clears: number } {
  const record = { fills: [] as Fill[], clears: 0 };
  let points: [number, number][] = [];
  const context = {
    fillStyle: "",
    globalCompositeOperation: "source-over",
    clearRect: () => {
      record.clears += 1;
    },
    beginPath: () => {
      points = [];
    },
    moveTo: (x: number, y: number) => points.push([x, y]),
    lineTo: (x: number, y: number) => points.push([x, y]),
    closePath: () => undefined,
    fill: () => record.fills.push({ style: context.fillStyle, blend: context.globalCompositeOperation, points }),
  };
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(context as unknown as RenderingContext);
  return record;
}
