// The bar over the work area while frames are selected. Drawn from the shoot store; nothing to show until the view is built.
export function SelectionBar() {
  return null;
}
