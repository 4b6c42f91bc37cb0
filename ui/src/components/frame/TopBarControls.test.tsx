import { afterEach, describe, expect, it } from "vitest";
import { shootStore } from "../../store/shootStore";
import { framesFields, makeFrame } from "../../store/testing";
import type { ShootFields } from "../../store/types";
import { render, update } from "../testing";
import { TopBarControls, TrashButton } from "./TopBarControls";

afterEach(() => {
  document.body.innerHTML = "";
});

const progress = (phase: string) => ({ phase, done: 1, total: 2, etaMs: null, aiReady: true, aiNote: null });
const withReject = framesFields([makeFrame({ id: "a", verdict: "reject" }), makeFrame({ id: "b", verdict: "keep" })]);
const noReject = framesFields([
  makeFrame({ id: "a", verdict: "keep" }),
  makeFrame({ id: "b", verdict: "reject", analyzing: true }),
]);
const SEND = "Send the rejected frames to the Trash";
const WAIT = "Available when the analysis finishes: while it runs, verdicts are still being revised";

describe("the Trash button", () => {
  it.each<[string, Partial<ShootFields>, boolean, string]>([
    ["no folder", {}, false, SEND],
    ["a scan collecting", { root: "/s", ...withReject, progress: progress("collecting") }, false, WAIT],
    ["a scan analysing", { root: "/s", ...withReject, progress: progress("analyzing") }, false, WAIT],
    ["no reject (one still being analysed)", { root: "/s", ...noReject, progress: progress("done") }, false, SEND],
    ["rejects after the scan", { root: "/s", ...withReject, progress: progress("done") }, true, SEND],
    ["rejects after a stopped scan", { root: "/s", ...withReject, progress: progress("cancelled") }, true, SEND],
  ])("%s", (_what, fields, enabled, title) => {
    shootStore.setState(fields);
    const view = render(<TrashButton />);
    const button = view.get("trash-button") as HTMLButtonElement;
    expect([!button.disabled, button.title, button.getAttribute("aria-label")]).toEqual([enabled, title, SEND]);
    if (enabled) {
      update(() => button.click());
      expect(shootStore.getState().recycleAsk).toBe(true);
    }
    view.unmount();
  });
});

describe("the header controls", () => {
  it("locks the sort to capture time while stacks are on and shows the series lists", () => {
    shootStore.setState({ root: "/s", ...withReject });
    const view = render(<TopBarControls />);
    const sort = view.get("sort-select") as HTMLSelectElement;
    expect([sort.disabled, view.find("gap-select"), view.find("sim-select")]).toEqual([false, null, null]);
    update(() => view.get("stacks-toggle").click());
    expect([sort.disabled, sort.value, sort.selectedOptions[0].textContent]).toEqual([true, "taken", "Capture time"]);
    expect((view.get("gap-select") as HTMLSelectElement).value).toBe("10000");
    expect((view.get("sim-select") as HTMLSelectElement).value).toBe("90");
    view.unmount();
  });

  it("disables Export and Undo with no folder open", () => {
    const view = render(<TopBarControls />);
    expect((view.get("export-button") as HTMLButtonElement).disabled).toBe(true);
    expect((view.get("undo-button") as HTMLButtonElement).disabled).toBe(true);
    update(() =>
      shootStore.setState({ root: "/s", counts: { keep: 0, maybe: 0, reject: 0, canUndo: true, canRedo: false } }),
    );
    expect((view.get("export-button") as HTMLButtonElement).disabled).toBe(false);
    expect((view.get("undo-button") as HTMLButtonElement).disabled).toBe(false);
    update(() => view.get("export-button").click());
    expect(shootStore.getState().summary).toBe(true);
    view.unmount();
  });
});
