import { afterEach, describe, expect, it } from "vitest";
import { initialFields } from "../store/shootStore";
import type { ShootFields, ShootState } from "../store/types";
import { keyPress } from "../actions/keys";
import { BINDINGS, findBinding } from "../actions/registry";
import { handleKey } from "./useKeyboard";

const ACTIONS = [
  "decide", "decideMany", "rate", "rateMany", "label", "labelMany", "undo", "selectAll", "clearSel", "setView",
  "closeSeries", "setStacks", "openSurvey", "setPeak", "setGrid3", "move", "toggleDrawer", "closeMenu",
  "setSettings", "setSummary", "setRecycleAsk", "closeSurvey",
] as const;

function fakeState(fields: Partial<ShootFields>) {
  const calls: string[] = [];
  const state: Record<string, unknown> = { ...initialFields(), ...fields };
  for (const name of ACTIONS) {
    state[name] = (...args: unknown[]) => {
      calls.push(`${name}(${args.map((arg) => JSON.stringify(arg)).join(",")})`);
      return Promise.resolve();
    };
  }
  return { state: state as unknown as ShootState, calls };
}

interface Press {
  code: string;
  shift?: boolean;
  ctrl?: boolean;
  alt?: boolean;
  repeat?: boolean;
  numLock?: boolean;
  on?: "body" | "text" | "range" | "select";
}

function press(state: ShootState, p: Press): boolean {
  const target = {
    body: () => document.body,
    text: () => Object.assign(document.createElement("input"), { type: "text" }),
    range: () => Object.assign(document.createElement("input"), { type: "range" }),
    select: () => document.createElement("select"),
  }[p.on ?? "body"]();
  if (target !== document.body) document.body.appendChild(target);
  const event = new KeyboardEvent("keydown", {
    code: p.code, shiftKey: p.shift, ctrlKey: p.ctrl, altKey: p.alt, repeat: p.repeat,
    modifierNumLock: p.numLock, bubbles: true,
  });
  let handled = false;
  target.addEventListener("keydown", (e) => (handled = handleKey(e as KeyboardEvent, state)), { once: true });
  target.dispatchEvent(event);
  return handled;
}

afterEach(() => {
  document.body.innerHTML = "";
});

const sel = new Set(["a"]);
const open = { menu: { x: 0, y: 0, id: "a" } };

