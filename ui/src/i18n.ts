// The message catalogue: 20 languages, the language chosen at start and later, and the document's
// language and writing direction. English (the fallback) is in the script; every other table is a
// chunk of its own, fetched when its language is first chosen, so the page starts without them.
//
//   import { setLanguage, Markup } from "./i18n";
//   const { t } = useTranslation();  t("common.frames", { count: 3 })   // "3 frames"
//   <Markup i18nKey="selection.selected" values={{ count, total }} components={{ b: <b className="tnum" /> }} />
import i18next, { type BackendModule, type FormatterModule } from "i18next";
import { createElement, type ReactElement } from "react";
import { Trans, initReactI18next } from "react-i18next";
import { invoke, osLocale } from "./lib/bridge";
import english from "./locales/en/translation.json";

export type Direction = "rtl";

export interface LanguageInfo {
  name: string;
  nativeName: string;
  priority: number;
  direction?: Direction;
}

export const languages: Record<string, LanguageInfo> = {
  en: { name: "English", nativeName: "English", priority: 1 },
  zh: { name: "Simplified Chinese", nativeName: "简体中文", priority: 2 },
  "zh-TW": { name: "Traditional Chinese", nativeName: "繁體中文", priority: 3 },
  es: { name: "Spanish", nativeName: "Español", priority: 4 },
  fr: { name: "French", nativeName: "Français", priority: 5 },
  de: { name: "German", nativeName: "Deutsch", priority: 6 },
  ja: { name: "Japanese", nativeName: "日本語", priority: 7 },
  ko: { name: "Korean", nativeName: "한국어", priority: 8 },
  vi: { name: "Vietnamese", nativeName: "Tiếng Việt", priority: 9 },
  pl: { name: "Polish", nativeName: "Polski", priority: 10 },
  it: { name: "Italian", nativeName: "Italiano", priority: 11 },
  ru: { name: "Russian", nativeName: "Русский", priority: 12 },
  uk: { name: "Ukrainian", nativeName: "Українська", priority: 13 },
  pt: { name: "Portuguese", nativeName: "Português", priority: 14 },
  cs: { name: "Czech", nativeName: "Čeština", priority: 15 },
  tr: { name: "Turkish", nativeName: "Türkçe", priority: 16 },
  ar: { name: "Arabic", nativeName: "العربية", priority: 17, direction: "rtl" },
  he: { name: "Hebrew", nativeName: "עברית", priority: 18, direction: "rtl" },
  sv: { name: "Swedish", nativeName: "Svenska", priority: 19 },
  bg: { name: "Bulgarian", nativeName: "Български", priority: 20 },
};

export type MessageTable = { [key: string]: string | MessageTable };

// One table per folder of ./locales; the folder's name is the language code. Each is loaded when
// first needed.
const tableLoaders = import.meta.glob<MessageTable>(["./locales/*/translation.json", "!./locales/en/*"], {
  import: "default",
});
const codeOfPath = (path: string): string => path.split("/")[2];
const loaders: Record<string, () => Promise<MessageTable>> = Object.fromEntries(
  Object.entries(tableLoaders).map(([path, load]) => [codeOfPath(path), load]),
);

// Inserted values are wrapped in a first-strong isolate (U+2068 … U+2069) wherever they could be
// reordered: in every message of a right-to-left language, and in any message when the value itself
// holds right-to-left letters (a Hebrew folder name in an English sentence). The value's own
// direction then decides how it reads, and it cannot pull the words around it out of order: a
// Latin name or a path inside an Arabic sentence, a count beside an arrow. The marks are invisible;
// a left-to-right value in a left-to-right sentence needs none and is inserted as it is.
export const isolateStart = "\u2068";
export const isolateEnd = "\u2069";
const rightToLeftLetter = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;

// A run of Latin words inside a right-to-left sentence ("Reject", "Ctrl+Z", "CLIP ViT-B"), not a
// placeholder's or a tag's name, nor a part of a word such as _Rejected or .xmp.
const latinRun = /(?<![{</.\w])[A-Za-z][A-Za-z0-9]*(?:[ +-][A-Za-z0-9]+)*(?![\w}>])/g;

// A right-to-left table is read with these changes made in code, so that every such table gets them
// and the tables themselves stay as translated: an arrow that says "becomes" or "goes to" points
// the way the line is read; the folder names _Rejected and _Selected, which are the same on disk in
// every language, run left to right (a left-to-right isolate, so the underscore stays at their
// start); and in a sentence of right-to-left words every Latin run is isolated, so that the
// signs and figures beside it keep their places («Reject» + 4★ reads as written).
export function forRightToLeft(text: string): string {
  const mirrored = text.replaceAll("→", "←");
  const isolated = rightToLeftLetter.test(mirrored)
    ? mirrored.replace(latinRun, (run) => isolateStart + run + isolateEnd)
    : mirrored;
  return isolated.replace(/(?<!\u2066)_(?:Rejected|Selected)\b/g, (name) => `\u2066${name}\u2069`);
}

function mapTable(table: MessageTable, change: (text: string) => string): MessageTable {
  return Object.fromEntries(
    Object.entries(table).map(([key, value]) => [
      key,
      typeof value === "string" ? change(value) : mapTable(value, change),
    ]),
  );
}

