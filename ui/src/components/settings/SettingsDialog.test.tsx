import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import i18next from "../../i18n";
import { themeStore } from "../../lib/theme";
import { shootStore } from "../../store/shootStore";
import { framesFields, makeFrame } from "../../store/testing";
import { render, update } from "../testing";
import { SettingsDialog } from "./SettingsDialog";

beforeEach(() => {
  shootStore.setState({ settings: true });
});
afterEach(() => {
  document.body.innerHTML = "";
  localStorage.clear();
});

// Ten frames: two still being analysed, three decided by hand.
const ten = Array.from({ length: 10 }, (_, i) =>
  makeFrame({ id: `f${i}`, analyzing: i >= 8, human: i < 3, verdict: i < 4 ? "keep" : i < 6 ? "reject" : "maybe" }),
);

describe("the settings dialog", () => {
  it("shows the session's figures", () => {
    shootStore.setState({ root: "/s", ...framesFields(ten), videos: 2, sel: new Set(["f1", "f2", "gone"]) });
    const view = render(<SettingsDialog />);
    expect(view.get("session-counts").textContent).toBe("10→4 Keep2 Maybe2 Reject");
    expect(view.get("session-reviewed").textContent).toBe("3/8 · 38%");
    expect(view.get("session-remaining").textContent).toBe("5");
    expect(view.get("session-selected").textContent).toBe("2");
    expect(view.get("session-videos").textContent).toBe("2");
    view.unmount();
  });

  it("shows only the no-session text with no folder, and no selected or video lines without them", () => {
    const view = render(<SettingsDialog />);
    expect(view.find("session-figures")).toBeNull();
    expect(view.host.textContent).toContain("Open a folder to see the session at a glance.");
    update(() => shootStore.setState({ root: "/s", ...framesFields(ten) }));
    expect([view.find("session-selected"), view.find("session-videos")]).toEqual([null, null]);
    view.unmount();
  });

  it("closes on a click on the layer, not on the dialog", () => {
    const view = render(<SettingsDialog />);
    const down = (element: HTMLElement) => element.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    update(() => down(view.get("settings-dialog")));
    expect(shootStore.getState().settings).toBe(true);
    update(() => down(view.get("settings-layer")));
    expect(shootStore.getState().settings).toBe(false);
    view.unmount();
  });

  it("switches the theme, and the language to a table fetched only then", async () => {
    const view = render(<SettingsDialog />);
    expect(view.get("theme-dark").getAttribute("aria-pressed")).toBe("true");
    update(() => view.get("theme-light").click());
    expect([document.documentElement.dataset.theme, localStorage.getItem("yqm-theme")]).toEqual(["light", "light"]);
    expect(view.get("theme-light").getAttribute("aria-pressed")).toBe("true");
    const select = view.get("language-select") as HTMLSelectElement;
    expect(i18next.hasResourceBundle("he", "translation")).toBe(false);
    update(() => {
      select.value = "he";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await act(() => vi.waitFor(() => expect(document.documentElement.lang).toBe("he")));
    expect([document.documentElement.dir, localStorage.getItem("yqm-ui-language")]).toEqual(["rtl", "he"]);
    expect(view.get("settings-dialog").getAttribute("aria-label")).not.toBe("Settings");
    expect(view.get("settings-dialog").getAttribute("aria-label")).toBe(i18next.t("settings.title", { lng: "he" }));
    update(() => {
      select.value = "en";
      select.dispatchEvent(new Event("change", { bubbles: true }));
      themeStore.getState().setTheme("dark");
    });
    await act(() => vi.waitFor(() => expect(document.documentElement.lang).toBe("en")));
    view.unmount();
  });
});