// [what, key press, store fields, expected calls, handled]
const CASES: [string, Press, Partial<ShootFields>, string[], boolean][] = [
  // The map, row by row, on the current frame.
  ["P keeps", { code: "KeyP" }, {}, ['decide("keep")'], true],
  ["Shift+P keeps too", { code: "KeyP", shift: true }, {}, ['decide("keep")'], true],
  ["U maybe", { code: "KeyU" }, {}, ['decide("maybe")'], true],
  ["X rejects", { code: "KeyX" }, {}, ['decide("reject")'], true],
  ["1 keeps", { code: "Digit1" }, {}, ['decide("keep")'], true],
  ["2 maybe", { code: "Digit2" }, {}, ['decide("maybe")'], true],
  ["3 rejects", { code: "Digit3" }, {}, ['decide("reject")'], true],
  ["4 is passed", { code: "Digit4" }, {}, [], false],
  ["0 is passed", { code: "Digit0" }, {}, [], false],
  ["Shift+0 clears the stars", { code: "Digit0", shift: true }, {}, ["rate(0)"], true],
  ["Shift+1 one star", { code: "Digit1", shift: true }, {}, ["rate(1)"], true],
  ["Shift+2 two stars", { code: "Digit2", shift: true }, {}, ["rate(2)"], true],
  ["Shift+3 three stars", { code: "Digit3", shift: true }, {}, ["rate(3)"], true],
  ["Shift+4 four stars", { code: "Digit4", shift: true }, {}, ["rate(4)"], true],
  ["Shift+5 five stars", { code: "Digit5", shift: true }, {}, ["rate(5)"], true],
  ["Shift+6 red", { code: "Digit6", shift: true }, {}, ["label(1)"], true],
  ["Shift+7 yellow", { code: "Digit7", shift: true }, {}, ["label(2)"], true],
  ["Shift+8 green", { code: "Digit8", shift: true }, {}, ["label(3)"], true],
  ["Shift+9 blue", { code: "Digit9", shift: true }, {}, ["label(4)"], true],
  ["G grid", { code: "KeyG" }, { view: "loupe" }, ['setView("grid")'], true],
  ["E loupe", { code: "KeyE" }, {}, ['setView("loupe")'], true],
  ["S turns stacks on", { code: "KeyS" }, {}, ["setStacks(true)"], true],
  ["S turns stacks off", { code: "KeyS" }, { stacks: true }, ["setStacks(false)"], true],
  ["N survey", { code: "KeyN" }, {}, ["openSurvey()"], true],
  ["F peaking", { code: "KeyF" }, {}, ["setPeak(true)"], true],
  ["T thirds", { code: "KeyT" }, { grid3: true }, ["setGrid3(false)"], true],
  ["Right", { code: "ArrowRight" }, {}, ["move(1)"], true],
  ["Left", { code: "ArrowLeft" }, {}, ["move(-1)"], true],
  ["Slash drawer", { code: "Slash" }, {}, ["toggleDrawer()"], true],
  ["Down is the page's", { code: "ArrowDown" }, {}, [], false],
  ["Enter is the page's", { code: "Enter" }, {}, [], false],
  // With a selection the decision keys reach the selection.
  ["P on the selection", { code: "KeyP" }, { sel }, ['decideMany("keep")'], true],
  ["Shift+4 on the selection", { code: "Digit4", shift: true }, { sel }, ["rateMany(4)"], true],
  ["Shift+6 on the selection", { code: "Digit6", shift: true }, { sel }, ["labelMany(1)"], true],
  // The keypad gives digits only with Num Lock on.
  ["Numpad 1 with Num Lock", { code: "Numpad1", numLock: true }, {}, ['decide("keep")'], true],
  ["Numpad 1 without Num Lock", { code: "Numpad1" }, {}, [], false],
  // Repeats and the focus.
  ["a held key does not repeat", { code: "ArrowRight", repeat: true }, {}, [], false],
  ["a text field keeps its keys", { code: "KeyP", on: "text" }, {}, [], false],
  ["a drop-down list keeps its keys", { code: "ArrowRight", on: "select" }, {}, [], false],
  ["a slider keeps its arrows", { code: "ArrowLeft", on: "range" }, {}, [], false],
  ["a slider leaves other keys", { code: "KeyP", on: "range" }, {}, ['decide("keep")'], true],
  // Ctrl chords and other modifiers.
  ["Ctrl+Z undoes", { code: "KeyZ", ctrl: true }, {}, ["undo()"], true],
  ["Ctrl+Shift+Z undoes too", { code: "KeyZ", ctrl: true, shift: true }, {}, ["undo()"], true],
  ["Ctrl+A selects all", { code: "KeyA", ctrl: true }, {}, ["selectAll()"], true],
  ["Ctrl+P is the page's", { code: "KeyP", ctrl: true }, {}, [], false],
  ["Alt+G is the page's", { code: "KeyG", alt: true }, {}, [], false],
  // Escape: the selection, then the loupe, then the open series.
  ["Escape clears the selection first", { code: "Escape" }, { sel, view: "loupe", activeKey: "k" }, ["clearSel()"], true],
  ["Escape leaves the loupe next", { code: "Escape" }, { view: "loupe", activeKey: "k" }, ['setView("grid")'], true],
  ["Escape closes the series last", { code: "Escape" }, { activeKey: "k" }, ["closeSeries()"], true],
  ["Escape with nothing to do", { code: "Escape" }, {}, [], true],
  // The stacks lock on the grid with nothing selected.
  ["stacks lock: P", { code: "KeyP" }, { stacks: true }, [], true],
  ["stacks lock: 1", { code: "Digit1" }, { stacks: true }, [], true],
  ["stacks lock: Shift+3", { code: "Digit3", shift: true }, { stacks: true }, [], true],
  ["stacks lock: 7 alone", { code: "Digit7" }, { stacks: true }, [], true],
  ["stacks lock lets G through", { code: "KeyG" }, { stacks: true }, ['setView("grid")'], true],
  ["stacks with a selection", { code: "KeyP" }, { stacks: true, sel }, ['decideMany("keep")'], true],
  ["stacks in the loupe", { code: "KeyP" }, { stacks: true, view: "loupe" }, ['decide("keep")'], true],
  // Open layers take Escape and pass everything else.
  ["menu: Escape", { code: "Escape" }, { ...open, sel }, ["closeMenu()"], true],
  ["menu: Ctrl+Z passed", { code: "KeyZ", ctrl: true }, open, [], false],
  ["settings: Escape", { code: "Escape" }, { settings: true, menu: null }, ["setSettings(false)"], true],
  ["settings: P passed", { code: "KeyP" }, { settings: true }, [], false],
  ["summary: Escape", { code: "Escape" }, { summary: true }, ["setSummary(false)"], true],
  ["summary busy: Escape passed", { code: "Escape" }, { summary: true, finishBusy: "copy" }, [], false],
  ["recycle: Escape", { code: "Escape" }, { recycleAsk: true }, ["setRecycleAsk(false)"], true],
  ["recycle busy: Escape passed", { code: "Escape" }, { recycleAsk: true, finishBusy: "recycle" }, [], false],
  ["survey: Escape", { code: "Escape" }, { surveyIds: ["a", "b"] }, ["closeSurvey()"], true],
  ["survey: N", { code: "KeyN" }, { surveyIds: ["a", "b"] }, ["closeSurvey()"], true],
  ["survey: Ctrl+Z passed", { code: "KeyZ", ctrl: true }, { surveyIds: ["a", "b"] }, [], false],
  ["survey: slider arrows stay the slider's", { code: "ArrowLeft", on: "range" }, { surveyIds: ["a", "b"] }, [], false],
  ["survey: Escape from the slider", { code: "Escape", on: "range" }, { surveyIds: ["a", "b"] }, ["closeSurvey()"], true],
];

describe("the key map", () => {
  it.each(CASES)("%s", (_what, p, fields, calls, handled) => {
    const fake = fakeState(fields);
    expect(press(fake.state, p)).toBe(handled);
    expect(fake.calls).toEqual(calls);
  });

  it("has every key of every action among the cases", () => {
    const reached = new Set(
      CASES.map(([, p]) =>
        findBinding(keyPress(new KeyboardEvent("keydown", { code: p.code, shiftKey: p.shift, ctrlKey: p.ctrl, modifierNumLock: p.numLock }))),
      ),
    );
    expect(BINDINGS.filter((binding) => !reached.has(binding)).map(({ action }) => action.name)).toEqual([]);
  });

  it("starts no two actions with one key", () => {
    const shadowed = BINDINGS.filter((binding) => {
      const { key, shift, ctrl } = binding.chord;
      return [true, false].some(
        (held) => (shift === undefined || shift === held) && findBinding({ key, shift: held, ctrl: ctrl ?? false }) !== binding,
      );
    });
    expect(shadowed.map(({ action }) => action.name)).toEqual([]);
  });
});
