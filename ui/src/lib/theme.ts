// The colour theme: dark by default, light while the document element carries data-theme="light".
// The choice is kept in local storage and applied before the first drawing (initTheme). The shell
// is told too: it paints the window's ground and its own pop-ups (the lists of a <select>) to match.
import { create } from "zustand";
import { invoke } from "./bridge";

export type Theme = "dark" | "light";

export const THEME_STORAGE_KEY = "yqm-theme";

// Only the exact text "light" gives the light theme; anything else, or storage that cannot be
// read, gives dark.
export function storedTheme(): Theme {
  try {
    return localStorage.getItem(THEME_STORAGE_KEY) === "light" ? "light" : "dark";
  } catch {
    return "dark";
  }
}

export function applyTheme(theme: Theme): void {
  document.documentElement.setAttribute("data-theme", theme);
  // A page without the shell (a test) has no one to tell.
  try {
    invoke("plugin:window|set_theme", { theme }).catch(() => undefined);
  } catch {
    // the same
  }
}

export function initTheme(): void {
  applyTheme(storedTheme());
}

interface ThemeState {
  theme: Theme;
  setTheme: (theme: Theme) => void;
}

export const themeStore = create<ThemeState>((set) => ({
  theme: storedTheme(),
  setTheme: (theme) => {
    try {
      localStorage.setItem(THEME_STORAGE_KEY, theme);
    } catch {
      // Not stored: the theme still changes for this run.
    }
    applyTheme(theme);
    set({ theme });
  },
}));
