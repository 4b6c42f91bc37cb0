// The key hints on screen come from the table of actions: each place shows the caps it always showed.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ContextMenu } from "../components/bars/ContextMenu";
import { Footer } from "../components/frame/Footer";
import { TopBarControls } from "../components/frame/TopBarControls";
import { VerdictButtons } from "../components/rating/VerdictButtons";
import { render, type Mounted } from "../components/testing";
import { shootStore } from "../store/shootStore";
import { framesFields, makeFrame } from "../store/testing";

const frames = ["a", "b"].map((id) => makeFrame({ id }));
let view: Mounted;
const caps = (testId: string) => [...view.get(testId).querySelectorAll("kbd")].map((cap) => cap.textContent);
const titles = (...testIds: string[]) => testIds.map((testId) => view.get(testId).title);

beforeEach(() => {
  shootStore.setState({ ...framesFields(frames), root: "/shoot" });
});
afterEach(() => view.unmount());

describe("the key hints", () => {
  it("make up the legend in its order", () => {
    view = render(<Footer />);
    expect(caps("footer")).toEqual([
      "1 / P",
      "2 / U",
      "3 / X",
      "⇧1-5",
      "⇧6-9",
      "G",
      "E",
      "S",
      "N",
      "F",
      "T",
      "Ctrl+A",
      "Esc",
      "Ctrl+Z",
    ]);
    expect(view.get("footer").textContent).toBe(
      "1 / PKeep2 / UMaybe3 / XReject⇧1-5Stars⇧6-9LabelsGGridELoupeSStacksNSurveyFSharpnessTThirdsCtrl+AAllEscClearCtrl+ZUndo",
    );
  });

  it("show the letter keys in the frame menu and the digits on the verdict buttons", () => {
    shootStore.setState({ sel: new Set(["a", "b"]), menu: { x: 0, y: 0, id: "a" } });
    view = render(
      <>
        <ContextMenu />
        <VerdictButtons frame={frames[0]} />
      </>,
    );
    expect(caps("frame-menu")).toEqual(["E", "P", "U", "X", "N"]);
    expect(caps("verdict-buttons")).toEqual(["1", "2", "3"]);
  });

  it("name the keys of the top bar's views and stacks", () => {
    view = render(<TopBarControls />);
    expect(titles("view-grid", "view-loupe", "stacks-toggle")).toEqual(["Grid (G)", "Loupe (E)", "Stacks (S)"]);
  });
});
