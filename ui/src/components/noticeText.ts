// The text of a line kept as a message key and its values, in the language shown now: a value that is
// itself such a line is translated first, so a sentence and the clause inside it switch together.
//
//   noticeText(t, { key: "selection.moved", values: { count: 3, hdr: { key: "drawer.hdrSkipped", values: { count: 1 } } } })
import type { TFunction } from "i18next";
import type { Notice } from "../store/types";

function isNotice(value: unknown): value is Notice {
  return typeof value === "object" && value !== null && typeof (value as Notice).key === "string";
}

export function noticeText(t: TFunction, notice: Notice): string {
  const values: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(notice.values ?? {})) {
    values[name] = isNotice(value) ? noticeText(t, value) : value;
  }
  return t(notice.key, values);
}

// The report of a move into _Rejected from the selection bar or the drawer's filter box, in that
// place's own words: how many moved, how many failed with the first reason, and the bracket frames
// the move left alone.
const movedKeys = {
  selection: { moved: "selection.moved", partly: "selection.movedPartly" },
  drawer: { moved: "drawer.moved", partly: "drawer.movedPartly" },
} as const;

export function movedNotice(
  from: keyof typeof movedKeys,
  result: { moved: number; failed: readonly string[]; protectedSkipped: number },
): Notice {
  const skipped = result.protectedSkipped;
  const hdr = skipped > 0 ? { key: "drawer.hdrSkipped", values: { count: skipped } } : "";
  if (result.failed.length === 0) return { key: movedKeys[from].moved, values: { count: result.moved, hdr } };
  const failed = { failed: result.failed.length, first: result.failed[0] };
  return { key: movedKeys[from].partly, values: { count: result.moved, ...failed, hdr } };
}
