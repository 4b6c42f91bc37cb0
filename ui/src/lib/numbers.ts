// Numbers written the way the current language writes them: its decimal mark ("3,5" in German,
// French or Russian), Latin digits everywhere, no grouping ("1024 MB").
//
//   decimal(4.63, 1)   // "4.6" in English, "4,6" in German
import i18next from "i18next";

const formats = new Map<string, Intl.NumberFormat>();

export function decimal(value: number, digits: number): string {
  const language = i18next.language || "en";
  const key = `${language}/${digits}`;
  let format = formats.get(key);
  if (format === undefined) {
    format = new Intl.NumberFormat(language, {
      minimumFractionDigits: digits,
      maximumFractionDigits: digits,
      useGrouping: false,
      numberingSystem: "latn",
    });
    formats.set(key, format);
  }
  return format.format(value);
}
