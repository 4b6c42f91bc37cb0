// Every table against the English one: same keys, the language's own plural forms, the same
// placeholders and tags, the texts that never change, and no empty text.
import { describe, expect, it } from "vitest";

type Table = { [key: string]: string | Table };
const tables = import.meta.glob<Table>("./*/translation.json", { eager: true, import: "default" });
const byCode = Object.fromEntries(Object.entries(tables).map(([path, table]) => [path.split("/")[1], table]));

const PLURAL_SUFFIX = /_(zero|one|two|few|many|other)$/;
const INVARIANT: Record<string, string> = {
  "app.name": "Marlowen",
  "verdict.keep": "Keep",
  "verdict.maybe": "Maybe",
  "verdict.reject": "Reject",
  "footer.keep": "Keep",
  "footer.maybe": "Maybe",
  "footer.reject": "Reject",
  "topbar.undo": "Undo",
  "footer.undo": "Undo",
  "common.working": "…",
  "selection.bulk.verdict": "{{count}} → {{verdict}}",
  "selection.bulk.stars": "{{count}} → {{stars}}★",
};

function flatten(table: Table, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(table)) {
    const path = prefix + key;
    if (typeof value === "string") out.set(path, value);
    else for (const [k, v] of flatten(value, path + ".")) out.set(k, v);
  }
  return out;
}

const sorted = (items: Iterable<string>) => [...new Set(items)].sort();
const placeholders = (text: string) => sorted(text.match(/\{\{\s*[\w.]+\s*\}\}/g) ?? []);
const tags = (text: string) => (text.match(/<\/?[a-z]+>/g) ?? []).join("");

const english = flatten(byCode.en);
const baseKeys = sorted([...english.keys()].map((k) => k.replace(PLURAL_SUFFIX, "")));
const pluralKeysOf = (table: Map<string, string>) =>
  sorted([...table.keys()].filter((k) => PLURAL_SUFFIX.test(k)).map((k) => k.replace(PLURAL_SUFFIX, "")));

// Every table gives these keys plural forms. Any other key may have forms in some tables (where a
// count before a noun must agree with it, English included) and one text in the rest ("label: count",
// or a language whose nouns do not change with the count).
const EVERYWHERE_PLURAL = ["common.frames", "common.sidecars", "drawer.filterPreview", "loupe.stackTitle"];
const somewherePlural = sorted(Object.values(byCode).flatMap((table) => pluralKeysOf(flatten(table))));

// The forms a table has for a key: its plural suffixes, and "" for a text without one.
function formsOf(table: Map<string, string>, key: string): string[] {
  return sorted(
    [...table.keys()].filter((k) => k.replace(PLURAL_SUFFIX, "") === key).map((k) => k.match(PLURAL_SUFFIX)?.[1] ?? ""),
  );
}

describe("message catalogue", () => {
  it("holds the 20 languages", () => {
    expect(Object.keys(byCode).sort()).toEqual([
      "ar",
      "bg",
      "cs",
      "de",
      "en",
      "es",
      "fr",
      "he",
      "it",
      "ja",
      "ko",
      "pl",
      "pt",
      "ru",
      "sv",
      "tr",
      "uk",
      "vi",
      "zh",
      "zh-TW",
    ]);
    expect(pluralKeysOf(english)).toEqual(expect.arrayContaining(EVERYWHERE_PLURAL));
  });

  it.each(Object.keys(byCode))("%s matches English", (code) => {
    const table = flatten(byCode[code]);
    expect(sorted([...table.keys()].map((k) => k.replace(PLURAL_SUFFIX, "")))).toEqual(baseKeys);

    // A key with plural forms in any table carries, in this one, either exactly this language's
    // forms or a single text (never both); the four shared plural keys always carry the forms.
    const categories = sorted(new Intl.PluralRules(code).resolvedOptions().pluralCategories);
    for (const key of somewherePlural) {
      const forms = formsOf(table, key);
      if (EVERYWHERE_PLURAL.includes(key) || forms.some((form) => form !== "")) expect(forms, key).toEqual(categories);
      // The form is chosen by `count`, which the view gives wherever the English text shows it.
      expect(english.get(key) ?? english.get(`${key}_other`), key).toContain("{{count}}");
    }
    for (const [key, text] of table) {
      expect(text.trim(), key).not.toBe("");
      const base = key.replace(PLURAL_SUFFIX, "");
      const reference = english.get(base) ?? english.get(`${base}_other`)!;
      // A form for one item may name the count in words; every other value must be there.
      const expected = placeholders(reference).filter(
        (p) => !(key.endsWith("_one") || key.endsWith("_zero") || key.endsWith("_two")) || p !== "{{count}}",
      );
      const actual = placeholders(text);
      expect(
        actual.filter((p) => !expected.includes(p) && p !== "{{count}}"),
        key,
      ).toEqual([]);
      for (const p of expected) expect(actual, key).toContain(p);
      expect(tags(text), key).toBe(tags(reference));
    }
    for (const [key, text] of Object.entries(INVARIANT)) expect(table.get(key), key).toBe(text);
  });

  // A Latin folder name inside a right-to-left sentence keeps its order only inside an isolate
  // (LRI…PDI) or <code>, which the page isolates.
  it.each(["ar", "he"])("%s keeps the folder names left to right", (code) => {
    for (const [key, text] of flatten(byCode[code])) {
      const bare = text
        .replace(/<code>_(Rejected|Selected)<\/code>/g, "")
        .replace(/\u2066_(Rejected|Selected)\u2069/g, "");
      expect(bare, key).not.toMatch(/_(Rejected|Selected)/);
    }
  });

  it("keeps French punctuation and the per cent sign off the start of a line", () => {
    for (const [key, text] of flatten(byCode.fr)) {
      expect(text.replace(/<\/?[a-z]+>/g, ""), key).not.toMatch(/ [:;?!»%]|« /);
    }
  });
});
