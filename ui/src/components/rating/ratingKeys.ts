// The colour labels. The swatch colours are fixed: they do not follow the theme.
export const LABEL_COLORS = [
  { label: 1, name: "red", swatch: "#e5484d" },
  { label: 2, name: "yellow", swatch: "#f5b544" },
  { label: 3, name: "green", swatch: "#3fb950" },
  { label: 4, name: "blue", swatch: "#4c7dff" },
] as const;
