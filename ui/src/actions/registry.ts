// Every action the keyboard reaches, one record each: its name, the message key of its label in
// the key legend, the keys that start it and what it does. The window's key handler dispatches
// through this table, and every key hint on screen (the legend, the frame menu, the top bar, the
// rating and selection buttons) is read from it, so a key changed here changes everywhere.
//
//   findBinding(keyPress(event))?.action.perform(state);   // what a key press does
//   keyHint("keep");       // "1": the cap a button shows beside its action
//   letterHint("keep");    // "P": the letter key, which the frame menu shows
//   runAction("stacks");   // what the S key does, from a button
//
// No key starts two actions, so the order of the table is the order of the legend, not a priority.
import type { Verdict } from "../lib/api";
import { shootStore } from "../store/shootStore";
import type { ShootState } from "../store/types";
import { logIfRejected, swallowRejection } from "./failures";
import { chordMatches, keyCap, type KeyChord, type KeyPress } from "./keys";

type StarsAction = `stars${0 | 1 | 2 | 3 | 4 | 5}`;
type LabelAction = `label${1 | 2 | 3 | 4}`;
export type ActionName =
  | Verdict
  | StarsAction
  | LabelAction
  | "grid"
  | "loupe"
  | "stacks"
  | "survey"
  | "peak"
  | "thirds"
  | "next"
  | "previous"
  | "drawer"
  | "selectAll"
  | "clear"
  | "undo";

export interface Action {
  name: ActionName;
  // The message key of its label in the key legend; none for the keys the legend leaves out.
  label?: string;
  keys: readonly KeyChord[];
  // It changes a frame's verdict, stars or label: in stacks mode its keys are held back while
  // nothing is selected on the grid.
  decides?: true;
  perform(state: ShootState): void;
}

// A verdict, stars or a label go to the selected visible frames when something is selected, and
// to the current frame otherwise. The single-frame actions write their own failures.
function verdictAction(name: Verdict, label: string, digit: string, letter: string): Action {
  return {
    name,
    label,
    keys: [{ key: digit, shift: false }, { key: letter }],
    decides: true,
    perform: (state) => {
      if (state.sel.size > 0) logIfRejected("set_verdicts", state.decideMany(name));
      else swallowRejection(state.decide(name));
    },
  };
}

// Shift and 0 to 5: that many stars (0 clears them).
function starsAction(count: 0 | 1 | 2 | 3 | 4 | 5): Action {
  return {
    name: `stars${count}`,
    label: "footer.stars",
    keys: [{ key: String(count), shift: true }],
    decides: true,
    perform: (state) => {
      if (state.sel.size > 0) logIfRejected("set_ratings", state.rateMany(count));
      else swallowRejection(state.rate(count));
    },
  };
}

// Shift and 6 to 9: the labels 1 to 4 (red, yellow, green, blue); the same label again clears it.
function labelAction(number: 1 | 2 | 3 | 4): Action {
  return {
    name: `label${number}`,
    label: "footer.labels",
    keys: [{ key: String(number + 5), shift: true }],
    decides: true,
    perform: (state) => {
      if (state.sel.size > 0) logIfRejected("set_labels", state.labelMany(number));
      else swallowRejection(state.label(number));
    },
  };
}

export const ACTIONS: readonly Action[] = [
  verdictAction("keep", "footer.keep", "1", "P"),
  verdictAction("maybe", "footer.maybe", "2", "U"),
  verdictAction("reject", "footer.reject", "3", "X"),
  starsAction(0), starsAction(1), starsAction(2), starsAction(3), starsAction(4), starsAction(5),
  labelAction(1), labelAction(2), labelAction(3), labelAction(4),
  { name: "grid", label: "footer.grid", keys: [{ key: "G" }], perform: (s) => s.setView("grid") },
  { name: "loupe", label: "footer.loupe", keys: [{ key: "E" }], perform: (s) => s.setView("loupe") },
  { name: "stacks", label: "footer.stacks", keys: [{ key: "S" }], perform: (s) => s.setStacks(!s.stacks) },
  // It needs at least two selected visible frames.
  { name: "survey", label: "footer.survey", keys: [{ key: "N" }], perform: (s) => s.openSurvey() },
  { name: "peak", label: "footer.sharpness", keys: [{ key: "F" }], perform: (s) => s.setPeak(!s.peak) },
  { name: "thirds", label: "footer.thirds", keys: [{ key: "T" }], perform: (s) => s.setGrid3(!s.grid3) },
  { name: "next", keys: [{ key: "ArrowRight" }], perform: (s) => s.move(1) },
  { name: "previous", keys: [{ key: "ArrowLeft" }], perform: (s) => s.move(-1) },
  { name: "drawer", keys: [{ key: "Slash" }], perform: (s) => s.toggleDrawer() },
  { name: "selectAll", label: "footer.all", keys: [{ key: "A", ctrl: true }], perform: (s) => s.selectAll() },
  // The first that applies: clear the selection, leave the loupe, close the open series.
  {
    name: "clear",
    label: "footer.clear",
    keys: [{ key: "Escape" }],
    perform: (s) => {
      if (s.sel.size > 0) s.clearSel();
      else if (s.view === "loupe") s.setView("grid");
      else if (s.activeKey !== null) s.closeSeries();
    },
  },
  { name: "undo", label: "footer.undo", keys: [{ key: "Z", ctrl: true }], perform: (s) => logIfRejected("undo", s.undo()) },
];

const byName = new Map(ACTIONS.map((action) => [action.name, action]));

export function action(name: ActionName): Action {
  const found = byName.get(name);
  if (!found) throw new Error(`no action ${name}`);
  return found;
}

// One key of one action: what a key press is matched against.
export interface Binding {
  action: Action;
  chord: KeyChord;
}

export const BINDINGS: readonly Binding[] = ACTIONS.flatMap((action) => action.keys.map((chord) => ({ action, chord })));

export function findBinding(press: KeyPress): Binding | undefined {
  return BINDINGS.find((binding) => chordMatches(binding.chord, press));
}

// The keys the stacks lock holds back, with or without Shift: P, U, X and every digit.
export const DECISION_KEYS: ReadonlySet<string> = new Set(
  BINDINGS.filter((binding) => binding.action.decides).map((binding) => binding.chord.key),
);

export function runAction(name: ActionName): void {
  action(name).perform(shootStore.getState());
}

// The cap a button shows beside its action: the action's first key ("1" for keep, "⇧2" for two
// stars, "G" for the grid).
export function keyHint(name: ActionName): string {
  return keyCap(action(name).keys[0]);
}

// The letter key of an action ("P" for keep), which the frame menu shows.
export function letterHint(name: ActionName): string {
  const letter = action(name).keys.find((chord) => /^[A-Z]$/.test(chord.key));
  return letter ? keyCap(letter) : keyHint(name);
}

// Every cap of an action, as the legend shows it: "1 / P".
export function allHints(name: ActionName): string {
  return action(name).keys.map(keyCap).join(" / ");
}
