// The grid of frames. Drawn from the shoot store; nothing to show until the view is built.
export function Grid() {
  return null;
}
