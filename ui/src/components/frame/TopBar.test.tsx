import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { shootStore } from "../../store/shootStore";
import { newFakeBridge } from "../../store/testing";
import type { ScanProgress } from "../../lib/api";
import { render, update } from "../testing";
import { TopBar, folderName } from "./TopBar";

vi.mock("../../lib/bridge", async () => (await import("../../store/testing")).fakeBridgeModule);

beforeEach(() => {
  newFakeBridge()
    .answer("ai_status", { ready: true, note: null, runtime: "1", degraded: [] })
    .answer("cancel_scan", null);
});
afterEach(() => {
  document.body.innerHTML = "";
});

it.each([
  ["/home/me/Photos/2024-06-wedding", "2024-06-wedding"],
  ["D:\\Shoots\\day one", "day one"],
  ["D:\\", ""],
  ["/", ""],
  ["shoot", "shoot"],
])("the folder name of %s is %j", (root, name) => {
  expect(folderName(root)).toBe(name);
});

describe("the scan strip", () => {
  const progress = (phase: string, etaMs: number | null = 61_000): ScanProgress => ({
    phase,
    done: 3,
    total: 12,
    etaMs,
    aiReady: false,
    aiNote: "no models",
  });

  it("follows the scan, stays frozen without Stop when stopped, and goes when done", () => {
    shootStore.setState({ root: "/s", progress: progress("collecting") });
    const view = render(<TopBar />);
    const strip = () => view.find("scan-strip")?.textContent ?? null;
    expect(strip()).toBe("Finding files3 / 12≈ 1:01 left· faces offStop");
    update(() => shootStore.setState({ progress: progress("analyzing", null) }));
    expect(strip()).toBe("Analysing3 / 12· faces offStop");
    update(() => view.get("scan-stop").click());
    expect([shootStore.getState().progress?.phase, strip()]).toEqual(["cancelled", "Analysing3 / 12· faces off"]);
    update(() => shootStore.setState({ progress: progress("done") }));
    expect(strip()).toBeNull();
    view.unmount();
  });
});
