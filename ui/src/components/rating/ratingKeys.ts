// The colour labels and the key hints the rating buttons show. The swatch colours are fixed: they
// do not follow the theme.
export const LABEL_COLORS = [
  { label: 1, name: "red", swatch: "#e5484d" },
  { label: 2, name: "yellow", swatch: "#f5b544" },
  { label: 3, name: "green", swatch: "#3fb950" },
  { label: 4, name: "blue", swatch: "#4c7dff" },
] as const;

// Stars and labels are given with Shift and a digit: stars 1-5, labels 6-9.
export const shiftHint = (digit: number) => `⇧${digit}`;

export const labelDigit = (label: number) => label + 5;
