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
