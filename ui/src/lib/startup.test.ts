import { beforeEach, describe, expect, it, vi } from "vitest";
import { newFakeBridge, settle, type FakeBridge } from "../store/testing";

vi.mock("./bridge", async () => (await import("../store/testing")).fakeBridgeModule);

let bridge: FakeBridge;
// A fresh module each time: the early answer is the page's, kept for its whole life.
let startup: typeof import("./startup");
beforeEach(async () => {
  bridge = newFakeBridge().answer("startup_folder", "/shoots/day");
  vi.resetModules();
  startup = await import("./startup");
});

describe("the startup folder", () => {
  it("is asked and opened once, early, and every taker gets that opening", async () => {
    const opening = Promise.resolve();
    const open = vi.fn(() => opening);
    startup.askStartupFolderEarly(open);
    expect(bridge.commands("startup_folder")).toHaveLength(1);
    const first = await startup.startupFolder();
    const second = await startup.startupFolder();
    expect(first).toEqual({ path: "/shoots/day", opening });
    expect(second.opening).toBe(opening);
    expect(open).toHaveBeenCalledTimes(1);
    expect(open).toHaveBeenCalledWith("/shoots/day");
    expect(bridge.commands("startup_folder")).toHaveLength(1);
  });

  it.each<[string, string | null]>([
    ["names no folder", null],
    ["was not asked early", "/shoots/day"],
  ])("leaves the opening to the application when the start %s", async (_, named) => {
    bridge.answer("startup_folder", named);
    const open = vi.fn(() => Promise.resolve());
    if (named === null) startup.askStartupFolderEarly(open);
    await expect(startup.startupFolder()).resolves.toEqual({ path: named, opening: null });
    expect(open).not.toHaveBeenCalled();
  });

  it("hands an early failure to the one who takes it", async () => {
    bridge.answer("startup_folder", Promise.reject("нет"));
    startup.askStartupFolderEarly(() => Promise.resolve());
    await settle();
    await expect(startup.startupFolder()).rejects.toBe("нет");
  });
});
