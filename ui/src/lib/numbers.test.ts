import i18next from "i18next";
import { afterEach, describe, expect, it } from "vitest";
import { decimal } from "./numbers";
import "../i18n";

afterEach(() => i18next.changeLanguage("en"));

describe("decimal", () => {
  it.each<[string, number, number, string]>([
    ["en", 4.63, 1, "4.6"],
    ["de", 4.63, 1, "4,6"],
    ["fr", 1.5, 1, "1,5"],
    ["ru", 1023.96, 1, "1024,0"],
    ["ar", 3.5, 1, "3.5"],
    ["ja", 0, 1, "0.0"],
  ])("in %s writes %d with %d digits as %s", async (language, value, digits, text) => {
    await i18next.changeLanguage(language);
    expect(decimal(value, digits)).toBe(text);
  });
});
