// Mounting views in jsdom for the drawer's tests: a root in a fresh element, and a fake 2D context
// that records what is drawn (jsdom has no canvas).
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { vi } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  host: HTMLElement;
  render(element: ReactElement): void;
  get(testId: string): HTMLElement | null;
  press(testId: string): Promise<void>;
  unmount(): void;
}

export function mount(): Mounted {
  const host = document.createElement("div");
  document.body.append(host);
  const root: Root = createRoot(host);
  const get = (testId: string) => host.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
  return {
    host,
    get,
    render: (element) => act(() => root.render(element)),
    press: (testId) => act(async () => get(testId)!.click()),
    unmount: () => {
      act(() => root.unmount());
      host.remove();
    },
  };
}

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