// A table as the catalogue holds it: right-to-left tables read with their changes made.
function prepared(code: string, table: MessageTable): MessageTable {
  return isRtl(code) ? mapTable(table, forRightToLeft) : table;
}

export async function loadTable(code: string): Promise<MessageTable> {
  if (code === "en") return english;
  const load = loaders[code];
  if (load === undefined) throw new Error(`no message table for ${code}`);
  return prepared(code, await load());
}

// The library asks for a language's table whenever a language not yet loaded is chosen or read
// (changeLanguage, loadLanguages); the switch completes once it is in.
const tableBackend: BackendModule = {
  type: "backend",
  init: () => undefined,
  read: (language, _namespace, callback) => {
    loadTable(language).then(
      (table) => callback(null, table),
      (error: unknown) => callback(error instanceof Error ? error : new Error(String(error)), false),
    );
  },
};

export interface LanguageEntry {
  code: string;
  name: string;
  nativeName: string;
  priority: number;
}

export const languageList: LanguageEntry[] = ["en", ...Object.keys(loaders)]
  .filter((code) => code in languages)
  .map((code) => ({
    code,
    name: languages[code].name,
    nativeName: languages[code].nativeName,
    priority: languages[code].priority,
  }))
  .sort((a, b) => a.priority - b.priority);

export const languageCodes: string[] = languageList.map((entry) => entry.code);

export const LANGUAGE_STORAGE_KEY = "yqm-ui-language";

export function isRtl(code: string): boolean {
  const base = code.split("-")[0].toLowerCase();
  return languages[base]?.direction === "rtl";
}

export function storedLanguage(): string | null {
  try {
    const code = localStorage.getItem(LANGUAGE_STORAGE_KEY);
    return code !== null && languageCodes.includes(code) ? code : null;
  } catch {
    return null;
  }
}

// The catalogue's code for a system locale tag: the whole tag, else its language part, compared
// without regard to case.
export function matchLocale(tag: string | null | undefined): string | null {
  if (!tag) return null;
  const lower = tag.toLowerCase();
  const whole = languageCodes.find((code) => code.toLowerCase() === lower);
  if (whole) return whole;
  const base = lower.split("-")[0];
  return languageCodes.find((code) => code.toLowerCase() === base) ?? null;
}

// The shell is told the direction too: the toolkit lays out its own pop-ups (the lists of a
// <select>) and dialogs by it.
function applyDocumentLanguage(code: string): void {
  const root = document.documentElement;
  const direction = isRtl(code) ? "rtl" : "ltr";
  root.setAttribute("dir", direction);
  root.setAttribute("lang", code);
  // A page without the shell (a test) has no one to tell.
  invoke("plugin:window|set_direction", { direction }).catch(() => undefined);
}

export function setLanguage(code: string): Promise<unknown> | undefined {
  if (!languageCodes.includes(code)) return undefined;
  try {
    localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
  } catch {
    // Not stored: the language still changes for this run.
  }
  return i18next.changeLanguage(code);
}

// Until the user picks a language, each start follows the system's locale (without storing it).
export async function syncLanguageFromSystem(askLocale: () => Promise<string | null> = osLocale): Promise<void> {
  if (storedLanguage() !== null) return;
  try {
    const code = matchLocale(await askLocale());
    if (code !== null && code !== i18next.language) await i18next.changeLanguage(code);
  } catch (error) {
    console.warn("Failed to sync language from system locale:", error);
  }
}

// The view for messages with markup (`b`, `code`, `muted`): each tag becomes the element given
// for it in `components`.
export function Markup(props: {
  i18nKey: string;
  values?: Record<string, unknown>;
  count?: number;
  components: Record<string, ReactElement>;
}): ReactElement {
  return createElement(Trans, {
    i18nKey: props.i18nKey,
    values: props.values,
    count: props.count,
    components: props.components,
  });
}

export function isolate(value: unknown, lng: string | undefined): unknown {
  if (value === undefined || value === null) return value;
  const text = String(value);
  if (text === "" || !(isRtl(lng ?? "") || rightToLeftLetter.test(text))) return value;
  return isolateStart + text + isolateEnd;
}

// The library's formatter, replaced by one that isolates every value (no message names a format).
const isolatingFormatter: FormatterModule = {
  type: "formatter",
  init: () => undefined,
  add: () => undefined,
  addCached: () => undefined,
  // A value left as it is (a number, an absent value) is made text or reported missing by the library.
  format: (value, _format, lng) => isolate(value, lng) as string,
};

i18next.on("languageChanged", applyDocumentLanguage);

const startLanguage = storedLanguage() ?? "en";

// Settles once the start language's table is in (at once for English): the page draws after it,
// so a stored language never shows English first.
export const languageReady: Promise<unknown> = i18next
  .use(initReactI18next)
  .use(isolatingFormatter)
  .use(tableBackend)
  .init({
    resources: { en: { translation: english } },
    partialBundledLanguages: true,
    lng: startLanguage,
    fallbackLng: "en",
    ns: ["translation"],
    defaultNS: "translation",
    interpolation: { escapeValue: false, alwaysFormat: true },
    react: { useSuspense: false },
    initAsync: false,
    returnNull: false,
  })
  .catch(() => undefined);
applyDocumentLanguage(startLanguage);

export default i18next;
