// Run before every test file: each test starts from a fresh shoot store, counters included. The
// store is imported when the first test starts, after the test file's module mocks are in place
// (a module imported here, before them, would keep the real bridge).
import { beforeEach } from "vitest";

beforeEach(async () => {
  const { resetShootStore } = await import("./store/shootStore");
  resetShootStore();
});
