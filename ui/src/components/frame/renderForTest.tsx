// Draws a view into a detached element of jsdom for a component test, inside React's act.
//
//   const view = render(<TrashButton />);
//   view.get("trash-button").click();
//   view.unmount();
import { act, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import "../../i18n";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export function render(node: ReactNode) {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root = createRoot(container);
  act(() => root.render(node));
  const find = (testId: string) => container.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
  return {
    container,
    find,
    get(testId: string): HTMLElement {
      const element = find(testId);
      if (!element) throw new Error(`no element ${testId}`);
      return element;
    },
    unmount() {
      act(() => root.unmount());
      container.remove();
    },
  };
}

// Runs a change of the store (or a click) inside act, so the views have redrawn when it returns.
export function update(change: () => void): void {
  act(change);
}
