// Writing text to the system clipboard, and how paths copied together are joined.
//
//   await copyText(paths.join(pathSeparator));   // rejects when the clipboard refuses
export const pathSeparator = "\n";

export function copyText(text: string): Promise<void> {
  if (!navigator.clipboard?.writeText) return Promise.reject("the clipboard is not available");
  return navigator.clipboard.writeText(text);
}
