import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../../i18n";
import { newFakeBridge, type FakeBridge, framesFields, makeFrame } from "../../store/testing";
import { shootStore } from "../../store/shootStore";
import type { BulkWhat } from "../../store/types";
import { draw, flush, type Mounted } from "../testing";
import { bulkMessage } from "./bulkMessage";
import { ContextMenu, placeMenu } from "./ContextMenu";
import { SelectionBar } from "./SelectionBar";

vi.mock("../../lib/bridge", async () => (await import("../../store/testing")).fakeBridgeModule);

let bridge: FakeBridge;
let view: Mounted | null = null;
const state = () => shootStore.getState();
// Visible in this order under the default sort: a, b, c, d.
const four = ["a", "b", "c", "d"].map((id, i) => makeFrame({ id, score: 80 - i * 10 }));

beforeEach(() => {
  bridge = newFakeBridge();
  bridge.answer("counts", { keep: 0, maybe: 0, reject: 0, canUndo: true, canRedo: false });
  shootStore.setState({ ...framesFields(four), root: "/shoot" });
});
afterEach(() => {
  view?.unmount();
  view = null;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("placeMenu", () => {
  it.each<[string, [number, number], { left: number; top: number }]>([
    ["stays at the pointer away from the edges", [100, 120], { left: 100, top: 120 }],
    ["stays at the pointer near the top-left corner", [0, 2], { left: 8, top: 8 }],
    ["moves in from the right edge", [990, 100], { left: 1000 - 220 - 8, top: 100 }],
    ["moves up from the bottom edge", [100, 790], { left: 100, top: 800 - 300 - 8 }],
    ["moves in from the bottom-right corner", [999, 799], { left: 772, top: 492 }],
  ])("%s", (_, [x, y], place) => {
    expect(placeMenu(x, y, 220, 300, 1000, 800)).toEqual(place);
  });

  it("keeps 8 px from the top when the menu is taller than the window allows", () => {
    expect(placeMenu(50, 50, 220, 900, 1000, 800).top).toBe(8);
  });
});

describe("bulkMessage", () => {
  it.each<[BulkWhat, string]>([
    [{ kind: "verdict", count: 3, verdict: "reject" }, "3 → Reject"],
    [{ kind: "stars", count: 2, stars: 4 }, "2 → 4★"],
    [{ kind: "label", count: 5, label: 6 }, "5 → label 6"],
    [{ kind: "label", count: 5, label: null }, "5 → label cleared"],
  ])("%o reads %s", (what, text) => {
    expect(bulkMessage(what)).toBe(text);
  });
});

describe("SelectionBar", () => {
  it("is not drawn when every selected frame is hidden and nothing is pending", async () => {
    shootStore.setState({ sel: new Set(["a"]), filters: new Set(["reject"]) });
    view = await draw(<SelectionBar />);
    expect(view.find("selection-bar")).toBeNull();
  });

  it("moves on the second press; the move empties the selection and clears the group undo", async () => {
    bridge.answer("move_to_rejected", { moved: 2, movedPaths: ["/shoot/a", "/shoot/c"], failed: [] });
    shootStore.setState({
      sel: new Set(["a", "c", "zz"]),
      lastBulk: { n: 2, what: { kind: "verdict", count: 2, verdict: "keep" } },
    });
    view = await draw(<SelectionBar />);
    expect(view.text("selection-count")).toBe("Selected 2 of 4 · 1 hidden by the filter - we do not touch it");
    expect(view.text("selection-message")).toBe("Group decision: 2 → Keep. No files were moved.");
    await view.click("selection-move");
    expect(view.text("selection-move")).toBe("Sure? 2 pcs. → _Rejected");
    expect(bridge.commands("move_to_rejected")).toHaveLength(0);
    await view.click("selection-move");
    await flush();
    expect(bridge.commands("move_to_rejected")[0].args).toEqual({ paths: ["/shoot/a", "/shoot/c"] });
    expect([state().sel.size, state().lastBulk]).toEqual([0, null]);
    expect(view.find("selection-undo")).toBeNull();
    expect(view.find("selection-move")).toBeNull();
    expect(view.text("selection-message")).toMatch(/^Moved to _Rejected: 2\./);
    await view.click("selection-dismiss");
    expect(view.find("selection-bar")).toBeNull();
  });

  it("reports a move that partly failed, and one that did not work out", async () => {
    bridge.answer(
      "move_to_rejected",
      { moved: 1, movedPaths: ["/shoot/a"], failed: ["/shoot/b: нет доступа", "/shoot/c: нет доступа"] },
      () => {
        throw "папка не открыта";
      },
    );
    shootStore.setState({ sel: new Set(["a", "b", "c"]) });
    view = await draw(<SelectionBar />);
    await view.click("selection-move");
    await view.click("selection-move");
    await flush();
    expect(view.text("selection-message")).toBe("Moved: 1. Failed: 2 - /shoot/b: нет доступа");
    await act(async () => state().selectIds(["d"]));
    await view.click("selection-move");
    await view.click("selection-move");
    await flush();
    expect(view.text("selection-message")).toBe("Did not work out: папка не открыта");
  });

  it("reports the move in the language shown now, until an undo makes the report stale", async () => {
    bridge
      .answer("move_to_rejected", { moved: 1, movedPaths: ["/shoot/b"], failed: [] })
      .answer("rejected_stats", { count: 1, bytes: 5 })
      .answer("undo", null);
    shootStore.setState({ sel: new Set(["b"]) });
    view = await draw(<SelectionBar />);
    await view.click("selection-move");
    await view.click("selection-move");
    await flush();
    expect(view.text("selection-message")).toMatch(/^Moved to _Rejected: 1\./);
    try {
      await act(async () => void (await setLanguage("ar")));
      expect(view.text("selection-message")).toMatch(/^نُقلت إلى \u2066_Rejected\u2069: \u20681\u2069\. /);
    } finally {
      await act(async () => void (await setLanguage("en")));
    }
    await act(() => state().undo());
    expect(view.find("selection-bar")).toBeNull();
  });

  it("undoes the last group decision", async () => {
    bridge.answer("undo_many", [{ path: "/shoot/a", verdict: null, human: false, stars: 0, label: null }]);
    shootStore.setState({ lastBulk: { n: 1, what: { kind: "stars", count: 1, stars: 3 } } });
    view = await draw(<SelectionBar />);
    expect(view.text("selection-undo")).toBe("Undo (1)");
    await view.click("selection-undo");
    await flush();
    expect(bridge.commands("undo_many")[0].args).toEqual({ n: 1 });
    expect(view.find("selection-bar")).toBeNull();
  });
});

describe("ContextMenu", () => {
  const openOn = async (id: string, sel: string[]) => {
    shootStore.setState({ sel: new Set(sel), menu: { x: 40, y: 40, id } });
    view = await draw(<ContextMenu />);
  };

  it.each<[string, string, string[], boolean]>([
    ["a frame among several selected", "b", ["a", "b", "c"], true],
    ["a frame outside the selection", "d", ["a", "b"], false],
    ["the only selected frame", "a", ["a"], false],
  ])("acts on the group only for %s", async (_, id, sel, group) => {
    bridge.answer("set_verdicts", 2).answer("set_verdict", null);
    await openOn(id, sel);
    expect(view!.get("menu-keep").title).toBe(group ? `Keep (${sel.length})` : "Keep");
    expect(view!.get("menu-stars-2").title).toBe(
      group ? `2★ for the selection (${sel.length}) · key ⇧2` : "2★ · key ⇧2",
    );
    await view!.click("menu-keep");
    await flush();
    expect(bridge.commands(group ? "set_verdicts" : "set_verdict")).toHaveLength(1);
    expect(state().menu).toBeNull();
  });

  it("moves through every item with the arrow keys, wrapping at both ends", async () => {
    await openOn("a", ["a", "b"]);
    const menu = view!.get("frame-menu");
    expect(document.activeElement).toBe(menu);
    const press = (key: string) =>
      act(async () => void menu.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));
    await press("ArrowUp");
    expect(document.activeElement).toBe(view!.get("menu-reveal"));
    await press("ArrowDown");
    expect(document.activeElement).toBe(view!.get("menu-loupe"));
    for (let i = 0; i < 4; i += 1) await press("ArrowDown");
    expect(document.activeElement).toBe(view!.get("menu-stars-1"));
  });

  it("copies the group's paths one per line and closes 700 ms later", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await openOn("c", ["c", "a"]);
    await view!.click("menu-copy");
    await flush();
    expect(writeText).toHaveBeenCalledWith("/shoot/a\n/shoot/c");
    expect(view!.text("menu-copy")).toBe("Copied");
    await act(async () => vi.advanceTimersByTime(699));
    expect(state().menu).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(1));
    expect(state().menu).toBeNull();
  });

  it("stays open and says so when the clipboard refuses", async () => {
    Object.defineProperty(navigator, "clipboard", {
      value: { writeText: () => Promise.reject("busy") },
      configurable: true,
    });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await openOn("a", []);
    await view!.click("menu-copy");
    await flush();
    expect(view!.text("menu-copy")).toBe("Could not copy - the clipboard is busy");
    expect(state().menu).not.toBeNull();
  });

  it("closes on a press outside it, but not on one inside, and when its frame goes", async () => {
    await openOn("a", []);
    await act(async () => void view!.get("menu-loupe").dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(state().menu).not.toBeNull();
    await act(async () => void document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(state().menu).toBeNull();
    await act(async () => state().openMenu({ x: 1, y: 1, id: "b" }));
    await act(async () => shootStore.setState(framesFields(four.filter((frame) => frame.id !== "b"))));
    expect(state().menu).toBeNull();
  });
});
