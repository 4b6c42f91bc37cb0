import { beforeEach, describe, expect, it, vi } from "vitest";

// The back-end client against a fake bridge: what each wrapper sends, and what it hands back.
const bridge = vi.hoisted(() => ({
  invoke: vi.fn(),
  listen: vi.fn(),
  handlers: new Map<string, (event: { event: string; payload: unknown }) => void>(),
}));

vi.mock("./bridge", () => ({
  invoke: bridge.invoke,
  invokeJson: (cmd: string, json: string) => bridge.invoke(cmd, JSON.parse(json)),
  listen: bridge.listen,
  convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
}));

import { api, withAssetUrls, type FrameDto } from "./api";
import { makeFrame } from "../store/testing";

function frame(overrides: Partial<FrameDto> = {}): FrameDto {
  return makeFrame({ id: "a.jpg", path: "/s/a.jpg", thumb: "/c/t.jpg", thumbPath: "/c/t.jpg", ...overrides });
}

const face = { x: 0, y: 0, w: 1, h: 1, eyesClosed: null, eyesLookClosed: false, smiling: null, eyeFocus: null };

beforeEach(() => {
  bridge.invoke.mockReset();
  bridge.listen.mockReset();
  bridge.handlers.clear();
  bridge.listen.mockImplementation(async (event: string, handler: (e: unknown) => void) => {
    bridge.handlers.set(event, handler);
    return () => Promise.resolve();
  });
});

describe("api wrappers", () => {
  it.each([
    ["openFolder", ["/shoot"], "open_folder", { path: "/shoot" }],
    ["startupFolder", [], "startup_folder", undefined],
    ["aiStatus", [], "ai_status", undefined],
    ["cancelScan", [], "cancel_scan", undefined],
    ["setVerdict", ["/a", "keep"], "set_verdict", { path: "/a", verdict: "keep" }],
    ["setRating", ["/a", 3], "set_rating", { path: "/a", stars: 3, label: null }],
    ["setRating", ["/a", 3, 2], "set_rating", { path: "/a", stars: 3, label: 2 }],
    ["getCounts", [], "counts", undefined],
    ["setVerdicts", [["/a"], "reject"], "set_verdicts", { paths: ["/a"], verdict: "reject" }],
    ["setRatings", [["/a"], 5], "set_ratings", { paths: ["/a"], stars: 5 }],
    ["setLabels", [["/a"], null], "set_labels", { paths: ["/a"], label: null }],
    ["undo", [], "undo", undefined],
    ["undoMany", [3], "undo_many", { n: 3 }],
    ["groupSeries", ["[]", 10000, 90], "group_series", { frames: [], gapMs: 10000, maxDist: 90 }],
    ["moveToRejected", [["/a"]], "move_to_rejected", { paths: ["/a"] }],
    ["restoreRejected", [], "restore_rejected", undefined],
    ["restoreUnrecorded", [], "restore_unrecorded", undefined],
    ["getHistogram", ["/a"], "histogram", { path: "/a" }],
    ["copyToSelected", [["/a"]], "copy_to_selected", { paths: ["/a"] }],
    [
      "writeXmp",
      [[{ path: "/a", stars: null, label: "Red" }]],
      "write_xmp",
      { items: [{ path: "/a", stars: null, label: "Red" }] },
    ],
    ["rejectedStats", [], "rejected_stats", undefined],
    ["recyclePreflight", [["/a"]], "recycle_preflight", { paths: ["/a"] }],
    ["recycle", [["/a"]], "recycle", { paths: ["/a"] }],
  ])("%s sends %s", async (name, args, command, sent) => {
    bridge.invoke.mockResolvedValue("answer");
    const wrapper = api[name as keyof typeof api] as (...a: unknown[]) => Promise<unknown>;
    await expect(wrapper(...args)).resolves.toBe("answer");
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    if (sent === undefined) expect(bridge.invoke).toHaveBeenCalledWith(command);
    else expect(bridge.invoke).toHaveBeenCalledWith(command, sent);
  });

  it("passes the back end's error text through unchanged", async () => {
    bridge.invoke.mockRejectedValue("папка не открыта");
    await expect(api.getCounts()).rejects.toBe("папка не открыта");
  });

  it("turns the preview and overlay paths into asset URLs, keeping the raw path", async () => {
    bridge.invoke.mockResolvedValueOnce("/c/thumbnails/p q.jpg");
    await expect(api.getPreview("/s/a.jpg")).resolves.toEqual({
      raw: "/c/thumbnails/p q.jpg",
      url: "asset://localhost/%2Fc%2Fthumbnails%2Fp%20q.jpg",
    });
    bridge.invoke.mockResolvedValueOnce("/c/peak/x_t05.png");
    await expect(api.getFocusPeak("/c/thumbnails/p q.jpg", 1)).resolves.toBe(
      "asset://localhost/%2Fc%2Fpeak%2Fx_t05.png",
    );
    expect(bridge.invoke).toHaveBeenLastCalledWith("focus_peak", { src: "/c/thumbnails/p q.jpg", threshold: 1 });
  });

  it("shows a preview the cache would not keep as the picture it is, with no file behind it", async () => {
    bridge.invoke.mockResolvedValueOnce("data:image/jpeg;base64,/9j/4AAQ");
    await expect(api.getPreview("/s/a.jpg")).resolves.toEqual({ raw: "", url: "data:image/jpeg;base64,/9j/4AAQ" });
  });
});

