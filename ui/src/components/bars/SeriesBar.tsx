// The bar over the grid while a series is open. Drawn from the shoot store; nothing to show until the view is built.
export function SeriesBar() {
  return null;
}
