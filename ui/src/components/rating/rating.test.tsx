import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Frame } from "../../lib/api";
import { shootStore } from "../../store/shootStore";
import { makeFrame } from "../../store/testing";
import type { ShootFields } from "../../store/types";
import { render, update } from "../testing";
import { LabelButtons } from "./LabelButtons";
import { StarButtons } from "./StarButtons";
import { VerdictButtons } from "./VerdictButtons";

let calls: string[] = [];
beforeEach(() => {
  calls = [];
  const spy =
    (name: string) =>
    (...args: unknown[]) => {
      calls.push(`${name}(${args.join(",")})`);
      return Promise.resolve();
    };
  shootStore.setState({
    decide: spy("decide"),
    decideMany: spy("decideMany"),
    rate: spy("rate"),
    rateMany: spy("rateMany"),
    label: spy("label"),
    labelMany: spy("labelMany"),
  });
});
afterEach(() => {
  document.body.innerHTML = "";
});

function Controls({ frame }: { frame: Frame }) {
  return (
    <>
      <VerdictButtons frame={frame} />
      <StarButtons frame={frame} />
      <LabelButtons frame={frame} />
    </>
  );
}

const frame = makeFrame({ id: "a", stars: 3, label: 1, verdict: "reject", human: false });
const sel = new Set(["a", "hidden"]);

describe("the rating controls", () => {
  // [what, store fields, the button pressed, the call it makes]
  it.each<[string, Partial<ShootFields>, string, string]>([
    ["the frame's own stars clear them", {}, "star-3", "rate(0)"],
    ["another star sets it", {}, "star-5", "rate(5)"],
    ["with a selection a star always sets", { sel }, "star-3", "rateMany(3)"],
    ["a verdict on the frame", {}, "verdict-keep", "decide(keep)"],
    ["a verdict on the selection", { sel }, "verdict-maybe", "decideMany(maybe)"],
    ["a label on the frame", {}, "label-1", "label(1)"],
    ["a label on the selection", { sel }, "label-4", "labelMany(4)"],
    ["stacks with a selection", { sel, stacks: true }, "star-1", "rateMany(1)"],
  ])("%s", (_what, fields, button, call) => {
    shootStore.setState(fields);
    const view = render(<Controls frame={frame} />);
    update(() => view.get(button).click());
    expect(calls).toEqual([call]);
    view.unmount();
  });

  it("shows the frame's state and the titles of the batch mode", () => {
    const view = render(<Controls frame={frame} />);
    expect(view.get("verdict-reject").getAttribute("aria-pressed")).toBe("true");
    expect(view.get("label-1").getAttribute("aria-pressed")).toBe("true");
    expect(view.get("verdict-keep").title).toBe("Applies to the current frame");
    expect(view.get("star-2").title).toBe("2★ · key ⇧2");
    expect(view.get("label-2").title).toBe("Label: Yellow · key ⇧7");
    expect(view.find("verdict-ai")).not.toBeNull();
    update(() => shootStore.setState({ sel }));
    expect(view.get("verdict-keep").title).toBe("Applies to the selection: 2 frames");
    expect(view.get("star-2").title).toBe("2★ for the selection (2) · key ⇧2");
    expect(view.get("star-2").getAttribute("aria-label")).toBe("2★ · key ⇧2");
    expect(view.get("label-3").title).toBe("Label: Green for the selection (2) · key ⇧8");
    expect(view.find("verdict-ai")).toBeNull();
    view.unmount();
  });

  it("locks every button in stacks mode with nothing selected, and unlocks with a selection", () => {
    shootStore.setState({ stacks: true });
    const view = render(<Controls frame={frame} />);
    const buttons = () => [...view.host.querySelectorAll("button")];
    expect(buttons().every((button) => button.disabled && button.title.startsWith("Stacks mode"))).toBe(true);
    update(() => shootStore.setState({ sel: new Set(["a"]) }));
    expect(buttons().some((button) => button.disabled)).toBe(false);
    view.unmount();
  });

  it("drops the AI mark once the verdict is the user's", () => {
    const view = render(<VerdictButtons frame={{ ...frame, human: true }} />);
    expect(view.find("verdict-ai")).toBeNull();
    view.unmount();
  });
});
