// The finishing summary. Drawn from the shoot store; nothing to show until the view is built.
export function SummaryDialog() {
  return null;
}
