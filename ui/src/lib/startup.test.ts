import { beforeEach, describe, expect, it, vi } from "vitest";
import { newFakeBridge, settle, type FakeBridge } from "../store/testing";
import { askStartupFolderEarly, startupFolder } from "./startup";

vi.mock("./bridge", async () => (await import("../store/testing")).fakeBridgeModule);

let bridge: FakeBridge;
beforeEach(() => {
  bridge = newFakeBridge().answer("startup_folder", "/shoots/day");
});

describe("the startup folder", () => {
  it("is asked once before the application takes it, then afresh", async () => {
    askStartupFolderEarly();
    expect(bridge.commands("startup_folder")).toHaveLength(1);
    await expect(startupFolder()).resolves.toBe("/shoots/day");
    expect(bridge.commands("startup_folder")).toHaveLength(1);
    await expect(startupFolder()).resolves.toBe("/shoots/day");
    expect(bridge.commands("startup_folder")).toHaveLength(2);
  });

  it("hands an early failure to the one who takes it", async () => {
    bridge.answer("startup_folder", Promise.reject("нет"));
    askStartupFolderEarly();
    await settle();
    await expect(startupFolder()).rejects.toBe("нет");
  });
});
