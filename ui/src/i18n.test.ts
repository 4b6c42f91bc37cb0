import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("./lib/bridge", () => ({ osLocale: vi.fn(async () => null), invoke: vi.fn(async () => null) }));

type I18nModule = typeof import("./i18n");

// The module decides the language when it loads, so each start imports it afresh.
async function start(stored: string | null, systemLocale: string | null = null): Promise<I18nModule> {
  localStorage.clear();
  if (stored !== null) localStorage.setItem("yqm-ui-language", stored);
  vi.resetModules();
  const bridge = await import("./lib/bridge");
  vi.mocked(bridge.osLocale).mockResolvedValue(systemLocale);
  const i18n = await import("./i18n");
  await i18n.languageReady;
  await i18n.syncLanguageFromSystem();
  return i18n;
}

// A start with every table fetched, for the checks that read them all by their codes (reloaded:
// the library's instance outlives the module's fresh imports, and remembers what it loaded before).
async function startWithAll(): Promise<I18nModule> {
  const i18n = await start(null);
  await i18n.default.reloadResources(i18n.languageCodes);
  return i18n;
}

describe("language registry", () => {
  it("lists the 20 languages in priority order", async () => {
    const { languageCodes, languageList } = await start(null);
    expect(languageCodes).toEqual([
      "en",
      "zh",
      "zh-TW",
      "es",
      "fr",
      "de",
      "ja",
      "ko",
      "vi",
      "pl",
      "it",
      "ru",
      "uk",
      "pt",
      "cs",
      "tr",
      "ar",
      "he",
      "sv",
      "bg",
    ]);
    expect(languageList[2]).toEqual({
      code: "zh-TW",
      name: "Traditional Chinese",
      nativeName: "繁體中文",
      priority: 3,
    });
  });

  it("matches system locale tags to catalogue codes", async () => {
    const { matchLocale, isRtl } = await start(null);
    const cases: [string | null, string | null][] = [
      ["zh-tw", "zh-TW"],
      ["zh-CN", "zh"],
      ["zh-HK", "zh"],
      ["pt-BR", "pt"],
      ["de-AT", "de"],
      ["nb-NO", null],
      ["FR", "fr"],
      ["", null],
      [null, null],
    ];
    for (const [tag, code] of cases) expect(matchLocale(tag), String(tag)).toBe(code);
    expect([isRtl("ar"), isRtl("HE-il"), isRtl("en"), isRtl("zh-TW")]).toEqual([true, true, false, false]);
  });
});

describe("language at start", () => {
  beforeEach(() => vi.spyOn(console, "warn").mockImplementation(() => {}));
  afterEach(() => vi.restoreAllMocks());

  it("follows the system locale while nothing is stored, without storing it", async () => {
    const { default: i18next } = await start(null, "fr-CA");
    expect(i18next.language).toBe("fr");
    expect(localStorage.getItem("yqm-ui-language")).toBeNull();
    expect(document.documentElement.lang).toBe("fr");
  });

  it("keeps a stored language whatever the system says", async () => {
    const { default: i18next } = await start("de", "fr-CA");
    expect(i18next.language).toBe("de");
    expect(document.documentElement.lang).toBe("de");
  });

  it("ignores a stored code that is not in the catalogue", async () => {
    const { default: i18next, storedLanguage } = await start("xx", "fr-CA");
    expect(storedLanguage()).toBeNull();
    expect(i18next.language).toBe("fr");
  });

  it("stays in English when the locale cannot be read or has no table", async () => {
    const bridge = await import("./lib/bridge");
    let i18n = await start(null, "nb-NO");
    expect(i18n.default.language).toBe("en");
    localStorage.clear();
    vi.resetModules();
    vi.mocked((await import("./lib/bridge")).osLocale).mockRejectedValue(new Error("no locale"));
    i18n = await import("./i18n");
    await i18n.syncLanguageFromSystem();
    expect(i18n.default.language).toBe("en");
    expect(console.warn).toHaveBeenCalledWith("Failed to sync language from system locale:", expect.any(Error));
    void bridge;
  });

  it("counts storage that cannot be read as nothing stored", async () => {
    const { storedLanguage } = await start(null);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(storedLanguage()).toBeNull();
  });
});

