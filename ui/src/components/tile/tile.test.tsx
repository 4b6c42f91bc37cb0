import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../../i18n";
import type { BadgeKey } from "../../lib/badges";
import { makeFrame } from "../../store/testing";
import { BadgeRow, ReasonBadges } from "./badges";
import { ScoreChip } from "./chips";
import { Thumbnail } from "./Thumbnail";

vi.mock("../../lib/bridge", async () => (await import("../../store/testing")).fakeBridgeModule);

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const badgeKeys = () => [...host.querySelectorAll("[data-badge]")].map((el) => el.getAttribute("data-badge"));

function pointer(el: Element, type: "pointerover" | "pointerout") {
  // React derives enter and leave from over and out events coming from outside its root.
  act(() => {
    el.dispatchEvent(new MouseEvent(type, { bubbles: true, relatedTarget: document.body }));
  });
}

describe("badges", () => {
  it("draws nothing for an empty list and the given order otherwise, with label and explanation as title", () => {
    act(() => root.render(<BadgeRow badges={[]} />));
    expect(host.innerHTML).toBe("");
    act(() => root.render(<BadgeRow badges={["duplicate", "motionBlur"]} size={12} />));
    expect(badgeKeys()).toEqual(["duplicate", "motionBlur"]);
    const box = host.querySelector<HTMLElement>("[data-badge=motionBlur]")!;
    expect(box.title).toMatch(/^Motion blur\. The camera or the subject moved/);
    expect(box.style.width).toBe("20px");
  });

  it("ReasonBadges puts not-a-photo and duplicate first, keeps the reasons' order and drops unknown reasons", () => {
    act(() => root.render(<ReasonBadges reasons={["emptyFrame", "unknownThing", "motionBlur"]} dup notPhoto />));
    expect(badgeKeys()).toEqual(["notPhoto", "duplicate", "emptyFrame", "motionBlur"]);
  });

  it("reports the badge under the pointer and none when it leaves", () => {
    const seen: (BadgeKey | null)[] = [];
    act(() => root.render(<BadgeRow badges={["defocus"]} onHover={(key) => seen.push(key)} />));
    const box = host.querySelector("[data-badge=defocus]")!;
    pointer(box, "pointerover");
    pointer(box, "pointerout");
    expect(seen).toEqual(["defocus", null]);
  });
});

describe("score chip", () => {
  it("shows the Rating in the band's colour and the score card while the pointer is on it", () => {
    const frame = makeFrame({
      id: "a",
      band: "green",
      score: 100,
      aestheticClip: 2.0,
      aestheticNima: null,
      reasons: ["overexposed"],
    });
    act(() => root.render(<ScoreChip frame={frame} badges={["overexposed"]} />));
    const chip = host.querySelector<HTMLElement>("[data-testid=score-chip]")!;
    expect(chip.textContent).toBe("84");
    expect(chip.style.color).toBe("var(--color-keep)");
    expect(host.querySelector("[data-testid=score-popover]")).toBeNull();
    pointer(chip, "pointerover");
    const lines = [...host.querySelectorAll("[data-testid=score-line]")].map((line) => line.textContent);
    // No composition line without a NIMA value; the beauty line takes the colour of its own band.
    expect(lines).toEqual(["Technical Score100", "Beauty2.0"]);
    expect(host.querySelector("[data-testid=score-popover]")!.textContent).toContain("Overexposed");
    pointer(chip, "pointerout");
    expect(host.querySelector("[data-testid=score-popover]")).toBeNull();
  });

  it("shows the not-a-photo pill and never the Rating of -1", () => {
    act(() => root.render(<ScoreChip frame={makeFrame({ id: "n", notPhotograph: true })} badges={["notPhoto"]} />));
    expect(host.querySelector("[data-testid=score-chip]")).toBeNull();
    expect(host.textContent).toBe("Not a photo");
    expect(host.textContent).not.toContain("-1");
  });
});

describe("thumbnail", () => {
  const shown = () => {
    const box = host.querySelector<HTMLElement>("[data-thumb]")!;
    return {
      state: box.dataset.thumb,
      img: box.querySelector("img")?.getAttribute("src") ?? null,
      text: box.textContent,
    };
  };

  it.each([
    { case: "still being analysed", src: "", pending: true, state: "pending", img: null, text: "" },
    { case: "done without a picture", src: "", pending: false, state: "none", img: null, text: "no preview" },
    { case: "a picture on its way", src: "t/a.jpg", pending: true, state: "loading", img: "t/a.jpg", text: "" },
  ])("stands in quietly for a frame $case", ({ src, pending, state, img, text }) => {
    act(() => root.render(<Thumbnail src={src} verdict="maybe" pending={pending} />));
    expect(shown()).toEqual({ state, img, text });
    expect(host.querySelector("[data-testid=verdict-stripe]")!.getAttribute("data-verdict")).toBe("maybe");
  });

  it("says so when its picture fails, and starts over when the tile is given another frame's", () => {
    act(() => root.render(<Thumbnail src="t/a.jpg" verdict="keep" />));
    act(() => void host.querySelector("img")!.dispatchEvent(new Event("error")));
    expect(shown()).toEqual({ state: "none", img: null, text: "no preview" });
    act(() => root.render(<Thumbnail src="t/b.jpg" verdict="keep" />));
    expect(shown()).toEqual({ state: "loading", img: "t/b.jpg", text: "" });
    act(() => void host.querySelector("img")!.dispatchEvent(new Event("load")));
    expect(shown()).toEqual({ state: "shown", img: "t/b.jpg", text: "" });
    // The first picture's failure is not held against it when it comes back.
    act(() => root.render(<Thumbnail src="t/a.jpg" verdict="keep" />));
    expect(shown().state).toBe("loading");
  });
});

describe("tile messages", () => {
  it("follow a change of language in views already drawn", async () => {
    const i18n = (await import("../../i18n")).default;
    act(() => root.render(<BadgeRow badges={["motionBlur"]} />));
    const title = () => host.querySelector<HTMLElement>("[data-badge=motionBlur]")!.title;
    expect(title()).toMatch(/^Motion blur\./);
    await act(() => i18n.changeLanguage("de"));
    expect(title()).not.toMatch(/^Motion blur\./);
    expect(title()).toBe(`${i18n.t("reasons.motionBlur.label")}. ${i18n.t("reasons.motionBlur.explain")}`);
    await act(() => i18n.changeLanguage("en"));
    expect(title()).toMatch(/^Motion blur\./);
  });
});
