// The four colour labels: the number the journal and the back end hold (1 to 4), the colour's name
// (the catalogue's `colors.<name>`), the label's name in an XMP sidecar, and the swatch drawn for
// it. The swatches are fixed: they do not follow the theme.
//
//   labelColorOf(frame.label)?.name      // "red", or undefined without a label
//   labelColorNamed.green.xmp            // "Green"
import type { XmpLabel } from "./api";

export type ColorName = "red" | "yellow" | "green" | "blue";

export interface LabelColor {
  label: 1 | 2 | 3 | 4;
  name: ColorName;
  xmp: XmpLabel;
  swatch: string;
}

export const labelColors: readonly LabelColor[] = [
  { label: 1, name: "red", xmp: "Red", swatch: "#e5484d" },
  { label: 2, name: "yellow", xmp: "Yellow", swatch: "#f5b544" },
  { label: 3, name: "green", xmp: "Green", swatch: "#3fb950" },
  { label: 4, name: "blue", xmp: "Blue", swatch: "#4c7dff" },
];

export const labelColorNamed = Object.fromEntries(labelColors.map((entry) => [entry.name, entry])) as Record<
  ColorName,
  LabelColor
>;

// The label's colour; undefined for no label and for a number outside 1 to 4.
export function labelColorOf(label: number | null): LabelColor | undefined {
  return label === null ? undefined : labelColors.find((entry) => entry.label === label);
}
