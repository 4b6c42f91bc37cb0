import { expect, it } from "vitest";
import { formatEta } from "./formatEta";

it.each([
  [0, "0:01"],
  [1, "0:01"],
  [59_500, "1:00"],
  [61_000, "1:01"],
  [3_600_000, "60:00"],
])("%d ms reads %s", (ms, text) => {
  expect(formatEta(ms)).toBe(text);
});
