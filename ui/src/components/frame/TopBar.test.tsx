import { act } from "react";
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

describe("the cache banner", () => {
  const report = (phase: string, cacheNote?: string | null): ScanProgress => ({
    phase,
    done: 40,
    total: 40,
    etaMs: null,
    aiReady: true,
    aiNote: null,
    cacheNote,
  });
  const banners = () => document.querySelectorAll('[data-testid="cache-banner"]').length;
  const folder = "/home/me/.cache/marlowen";

  it("names the cache folder once a picture could not be written, and stays after the scan is done", () => {
    shootStore.setState({ root: "/s", progress: report("analyzing", null) });
    const view = render(<TopBar />);
    expect(banners()).toBe(0);
    update(() => shootStore.setState({ progress: report("analyzing", folder) }));
    expect(banners()).toBe(1);
    expect(view.text("cache-banner")).toBe(
      `Some pictures are missing. The cache folder ${folder} is full or cannot be written. ` +
        "Every frame can still be culled; the missing pictures are made the next time you open the folder, once there is room.",
    );
    update(() => shootStore.setState({ progress: report("done", folder) }));
    expect(banners()).toBe(1);
    view.unmount();
  });

  it("keeps the path whole and in its own direction inside a right-to-left sentence", async () => {
    const i18n = (await import("../../i18n")).default;
    shootStore.setState({ root: "/s", progress: report("done", folder) });
    const view = render(<TopBar />);
    await act(() => i18n.changeLanguage("he"));
    expect(view.text("cache-banner")).toContain(`\u2068${folder}\u2069`);
    expect(view.get("cache-banner").querySelector("bdi")?.getAttribute("dir")).toBe("ltr");
    await act(() => i18n.changeLanguage("en"));
    view.unmount();
  });
});

describe("the AI banner", () => {
  const body =
    " - frames are still scored on sharpness, blur and exposure, but the face panel and the closed-eyes warning are unavailable.";
  const shown = async (note: string | null) => {
    newFakeBridge().answer("ai_status", { ready: false, note, runtime: null, degraded: [] });
    const view = render(<TopBar />);
    await act(async () => undefined);
    const text = view.text("ai-banner");
    view.unmount();
    return text;
  };

  // The back end's own words for each reason it gives, and what the page says instead.
  it.each<[string, string | null, string]>([
    ["no reason", null, "the neural part of the engine did not start"],
    ["not initialised", "ИИ не инициализирован", "the neural part of the engine has not been started yet"],
    ["unavailable", "ИИ недоступен", "the neural part of the engine is unavailable"],
    [
      "no library",
      "libonnxruntime.so.1 не найдена: /opt/m/libonnxruntime.so.1",
      "the ONNX Runtime library was not found: /opt/m/libonnxruntime.so.1",
    ],
    [
      "a library that will not load",
      "libonnxruntime.so.1 не грузится (битая, не та разрядность, нет зависимостей): wrong ELF class: ELFCLASS32",
      "the ONNX Runtime library would not load (damaged, built for another system, or missing what it needs): wrong ELF class: ELFCLASS32",
    ],
    [
      "another library in its place",
      "это не libonnxruntime.so.1: нет экспорта OrtGetApiBase",
      "the file in the ONNX Runtime library's place is not that library",
    ],
    [
      "an old library",
      "libonnxruntime.so.1 версии 1.14.1 старее, чем требует сборка (нужен API 1.17.x)",
      "ONNX Runtime 1.14.1 is older than this build needs (API 1.17.x)",
    ],
    [
      "a runtime that did not start",
      "ONNX Runtime не поднялся: /opt/m/libonnxruntime.so.1: нет API 1.17.x",
      "ONNX Runtime did not start: /opt/m/libonnxruntime.so.1: нет API 1.17.x",
    ],
    ["a missing model", "нет файлов моделей: a.onnx", "model files are missing: a.onnx"],
    [
      "missing models, the list shortened",
      "нет файлов моделей: a.onnx, b.onnx, c.onnx",
      "model files are missing: a.onnx +2",
    ],
    ["a reason not known to the page", "что-то новое", "что-то новое"],
    ["a known reason's words inside another", "сбой: нет файлов моделей: a.onnx", "сбой: нет файлов моделей: a.onnx"],
  ])("%s", async (_, note, reason) => {
    expect(await shown(note)).toBe(`Faces and eyes are off. ${reason}${body}`);
  });

  it("keeps to one line on a wide window, the whole text with every file in its tooltip", async () => {
    newFakeBridge().answer("ai_status", {
      ready: false,
      note: "нет файлов моделей: a.onnx, b.onnx, c.onnx",
      runtime: null,
      degraded: [],
    });
    const view = render(<TopBar />);
    await act(async () => undefined);
    expect(view.get("ai-banner").getAttribute("title")).toBe(
      `Faces and eyes are off. model files are missing: a.onnx, b.onnx, c.onnx${body}`,
    );
    view.unmount();
  });

  it("says the reason in the page's language, and the scan strip's note too", async () => {
    const i18n = (await import("../../i18n")).default;
    await act(() => i18n.changeLanguage("de"));
    try {
      expect(await shown("нет файлов моделей: a.onnx")).toContain("es fehlen Modelldateien: a.onnx");
      shootStore.setState({
        root: "/s",
        progress: { phase: "analyzing", done: 1, total: 2, etaMs: null, aiReady: false, aiNote: "ИИ недоступен" },
      });
      const view = render(<TopBar />);
      expect(view.get("scan-strip").querySelector("[title]")?.getAttribute("title")).toBe(
        "der neuronale Teil der Engine ist nicht verfügbar",
      );
      view.unmount();
    } finally {
      await act(() => i18n.changeLanguage("en"));
    }
  });
});
