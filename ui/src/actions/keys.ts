// Keys as the actions name them, and the caps that show them. Keys are matched by physical key
// code, so a chord means the same place on every keyboard layout.
//
//   const press = keyPress(event);              // { key: "P", shift: false, ctrl: false }
//   chordMatches({ key: "Z", ctrl: true }, press);
//   keyCap({ key: "3", shift: true });          // "⇧3"

// One key an action answers to: the key's name ("P", "3", "ArrowRight", "Slash", "Escape" ...).
export interface KeyChord {
  key: string;
  // Whether Shift must be held (true), must not be (false), or does not matter (undefined).
  shift?: boolean;
  // Ctrl must be held; Shift and Alt are then not looked at.
  ctrl?: true;
}

// A key press as the chords see it. Digits come from the main block, or from the keypad while Num
// Lock is on; a keypad digit without Num Lock keeps its code ("Numpad1") and matches no chord.
export interface KeyPress {
  key: string;
  shift: boolean;
  ctrl: boolean;
}

export function keyPress(event: KeyboardEvent): KeyPress {
  const { code } = event;
  const press = (key: string) => ({ key, shift: event.shiftKey, ctrl: event.ctrlKey });
  if (/^Key[A-Z]$/.test(code)) return press(code.slice(3));
  if (/^Digit\d$/.test(code)) return press(code.slice(5));
  if (/^Numpad\d$/.test(code)) return press(event.getModifierState("NumLock") ? code.slice(6) : code);
  return press(code);
}

export function chordMatches(chord: KeyChord, press: KeyPress): boolean {
  if (chord.key !== press.key || (chord.ctrl ?? false) !== press.ctrl) return false;
  return chord.ctrl === true || chord.shift === undefined || chord.shift === press.shift;
}

const CAP_NAMES: Readonly<Record<string, string>> = {
  Escape: "Esc",
  Slash: "/",
  ArrowLeft: "←",
  ArrowRight: "→",
};

// The text of a key cap: "P", "1", "⇧1", "Ctrl+Z", "Esc".
export function keyCap(chord: KeyChord): string {
  const name = CAP_NAMES[chord.key] ?? chord.key;
  if (chord.ctrl) return `Ctrl+${name}`;
  return chord.shift ? `⇧${name}` : name;
}
