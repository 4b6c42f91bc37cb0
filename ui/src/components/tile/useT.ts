// The message lookup of tiles. A tile is made of several small views and hundreds of tiles mount
// while the grid scrolls: the general hook binds listeners of its own for every one of them, and a
// lookup walks the catalogue each time. Here one language listener serves all views, messages
// without values are kept per language once looked up, and each view still redraws when the
// language changes.
//
//   const t = useT();   t("tile.noPreview")   t("tile.humanCount", { count: 2 })
import i18next, { type TFunction } from "i18next";
import { useSyncExternalStore } from "react";

let language = i18next.language;
const listeners = new Set<() => void>();
const plain = new Map<string, string>();

i18next.on("languageChanged", (code: string) => {
  language = code;
  plain.clear();
  for (const listener of listeners) listener();
});

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const currentLanguage = () => language;

const t = ((...args: Parameters<TFunction>) => {
  const [key] = args;
  if (args.length !== 1 || typeof key !== "string") return i18next.t(...args);
  let message = plain.get(key);
  if (message === undefined) {
    message = i18next.t(key);
    plain.set(key, message);
  }
  return message;
}) as TFunction;

export function useT(): TFunction {
  useSyncExternalStore(subscribe, currentLanguage);
  return t;
}
