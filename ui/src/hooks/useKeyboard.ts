// The one keyboard handler of the window. Keys are matched by physical key code, so the map works
// on any layout; held keys do not repeat. Every decision is taken from the store's state at the
// moment of the press, and the handler keeps no state of its own.
//
//   useKeyboard();                       // once, in the root view
//   handleKey(event, useShootStore.getState());   // what it does with one key press
import { useEffect } from "react";
import type { Verdict } from "../lib/api";
import { logFailure } from "../store/runtime";
import { useShootStore } from "../store/shootStore";
import type { ShootState } from "../store/types";

// A key press as the map sees it: the key's name ("P", "3", "ArrowRight", "Slash", "Escape" ...)
// and whether Shift is held. Digits come from the main block, or from the keypad while Num Lock is on.
export interface KeyName {
  key: string;
  shift: boolean;
}

export interface KeyBinding {
  key: string;
  // Whether Shift must be held (true), must not be (false), or does not matter (undefined).
  shift?: boolean;
  run(state: ShootState): void;
}

// No one waits for what a key started: a failure is written to the console. The single-frame
// actions write their own failures, so theirs are only caught here.
const quietly = (what: string, work: Promise<unknown>) => {
  work.catch((error: unknown) => logFailure(what, error));
};
const caught = (work: Promise<unknown>) => {
  work.catch(() => undefined);
};

// The actions for the current frame, or for the selected visible frames when something is selected.
function verdict(state: ShootState, value: Verdict): void {
  if (state.sel.size > 0) quietly("set_verdicts", state.decideMany(value));
  else caught(state.decide(value));
}

function stars(state: ShootState, value: number): void {
  if (state.sel.size > 0) quietly("set_ratings", state.rateMany(value));
  else caught(state.rate(value));
}

function label(state: ShootState, value: number): void {
  if (state.sel.size > 0) quietly("set_labels", state.labelMany(value));
  else caught(state.label(value));
}

const digits = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

// The key map. A key that matches no row is passed to the page untouched.
export const KEY_MAP: readonly KeyBinding[] = [
  { key: "P", run: (s) => verdict(s, "keep") },
  { key: "U", run: (s) => verdict(s, "maybe") },
  { key: "X", run: (s) => verdict(s, "reject") },
  { key: "1", shift: false, run: (s) => verdict(s, "keep") },
  { key: "2", shift: false, run: (s) => verdict(s, "maybe") },
  { key: "3", shift: false, run: (s) => verdict(s, "reject") },
  ...digits(0, 5).map((n): KeyBinding => ({ key: String(n), shift: true, run: (s) => stars(s, n) })),
  ...digits(6, 9).map((d): KeyBinding => ({ key: String(d), shift: true, run: (s) => label(s, d - 5) })),
  { key: "G", run: (s) => s.setView("grid") },
  { key: "E", run: (s) => s.setView("loupe") },
  { key: "S", run: (s) => s.setStacks(!s.stacks) },
  { key: "N", run: (s) => s.openSurvey() },
  { key: "F", run: (s) => s.setPeak(!s.peak) },
  { key: "T", run: (s) => s.setGrid3(!s.grid3) },
  { key: "ArrowRight", run: (s) => s.move(1) },
  { key: "ArrowLeft", run: (s) => s.move(-1) },
  { key: "Slash", run: (s) => s.toggleDrawer() },
];

const DECISION_LETTERS = new Set(["P", "U", "X"]);

export function keyName(event: KeyboardEvent): KeyName {
  const { code } = event;
  const shift = event.shiftKey;
  if (/^Key[A-Z]$/.test(code)) return { key: code.slice(3), shift };
  if (/^Digit\d$/.test(code)) return { key: code.slice(5), shift };
  if (/^Numpad\d$/.test(code)) {
    return { key: event.getModifierState("NumLock") ? code.slice(6) : code, shift };
  }
  return { key: code, shift };
}

const isDigit = (key: string) => /^\d$/.test(key);

export function findBinding(name: KeyName): KeyBinding | undefined {
  return KEY_MAP.find((row) => row.key === name.key && (row.shift === undefined || row.shift === name.shift));
}

// Where the focus keeps its own keys: text fields, drop-down lists, editable content, and the
// arrows of a slider.
function focusKeepsKey(target: EventTarget | null, code: string): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement) {
    return target.type !== "range" || code === "ArrowLeft" || code === "ArrowRight";
  }
  return target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement || target.isContentEditable;
}

// The open layers take Escape (the survey also N) and swallow nothing else: every other key is
// passed while one is open. Answers whether a layer is open, and whether the key was handled.
function layerKey(state: ShootState, code: string): { open: boolean; handled: boolean } {
  const escape = code === "Escape";
  if (state.menu !== null) return { open: true, handled: escape && (state.closeMenu(), true) };
  if (state.settings) return { open: true, handled: escape && (state.setSettings(false), true) };
  if (state.summary) {
    return { open: true, handled: escape && state.finishBusy === null && (state.setSummary(false), true) };
  }
  if (state.recycleAsk) {
    return { open: true, handled: escape && state.finishBusy === null && (state.setRecycleAsk(false), true) };
  }
  if (state.surveyIds !== null) {
    return { open: true, handled: (escape || code === "KeyN") && (state.closeSurvey(), true) };
  }
  return { open: false, handled: false };
}

// Acts on one key press; answers true when the key was handled (its default is then prevented).
export function handleKey(event: KeyboardEvent, state: ShootState): boolean {
  if (event.repeat || focusKeepsKey(event.target, event.code)) return false;

  const layer = layerKey(state, event.code);
  if (layer.open) return layer.handled;

  if (event.ctrlKey && event.code === "KeyZ") {
    quietly("undo", state.undo());
    return true;
  }
  if (event.ctrlKey && event.code === "KeyA") {
    state.selectAll();
    return true;
  }
  if (event.ctrlKey || event.altKey || event.metaKey) return false;

  if (event.code === "Escape") {
    if (state.sel.size > 0) state.clearSel();
    else if (state.view === "loupe") state.setView("grid");
    else if (state.activeKey !== null) state.closeSeries();
    return true;
  }

  const name = keyName(event);
  const locked = state.stacks && state.view === "grid" && state.sel.size === 0;
  if (locked && (DECISION_LETTERS.has(name.key) || isDigit(name.key))) return true;

  const binding = findBinding(name);
  if (!binding) return false;
  binding.run(state);
  return true;
}

export function useKeyboard(): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (handleKey(event, useShootStore.getState())) event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
