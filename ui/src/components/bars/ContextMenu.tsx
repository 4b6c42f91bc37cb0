// The frame menu. Drawn from the shoot store; nothing to show until the view is built.
export function ContextMenu() {
  return null;
}
