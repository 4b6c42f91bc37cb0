// Sending the rejects to the Trash. Drawn from the shoot store; nothing to show until the view is built.
export function RecycleDialog() {
  return null;
}
