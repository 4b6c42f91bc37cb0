// Why the AI is off, in the page's language. The back end gives its reason in its own words (they
// stay as they are in its log and notes); the reasons it is known to give are shown from the
// catalogue with their details put in, any other as the back end wrote it, and no reason at all as
// the catalogue's general one.
//
//   aiReasonText(t, "нет файлов моделей: a.onnx, b.onnx")         // "model files are missing: a.onnx, b.onnx"
//   aiReasonText(t, "нет файлов моделей: a.onnx, b.onnx", true)   // "model files are missing: a.onnx +1"
import type { TFunction } from "i18next";
import type { Notice } from "../../store/types";
import { noticeText } from "../noticeText";

// Each known reason: its pattern, its message key, and the names of the values its groups carry.
const knownReasons: readonly (readonly [RegExp, string, readonly string[]])[] = [
  [/^ИИ не инициализирован$/, "topbar.ai.reasons.notStarted", []],
  [/^ИИ недоступен$/, "topbar.ai.reasons.unavailable", []],
  [/^libonnxruntime\.so\.1 не найдена: (.+)$/s, "topbar.ai.reasons.libraryMissing", ["path"]],
  [/^libonnxruntime\.so\.1 не грузится \([^)]*\): (.+)$/s, "topbar.ai.reasons.libraryBroken", ["detail"]],
  [
    /^(?:это не libonnxruntime\.so\.1: нет экспорта OrtGetApiBase|libonnxruntime\.so\.1: OrtGetApiBase вернул NULL)$/,
    "topbar.ai.reasons.notTheLibrary",
    [],
  ],
  [
    /^libonnxruntime\.so\.1 версии (.+) старее, чем требует сборка \(нужен API (1\.\d+)\.x\)$/s,
    "topbar.ai.reasons.libraryOld",
    ["version", "api"],
  ],
  [/^ONNX Runtime не поднялся: (.+)$/s, "topbar.ai.reasons.runtimeFailed", ["detail"]],
  [/^нет файлов моделей: (.+)$/s, "topbar.ai.reasons.modelsMissing", ["files"]],
];

// The message of a reason the back end is known to give, or null for any other.
export function aiReasonNotice(note: string): Notice | null {
  for (const [pattern, key, names] of knownReasons) {
    const found = pattern.exec(note);
    if (found) return { key, values: Object.fromEntries(names.map((name, i) => [name, found[i + 1]])) };
  }
  return null;
}

// A list of names shortened to its first and how many more: "a.onnx, b.onnx, c.onnx" → "a.onnx +2".
export function shortList(names: string): string {
  const all = names.split(", ");
  return all.length > 1 ? `${all[0]} +${all.length - 1}` : names;
}

// With `short`, a list of missing files is shortened (`shortList`), so that a banner keeps to one
// line; the full text goes in its tooltip.
export function aiReasonText(t: TFunction, note: string | null, short = false): string {
  if (note === null) return t("topbar.ai.fallback");
  const notice = aiReasonNotice(note);
  if (notice === null) return note;
  if (short && typeof notice.values?.files === "string") {
    return noticeText(t, { ...notice, values: { ...notice.values, files: shortList(notice.values.files) } });
  }
  return noticeText(t, notice);
}
