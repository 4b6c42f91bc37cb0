// Colours of the small marks a tile draws, as CSS values of the theme tokens. Verdicts always use
// the keep, maybe and reject colours; a band is green in the keep colour, amber in the maybe colour
// and red in the reject colour.
import type { Band, Verdict } from "../../lib/api";

export const bandColor: Record<Band, string> = {
  green: "var(--color-keep)",
  amber: "var(--color-maybe)",
  red: "var(--color-reject)",
};

export const verdictColor: Record<Verdict, string> = {
  keep: "var(--color-keep)",
  maybe: "var(--color-maybe)",
  reject: "var(--color-reject)",
};

// A theme token (or plain white) at an opacity, e.g. tokenColor("maybe", 0.6).
export function tokenColor(token: string, opacity = 1): string {
  const base = token === "white" || token === "black" ? token : `var(--color-${token})`;
  if (opacity >= 1) return base;
  return `color-mix(in srgb, ${base} ${Math.round(opacity * 100)}%, transparent)`;
}