describe("withAssetUrls", () => {
  it("converts thumb and crops, keeps paths, copies instead of changing", () => {
    const payload = frame({
      faces: [
        { ...face, crop: "/c/f0.jpg", cropPath: "/c/f0.jpg" },
        { ...face, crop: null, cropPath: null },
        { ...face, crop: "", cropPath: "" },
      ],
    });
    const converted = withAssetUrls(payload);
    expect(converted.thumb).toBe("asset://localhost/%2Fc%2Ft.jpg");
    expect(converted.thumbPath).toBe("/c/t.jpg");
    expect(converted.faces.map((f) => [f.crop, f.cropPath])).toEqual([
      ["asset://localhost/%2Fc%2Ff0.jpg", "/c/f0.jpg"],
      [null, null],
      [null, ""],
    ]);
    expect(payload.thumb).toBe("/c/t.jpg");
    expect(payload.faces[0].crop).toBe("/c/f0.jpg");
  });

  it("copies the other keys as they came, the camera summary with its absent fields included", () => {
    const exif = { camera: "X100", lens: null, dateTaken: null, iso: null, fNumber: 2, exposureTime: null };
    const payload = frame({ exif, takenMs: 5 });
    const converted = withAssetUrls(payload);
    expect(converted.exif).toBe(exif);
    expect({ ...converted, thumb: payload.thumb, faces: payload.faces }).toEqual(payload);
  });

  it("keeps an empty thumb empty and an empty face list empty", () => {
    const converted = withAssetUrls(frame({ thumb: "", thumbPath: "" }));
    expect(converted.thumb).toBe("");
    expect(converted.faces).toEqual([]);
  });
});

describe("event listeners", () => {
  it("hand the callbacks only the payload, shaped per event", async () => {
    const seen: Record<string, unknown> = {};
    await api.onScanFrame((f) => (seen.frame = f));
    await api.onScanProgress((p) => (seen.progress = p));
    await api.onScanSkipped((s) => (seen.skipped = s));
    await api.onScanVideos((n) => (seen.videos = n));
    const unlisten = await api.onFinishProgress((p) => (seen.finish = p));
    expect([...bridge.handlers.keys()].sort()).toEqual([
      "finish-progress",
      "scan-frame",
      "scan-progress",
      "scan-skipped",
      "scan-videos",
    ]);
    const emit = (event: string, payload: unknown) => bridge.handlers.get(event)!({ event, payload });
    emit("scan-frame", frame());
    emit("scan-progress", { phase: "analyzing", done: 1, total: 2, etaMs: null, aiReady: false, aiNote: "x" });
    emit("scan-skipped", { path: "/s/b.jpg", error: "raw: open" });
    emit("scan-videos", { count: 3 });
    emit("finish-progress", { done: 1, total: 4 });
    expect((seen.frame as FrameDto).thumb).toBe("asset://localhost/%2Fc%2Ft.jpg");
    expect(seen.progress).toMatchObject({ phase: "analyzing", done: 1 });
    expect(seen.skipped).toEqual({ path: "/s/b.jpg", error: "raw: open" });
    expect(seen.videos).toBe(3);
    expect(seen.finish).toEqual({ done: 1, total: 4 });
    expect(typeof unlisten).toBe("function");
  });
});
