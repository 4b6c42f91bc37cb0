import { describe, expect, it } from "vitest";
import { makeFrame } from "../store/testing";
import { applyUndoEntry, isUnderRoot, pathKey } from "./decisions";

describe("path matching", () => {
  it.each([
    ["/home/me/Shoot/IMG_1.JPG", "/home/me/Shoot/IMG_1.JPG"],
    ["C:\\Shoot\\Day 1\\img.jpg", "C:/Shoot/Day 1/img.jpg"],
  ])("pathKey(%s) keeps the case", (path, key) => {
    expect(pathKey(path)).toBe(key);
  });

  it.each<[string, string, boolean]>([
    ["/shoot/a.jpg", "/shoot", true],
    ["/shoot/day 1/a.jpg", "/shoot/", true],
    ["/shoot", "/shoot", false],
    ["/shoot-old/a.jpg", "/shoot", false],
    ["/Shoot/a.jpg", "/shoot", false],
    ["/a.jpg", "/", true],
    ["\\\\?\\C:\\Shoot\\a.jpg", "C:\\Shoot", true],
  ])("isUnderRoot(%s, %s) = %s", (path, root, inside) => {
    expect(isUnderRoot(path, root)).toBe(inside);
  });
});

describe("applyUndoEntry", () => {
  it("falls back to the automatic verdict when the entry has none", () => {
    const frame = makeFrame({ id: "a", verdict: "keep", human: true, aiVerdict: "reject", stars: 4, label: 2 });
    expect(
      applyUndoEntry(frame, { path: frame.path, verdict: null, human: false, stars: 1, label: null }),
    ).toMatchObject({ verdict: "reject", human: false, stars: 1, label: null });
    expect(
      applyUndoEntry(frame, { path: frame.path, verdict: "maybe", human: true, stars: 0, label: 3 }),
    ).toMatchObject({ verdict: "maybe", human: true, label: 3 });
  });
});
