import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../i18n";
import { shootStore } from "../../store/shootStore";
import { framesFields, makeFrame, newFakeBridge, settle, type FakeBridge } from "../../store/testing";
import { mount, type Mounted } from "../testing";
import { SeriesStrip } from "./SeriesStrip";

vi.mock("../../lib/bridge", async () => (await import("../../store/testing")).fakeBridgeModule);

let mounted: Mounted;
let host: HTMLElement;
let bridge: FakeBridge;

// A series of four (s2 kept by hand, s4 red, so not a candidate) and a single frame d. By rating the
// visible order is s1, s2, s3, d, s4.
const frames = [
  makeFrame({ id: "s1", score: 90, band: "green" }),
  makeFrame({ id: "s2", score: 80, band: "green", verdict: "keep", human: true }),
  makeFrame({ id: "s3", score: 70, band: "green" }),
  makeFrame({ id: "s4", score: 20, band: "red" }),
  makeFrame({ id: "d", score: 10, band: "amber" }),
];

beforeEach(() => {
  bridge = newFakeBridge()
    .answer("set_verdicts", 1)
    .answer("counts", { keep: 1, maybe: 3, reject: 1, canUndo: true, canRedo: false });
  shootStore.setState({
    ...framesFields(frames),
    series: [{ ids: ["s1", "s2", "s3", "s4"], protected: false, candidates: [], demoted: [] }],
    cursor: 0,
  });
  mounted = mount();
  ({ host } = mounted);
  mounted.render(<SeriesStrip onPick={(index) => shootStore.getState().setCursor(index)} />);
});

afterEach(() => mounted.unmount());

const thumbs = () => [...host.querySelectorAll<HTMLElement>("[data-testid=series-thumb]")];
const restButtons = () => [...host.querySelectorAll("button")].filter((b) => b.textContent?.startsWith("The rest"));

describe("series strip", () => {
  it("shows the series keepers first with the current frame marked, and offers the rest", async () => {
    expect(thumbs().map((thumb) => thumb.title)).toEqual(["s2", "s1", "s3", "s4"]);
    expect(thumbs().map((thumb) => thumb.dataset.cur)).toEqual(["0", "1", "0", "0"]);
    expect(host.textContent).toContain("Frame 2/4 in series");
    expect(restButtons().map((b) => b.textContent)).toEqual(["The rest → Maybe (1)", "The rest → Reject (1)"]);

    await act(async () => {
      restButtons()[1].click();
      await settle();
    });
    expect(bridge.commands("set_verdicts").map((call) => call.args)).toEqual([
      { paths: ["/shoot/s4"], verdict: "reject" },
    ]);
  });

  it("picks with the modifier keys and walks the whole visible list with the wheel", () => {
    act(() => void thumbs()[2].dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true })));
    expect(shootStore.getState()).toMatchObject({ cursor: 2, sel: new Set(["s3"]) });

    const row = thumbs()[0].parentElement!;
    act(() => void row.dispatchEvent(new WheelEvent("wheel", { deltaY: 100, bubbles: true, cancelable: true })));
    expect(shootStore.getState().cursor).toBe(3);
    expect(thumbs().map((thumb) => thumb.title)).toEqual(["d"]);
    expect(host.textContent).toContain("Single frame");
    expect(restButtons()).toEqual([]);
  });
});
