// Drawing views into jsdom for the component tests: a React root in a fresh element of the
// document, every change inside React's act, lookups by test id. Imported by tests only.
//
//   const view = render(<TrashButton />);          // mount() gives an empty root to render into
//   view.get("trash-button");                      // throws when it is not there; find() answers null
//   update(() => shootStore.setState({ ... }));    // a change of the store, the views redrawn
//   await view.click("export-button");
//   view.unmount();
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import "../i18n";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  host: HTMLElement;
  // Draws the node, or draws it again with new inputs.
  render(node: ReactNode): void;
  find(testId: string): HTMLElement | null;
  get(testId: string): HTMLElement;
  text(testId: string): string;
  // Clicks inside an asynchronous act, so that what the click started has had its first turn.
  click(testId: string): Promise<void>;
  unmount(): void;
}

export function mount(): Mounted {
  return mountRoot().mounted;
}

function mountRoot(): { mounted: Mounted; root: Root } {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const find = (testId: string) => host.querySelector<HTMLElement>(`[data-testid="${testId}"]`);
  const get = (testId: string) => {
    const found = find(testId);
    if (!found) throw new Error(`no element ${testId}`);
    return found;
  };
  const mounted: Mounted = {
    host,
    render: (node) => act(() => root.render(node)),
    find,
    get,
    text: (testId) => get(testId).textContent ?? "",
    click: (testId) =>
      act(async () => {
        get(testId).click();
      }),
    unmount: () => {
      act(() => root.unmount());
      host.remove();
    },
  };
  return { mounted, root };
}

export function render(node: ReactNode): Mounted {
  const mounted = mount();
  mounted.render(node);
  return mounted;
}

// Draws inside an asynchronous act, for views whose first effects start work that answers at once.
export async function draw(node: ReactNode): Promise<Mounted> {
  const { mounted, root } = mountRoot();
  await act(async () => root.render(node));
  return mounted;
}

// Runs a change of the store (or a click) inside act, so the views have redrawn when it returns.
export function update(change: () => void): void {
  act(change);
}

// Lets due promise callbacks run and the view redraw.
export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  });
}
