// How the views colour verdicts, bands and the summary's colour groups: one table, read by every
// view that draws a verdict. Verdicts always use the keep, maybe and reject colours of the theme; a
// band is green in the keep colour, amber in the maybe colour and red in the reject colour. Class
// names are written out whole, so that the style build finds them.
//
//   <b className={verdictColors[frame.verdict].text}>…</b>
//   <span style={{ color: bandColor[frame.band] }} />
import type { Band, Verdict } from "../lib/api";
import type { ColorName } from "../lib/labels";

export interface VerdictColors {
  // Text in the verdict's colour.
  text: string;
  // A fill in the verdict's colour.
  fill: string;
  // The colour as a CSS value, for inline styles.
  css: string;
  // A button at rest: text in the colour and a faint border of it.
  outlined: string;
  // A button that is pressed: filled with the colour, text readable on it.
  pressed: string;
  // A boxed note in the colour: faint border and background, text in the colour.
  boxed: string;
}

export const verdictColors: Record<Verdict, VerdictColors> = {
  keep: {
    text: "text-keep", fill: "bg-keep", css: "var(--color-keep)", outlined: "text-keep border-keep/35",
    pressed: "bg-keep border-keep text-canvas", boxed: "border-keep/40 bg-keep/10 text-keep",
  },
  maybe: {
    text: "text-maybe", fill: "bg-maybe", css: "var(--color-maybe)", outlined: "text-maybe border-maybe/35",
    pressed: "bg-maybe border-maybe text-canvas", boxed: "border-maybe/40 bg-maybe/10 text-maybe",
  },
  reject: {
    text: "text-reject", fill: "bg-reject", css: "var(--color-reject)", outlined: "text-reject border-reject/35",
    pressed: "bg-reject border-reject text-white", boxed: "border-reject/40 bg-reject/10 text-reject",
  },
};

// The verdicts in the order the views list them.
export const verdictOrder: readonly Verdict[] = ["keep", "maybe", "reject"];

// The verdict whose colour a band is drawn in.
export const bandVerdict: Record<Band, Verdict> = { green: "keep", amber: "maybe", red: "reject" };

export const bandColor: Record<Band, string> = {
  green: verdictColors.keep.css,
  amber: verdictColors.maybe.css,
  red: verdictColors.reject.css,
};

export const verdictColor: Record<Verdict, string> = {
  keep: verdictColors.keep.css,
  maybe: verdictColors.maybe.css,
  reject: verdictColors.reject.css,
};

// The summary's colour groups as swatches: green, yellow and red in the verdict colours they
// stand for, blue (singles) in the accent colour.
export const colorGroupFill: Record<ColorName, string> = {
  green: verdictColors.keep.fill,
  yellow: verdictColors.maybe.fill,
  blue: "bg-accent",
  red: verdictColors.reject.fill,
};

// A theme token (or plain white) at an opacity, e.g. tokenColor("maybe", 0.6).
export function tokenColor(token: string, opacity = 1): string {
  const base = token === "white" || token === "black" ? token : `var(--color-${token})`;
  if (opacity >= 1) return base;
  return `color-mix(in srgb, ${base} ${Math.round(opacity * 100)}%, transparent)`;
}
