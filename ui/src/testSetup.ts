// Run before every test file: each test starts from a fresh shoot store, counters included. The
// store is imported when the first test starts, after the test file's module mocks are in place
// (a module imported here, before them, would keep the real bridge).
import { beforeEach } from "vitest";

// jsdom draws on no canvas and prints "Not implemented" for every context asked of it. Here a
// canvas gives no context, as a browser does that cannot draw, and the views draw nothing on it; a
// test of what is drawn brings its fake context (components/drawer/fakeCanvas.ts).
if (typeof HTMLCanvasElement !== "undefined") {
  HTMLCanvasElement.prototype.getContext = (() => null) as typeof HTMLCanvasElement.prototype.getContext;
}

beforeEach(async () => {
  const { resetShootStore } = await import("./store/shootStore");
  resetShootStore();
});
