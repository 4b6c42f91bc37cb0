// One frame large. Drawn from the shoot store; nothing to show until the view is built.
export function Loupe() {
  return null;
}