describe("changing the language", () => {
  it("stores the choice and mirrors the document and the shell's pop-ups for Hebrew and back", async () => {
    const { default: i18next, setLanguage } = await start(null);
    const { invoke } = await import("./lib/bridge");
    const shellDirections = () =>
      vi
        .mocked(invoke)
        .mock.calls.filter(([command]) => command === "plugin:window|set_direction")
        .map(([, args]) => args);
    expect(document.documentElement.dir).toBe("ltr");
    expect(shellDirections().at(-1)).toEqual({ direction: "ltr" });
    // Hebrew's table is not in the page until Hebrew is chosen; the switch fetches it.
    expect(i18next.hasResourceBundle("he", "translation")).toBe(false);
    await setLanguage("he");
    expect([document.documentElement.dir, document.documentElement.lang]).toEqual(["rtl", "he"]);
    const hebrew = (await import("./locales/he/translation.json")).default;
    expect(i18next.t("settings.title")).toBe(hebrew.settings.title);
    expect(shellDirections().at(-1)).toEqual({ direction: "rtl" });
    expect(localStorage.getItem("yqm-ui-language")).toBe("he");
    await setLanguage("en");
    expect([document.documentElement.dir, document.documentElement.lang]).toEqual(["ltr", "en"]);
    expect(shellDirections().at(-1)).toEqual({ direction: "ltr" });
    expect(setLanguage("xx")).toBeUndefined();
    expect(i18next.language).toBe("en");
    expect(localStorage.getItem("yqm-ui-language")).toBe("en");
  });

  it("still switches when the choice cannot be stored", async () => {
    const { default: i18next, setLanguage } = await start(null);
    const write = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    await setLanguage("ja");
    expect(i18next.language).toBe("ja");
    write.mockRestore();
  });
});

