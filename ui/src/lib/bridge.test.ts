import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { convertFileSrc, invoke, invokeJson, listen } from "./bridge";

// A stand-in for the shell's message handler: records what the page posts.
function installShell() {
  const posted: { id: number; cmd: string; args: unknown }[] = [];
  window.webkit = {
    messageHandlers: { marlowen: { postMessage: (text: string) => void posted.push(JSON.parse(text)) } },
  };
  return posted;
}

function deliver(...messages: unknown[]) {
  window.__marlowenReceive!(messages as never);
}

describe("bridge", () => {
  let posted: ReturnType<typeof installShell>;
  beforeEach(() => {
    posted = installShell();
  });
  afterEach(() => {
    delete window.webkit;
  });

  it("posts {id, cmd, args} and settles each call by its id, in any order", async () => {
    const first = invoke("ai_status");
    const second = invoke("open_folder", { path: "/shoot" });
    expect(posted.map((m) => [m.cmd, m.args])).toEqual([
      ["ai_status", {}],
      ["open_folder", { path: "/shoot" }],
    ]);
    expect(posted[0].id).not.toBe(posted[1].id);
    deliver(
      { kind: "reply", id: posted[1].id, ok: false, error: "папка не открыта" },
      { kind: "reply", id: posted[0].id, ok: true, value: { ready: false } },
    );
    await expect(first).resolves.toEqual({ ready: false });
    await expect(second).rejects.toBe("папка не открыта");
  });

  it("posts the same message for arguments already written as JSON", () => {
    const texts: string[] = [];
    window.webkit = { messageHandlers: { marlowen: { postMessage: (text: string) => void texts.push(text) } } };
    const args = { frames: [{ id: "a \"b\"", takenMs: null }], gapMs: 10000 };
    void invoke("group_series", args);
    void invokeJson("group_series", JSON.stringify(args));
    const [first, second] = texts.map((text) => JSON.parse(text));
    expect(texts[1]).toBe(texts[0].replace(`"id":${first.id}`, `"id":${second.id}`));
  });

  it("rejects at once when there is no shell", async () => {
    delete window.webkit;
    await expect(invoke("ai_status")).rejects.toBeTypeOf("string");
    await expect(listen("scan-frame", () => {})).rejects.toBeTypeOf("string");
  });

  it("hands events to every listener of that name until it unlistens", async () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    const a = vi.fn();
    const b = vi.fn();
    const unlistenA = await listen("scan-progress", a);
    await listen("scan-progress", b);
    await listen("scan-frame", () => {
      throw new Error("a failing listener does not stop the others");
    });
    deliver(
      { kind: "event", event: "scan-frame", payload: {} },
      { kind: "event", event: "scan-progress", payload: { done: 1 } },
    );
    expect(a).toHaveBeenCalledWith({ event: "scan-progress", payload: { done: 1 } });
    expect(b).toHaveBeenCalledTimes(1);
    await unlistenA();
    deliver({ kind: "event", event: "scan-progress", payload: { done: 2 } });
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenCalledTimes(2);
    expect(quiet).toHaveBeenCalledTimes(1);
    quiet.mockRestore();
  });

  it("makes asset URLs from whole paths as one encoded component", () => {
    expect(convertFileSrc("/home/me/.cache/com.veltrane.marlowen/thumbnails/ab 1#.jpg")).toBe(
      "asset://localhost/%2Fhome%2Fme%2F.cache%2Fcom.veltrane.marlowen%2Fthumbnails%2Fab%201%23.jpg",
    );
  });
});
