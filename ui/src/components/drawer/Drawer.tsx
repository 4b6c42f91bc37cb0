// The side drawer. Drawn from the shoot store; nothing to show until the view is built.
export function Drawer() {
  return null;
}
