// The one keyboard handler of the window: it finds what a key press does in the table of actions
// (actions/registry), after the focus, the open layers and the stacks lock have had their say. Keys
// are matched by physical key code, so the map works on any layout; held keys do not repeat. Every
// decision is taken from the store's state at the moment of the press, and the handler keeps no
// state of its own.
//
//   useKeyboard();                       // once, in the root view
//   handleKey(event, shootStore.getState());   // what it does with one key press
import { useEffect } from "react";
import { keyPress } from "../actions/keys";
import { DECISION_KEYS, findBinding, type Action } from "../actions/registry";
import { shootStore } from "../store/shootStore";
import type { ShootState } from "../store/types";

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

  // Ctrl chords (undo, select all) come first; Shift and Alt are not looked at for them. Any other
  // key with Ctrl, Alt or the system key is the page's.
  const press = keyPress(event);
  if (press.ctrl) return perform(findBinding(press)?.action, state);
  if (event.altKey || event.metaKey) return false;

  const locked = state.stacks && state.view === "grid" && state.sel.size === 0;
  if (locked && DECISION_KEYS.has(press.key)) return true;

  return perform(findBinding(press)?.action, state);
}

// A key that starts no action is passed to the page untouched.
function perform(action: Action | undefined, state: ShootState): boolean {
  if (!action) return false;
  action.perform(state);
  return true;
}

export function useKeyboard(): void {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (handleKey(event, shootStore.getState())) event.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
