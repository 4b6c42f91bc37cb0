// Drawing a view into jsdom for the component tests, and pressing its buttons.
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Drawn {
  container: HTMLElement;
  find(testId: string): HTMLElement | null;
  get(testId: string): HTMLElement;
  text(testId: string): string;
  click(testId: string): Promise<void>;
  unmount(): void;
}

export async function draw(element: ReactElement): Promise<Drawn> {
  const container = document.createElement("div");
  document.body.appendChild(container);
  let root!: Root;
  await act(async () => {
    root = createRoot(container);
    root.render(element);
  });
  const find = (testId: string) => document.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
  const get = (testId: string) => {
    const found = find(testId);
    if (!found) throw new Error(`no element ${testId}`);
    return found;
  };
  return {
    container,
    find,
    get,
    text: (testId) => get(testId).textContent ?? "",
    click: async (testId) => {
      await act(async () => {
        get(testId).click();
      });
    },
    unmount: () => {
      act(() => root.unmount());
      container.remove();
    },
  };
}

// Lets due promise callbacks run and the view redraw.
export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}
