import { afterEach, describe, expect, it, vi } from "vitest";
import { applyTheme, initTheme, storedTheme, themeStore } from "./theme";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("theme", () => {
  it("reads only the exact text light as the light theme", () => {
    const cases: [string | null, string][] = [
      ["light", "light"],
      ["Light", "dark"],
      ["blue", "dark"],
      ["", "dark"],
      ["dark", "dark"],
      [null, "dark"],
    ];
    for (const [stored, theme] of cases) {
      localStorage.clear();
      if (stored !== null) localStorage.setItem("yqm-theme", stored);
      expect(storedTheme(), String(stored)).toBe(theme);
    }
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(storedTheme()).toBe("dark");
  });

  it("applies the stored theme at start", () => {
    localStorage.setItem("yqm-theme", "light");
    initTheme();
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    applyTheme("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });

  it("setTheme stores the theme and sets the attribute, even when the write fails", () => {
    themeStore.getState().setTheme("light");
    expect(localStorage.getItem("yqm-theme")).toBe("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(themeStore.getState().theme).toBe("light");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    themeStore.getState().setTheme("dark");
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(themeStore.getState().theme).toBe("dark");
    expect(localStorage.getItem("yqm-theme")).toBe("light");
  });
});
