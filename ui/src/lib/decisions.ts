// Path matching and undo entries: how the paths that the back end answers are matched to frames.
//
//   const key = pathKey(entry.path);             // compared with pathKey(frame.path)
//   const restored = applyUndoEntry(frame, entry);
import type { Frame, UndoEntry } from "./api";

// The matching key of a path: backslashes turned into "/", the case kept exactly. The frames'
// files live on Linux file systems, where names differ by case ("IMG_1.JPG" and "img_1.jpg" are two
// frames), and the back end's frame id keeps the exact case too.
export function pathKey(path: string): string {
  return path.includes("\\") ? path.replaceAll("\\", "/") : path;
}

// The long-path prefix "\\?\" that event paths may carry and the answered root does not.
function withoutLongPrefix(key: string): string {
  return key.startsWith("//?/") ? key.slice(4) : key;
}

// True when the path lies inside the root (the root itself is not inside it).
export function isUnderRoot(path: string, root: string): boolean {
  const base = withoutLongPrefix(pathKey(root));
  const prefix = base.endsWith("/") ? base : `${base}/`;
  const key = withoutLongPrefix(pathKey(path));
  return key.length > prefix.length && key.startsWith(prefix);
}

// The frame as the undone step left it: no recorded verdict falls back to the automatic one.
export function applyUndoEntry(frame: Frame, entry: UndoEntry): Frame {
  return {
    ...frame,
    verdict: entry.verdict ?? frame.aiVerdict,
    human: entry.human,
    stars: entry.stars,
    label: entry.label,
  };
}

// The key digit under which a group label decision is recorded: the label number plus 5.
export function labelKeyDigit(label: number | null): number | null {
  return label === null ? null : label + 5;
}
