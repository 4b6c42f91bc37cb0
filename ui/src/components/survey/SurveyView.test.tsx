import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../i18n";
import { mount, type Mounted } from "../testing";
import { shootStore } from "../../store/shootStore";
import { framesFields, makeFrame, newFakeBridge, settle, type FakeBridge } from "../../store/testing";
import { SurveyView } from "./SurveyView";

vi.mock("../../lib/bridge", async () => (await import("../../store/testing")).fakeBridgeModule);

let mounted: Mounted;
let host: HTMLElement;
let bridge: FakeBridge;

const frames = ["a", "b", "c", "d"].map((id) =>
  makeFrame({ id, width: 6000, height: 4000, thumb: `thumb-${id}`, verdict: id === "d" ? "reject" : "maybe" }),
);

beforeEach(() => {
  vi.useFakeTimers();
  bridge = newFakeBridge().answer(
    "preview",
    (args: Record<string, unknown>) => `/cache/${String(args.path).slice(-1)}.jpg`,
  );
  shootStore.setState({ ...framesFields(frames), surveyIds: ["a", "b", "c"] });
  mounted = mount();
  ({ host } = mounted);
});

afterEach(() => {
  mounted.unmount();
  vi.useRealTimers();
});

const panels = () => [...host.querySelectorAll<HTMLElement>("[data-testid=survey-panel]")];
const kinds = () =>
  [...host.querySelectorAll<HTMLElement>("[data-testid=survey-image]")].map((img) => img.dataset.kind);
const doubleClick = (element: Element) =>
  act(() => void element.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));

describe("survey view", () => {
  it("shows thumbnails first and asks each panel's preview after 120 ms", async () => {
    mounted.render(<SurveyView />);
    expect(panels().map((panel) => panel.dataset.id)).toEqual(["a", "b", "c"]);
    act(() => void vi.advanceTimersByTime(119));
    expect(bridge.commands("preview")).toEqual([]);
    expect(kinds()).toEqual(["thumb", "thumb", "thumb"]);
    act(() => void vi.advanceTimersByTime(1));
    await act(settle);
    expect(bridge.commands("preview").map((call) => call.args.path)).toEqual(["/shoot/a", "/shoot/b", "/shoot/c"]);
    expect(kinds()).toEqual(["preview", "preview", "preview"]);
  });

  it("removes a frame on a double click of its cross without opening the loupe", () => {
    mounted.render(<SurveyView />);
    const remove = panels()[1].querySelector("[data-testid=survey-remove]")!;
    act(() => void remove.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    doubleClick(remove);
    expect(shootStore.getState().surveyIds).toEqual(["a", "c"]);
    expect(shootStore.getState().view).toBe("grid");
    expect(panels()).toHaveLength(2);
  });

  it("opens a visible frame in the loupe on a double click, and only closes for a hidden one", () => {
    shootStore.setState({ filters: new Set(["reject"]), surveyIds: ["a", "d"], cursor: 0 });
    mounted.render(<SurveyView />);
    doubleClick(panels()[0]);
    expect(shootStore.getState()).toMatchObject({ surveyIds: null, view: "grid", cursor: 0 });

    act(() => shootStore.setState({ filters: new Set(), surveyIds: ["a", "d"] }));
    mounted.render(<SurveyView />);
    doubleClick(panels()[1]);
    expect(shootStore.getState()).toMatchObject({ surveyIds: null, view: "loupe", cursor: 3 });
  });

  it("draws a placeholder without a size with no NaN or infinity, also after the wheel", () => {
    act(() => shootStore.setState(framesFields([makeFrame({ id: "p", width: 0, height: 0, thumb: "t" }), ...frames])));
    act(() => shootStore.setState({ surveyIds: ["p", "a"] }));
    mounted.render(<SurveyView />);
    for (const panel of panels()) {
      act(() => void panel.dispatchEvent(new WheelEvent("wheel", { deltaY: -100, bubbles: true, cancelable: true })));
    }
    expect(host.innerHTML).not.toMatch(/NaN|Infinity/);
  });

  it("closes itself when fewer than two of its frames have a record", () => {
    shootStore.setState({ surveyIds: ["a", "gone"] });
    mounted.render(<SurveyView />);
    expect(shootStore.getState().surveyIds).toBeNull();
    expect(host.innerHTML).toBe("");
  });
});