describe("messages", () => {
  it("picks each language's plural form", async () => {
    const { default: i18next } = await startWithAll();
    const { isolate } = await import("./i18n");
    const form = (lng: string, count: number) =>
      i18next.t("common.frames", { lng, count }) ===
      i18next
        .getResource(lng, "translation", `common.frames_${new Intl.PluralRules(lng).select(count)}`)
        .replace("{{count}}", String(isolate(count, lng)));
    const cases: [string, number, string][] = [
      ["ru", 21, "one"],
      ["ru", 3, "few"],
      ["ru", 5, "many"],
      ["ar", 0, "zero"],
      ["he", 2, "two"],
      ["ja", 1, "other"],
      ["ja", 5, "other"],
      ["en", 1, "one"],
    ];
    for (const [lng, count, category] of cases) {
      expect(new Intl.PluralRules(lng).select(count), `${lng} ${count}`).toBe(category);
      expect(form(lng, count), `${lng} ${count}`).toBe(true);
    }
    expect(i18next.t("common.frames", { lng: "en", count: 1 })).toBe("1 frame");
    expect(i18next.t("common.frames", { lng: "en", count: 2 })).toBe("2 frames");
  });

  it("gives a count its own form in keys only some tables make plural", async () => {
    const { default: i18next } = await startWithAll();
    const text = (key: string, lng: string, count: number) =>
      i18next.t(key, { lng, count, size: "2 MB", dir: "/x", existed: "" }).replace(/[\u2066-\u2069]/g, "");
    const cases: [string, string, number, string][] = [
      ["summary.result.copied", "de", 1, "1 Bild (2 MB) nach /x kopiert. Die Originale sind unberührt."],
      ["summary.result.copied", "de", 3, "3 Bilder (2 MB) nach /x kopiert. Die Originale sind unberührt."],
      ["summary.result.copied", "he", 2, "הועתקו שני פריימים (2 MB) אל /x. במקוריים לא נגעו."],
      ["summary.result.copied", "en", 1, "Copied 1 frame (2 MB) to /x. The original is untouched."],
      ["summary.result.copied", "en", 2, "Copied 2 frames (2 MB) to /x. The originals are untouched."],
      // A table without forms for the key keeps its one text ("label: count").
      ["summary.result.copied", "ru", 21, "Скопировано кадров: 21 (2 MB) в /x. Оригиналы не тронуты."],
      ["summary.scanWarn", "en", 1, "Analysis is still running: 1 frame from the folder done."],
      ["selection.hidden", "en", 1, " · 1 hidden by the filter - we do not touch it"],
      ["selection.hidden", "fr", 1, " · 1 masquée par le filtre – nous n’y touchons pas"],
      ["selection.hidden", "es", 4, " · 4 ocultas por el filtro: no las tocamos"],
      ["selection.hidden", "ru", 21, " · 21 кадр скрыт фильтром и останется нетронутым"],
      ["selection.hidden", "ru", 3, " · 3 кадра скрыты фильтром и останутся нетронутыми"],
      ["selection.hidden", "ru", 11, " · 11 кадров скрыты фильтром и останутся нетронутыми"],
      ["selection.hidden", "pl", 22, " · 22 zdjęcia ukryte filtrem – tych nie ruszamy"],
      ["selection.hidden", "pl", 5, " · 5 zdjęć ukrytych filtrem – tych nie ruszamy"],
      ["selection.hidden", "he", 1, " · פריים אחד מוסתר במסנן — בו איננו נוגעים"],
    ];
    for (const [key, lng, count, expected] of cases)
      expect(text(key, lng, count), `${key} ${lng} ${count}`).toBe(expected);
  });

  it("keeps the verdict names in every language", async () => {
    const { default: i18next, languageCodes } = await startWithAll();
    for (const lng of languageCodes) {
      const names = ["keep", "maybe", "reject"].map((v) => i18next.t(`verdict.${v}`, { lng }));
      expect(names, lng).toEqual(["Keep", "Maybe", "Reject"]);
    }
  });

  it("isolates inserted values in right-to-left languages, and right-to-left values anywhere", async () => {
    const { default: i18next, Markup } = await startWithAll();
    const [fsi, pdi] = ["\u2068", "\u2069"];
    // An Arabic sentence keeps a path with its leading slash, and a Latin name, each as one piece.
    const copied = i18next.t("summary.result.copied", {
      lng: "ar",
      count: 3,
      size: "2.0 MB",
      dir: "/home/me/_Selected",
      existed: "",
    });
    expect(copied).toContain(`${fsi}/home/me/_Selected${pdi}`);
    expect(copied).toContain(`${fsi}2.0 MB${pdi}`);
    expect(i18next.t("selection.bulk.verdict", { lng: "ar", count: 3, verdict: "Reject" })).toBe(
      `${fsi}3${pdi} ← ${fsi}Reject${pdi}`,
    );
    // The same in markup, and in Hebrew.
    await i18next.changeLanguage("he");
    const html = renderToStaticMarkup(
      createElement(Markup, {
        i18nKey: "selection.selected",
        values: { count: 2, total: 9 },
        components: { b: createElement("b") },
      }),
    );
    expect(html).toContain(`<b>${fsi}2${pdi}</b>`);
    expect(html).toContain(`${fsi}9${pdi}`);
    // English values go in as they are, unless they hold right-to-left letters.
    expect(i18next.t("drawer.failedMove", { lng: "en", error: "disk full" })).toBe("Did not work out: disk full");
    expect(i18next.t("drawer.failedMove", { lng: "en", error: "/צילומים/חתונה" })).toBe(
      `Did not work out: ${fsi}/צילומים/חתונה${pdi}`,
    );
  });

  it("turns arrows to the reading direction and keeps the folder names left to right in right-to-left tables", async () => {
    const { default: i18next, languageCodes, isRtl } = await startWithAll();
    for (const lng of languageCodes) {
      const line = i18next.t("selection.bulk.verdict", { lng, count: 3, verdict: "Reject" });
      const rest = i18next.t("series.restMaybe", { lng, count: 2 });
      const move = i18next.t("selection.moveToRejected", { lng });
      if (isRtl(lng)) {
        expect(
          [line, rest].every((text) => text.includes("←") && !text.includes("→")),
          lng,
        ).toBe(true);
        expect(move, lng).toContain("\u2066_Rejected\u2069");
        expect(i18next.t("summary.actions.copy", { lng, frames: "", size: "" }), lng).toContain(
          "\u2066_Selected\u2069",
        );
      } else {
        expect(
          [line, rest].every((text) => text.includes("→")),
          lng,
        ).toBe(true);
        expect(move, lng).not.toMatch(/[\u2066-\u2069]/);
      }
    }
  });

  it("isolates Latin words in a right-to-left sentence, but not a placeholder's, a tag's or a folder's name", async () => {
    const { forRightToLeft } = await import("./i18n");
    const [fsi, lri, pdi] = ["\u2068", "\u2066", "\u2069"];
    expect(forRightToLeft("הנחיה: „Reject” + 4★ ו־Ctrl+Z, <b>{{count}}</b> ב־<code>_Rejected</code> → Maybe")).toBe(
      `הנחיה: „${fsi}Reject${pdi}” + 4★ ו־${fsi}Ctrl+Z${pdi}, <b>{{count}}</b> ב־<code>${lri}_Rejected${pdi}</code> ← ${fsi}Maybe${pdi}`,
    );
    // A folder name already isolated in the table is left as it is; a text without right-to-left letters keeps its words.
    expect(forRightToLeft(`העברה ל־${lri}_Rejected${pdi}`)).toBe(`העברה ל־${lri}_Rejected${pdi}`);
    expect(forRightToLeft("{{count}} → {{verdict}}")).toBe("{{count}} ← {{verdict}}");
  });

  it("inserts values unescaped and draws markup tags as the given elements", async () => {
    const { default: i18next, Markup } = await startWithAll();
    expect(i18next.t("drawer.failedMove", { error: "<a & b>" })).toBe("Did not work out: <a & b>");
    const html = renderToStaticMarkup(
      createElement(Markup, {
        i18nKey: "drawer.filterPreview",
        count: 2,
        components: { b: createElement("b", { className: "tnum" }), code: createElement("code") },
      }),
    );
    expect(html).toBe(
      '<b class="tnum">2</b> frames under the filter. The files will move to <code>_Rejected</code> - nothing is deleted, one button brings them all back.',
    );
  });
});
