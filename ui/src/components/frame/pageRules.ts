// Rules of the whole page, installed once at start: the browser's own context menu appears only
// where text is typed, and nothing dropped on the window is opened by the web view.

// Text fields and editable content keep the browser's menu (cut, copy, paste); sliders do not.
export function keepsBrowserMenu(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) return target.type !== "range";
  return target.isContentEditable;
}

export function installPageRules(doc: Document = document): void {
  doc.addEventListener("contextmenu", (event) => {
    if (!keepsBrowserMenu(event.target)) event.preventDefault();
  });
  // A folder or file dropped on the window does nothing.
  doc.addEventListener("dragover", (event) => event.preventDefault());
  doc.addEventListener("drop", (event) => event.preventDefault());
}
