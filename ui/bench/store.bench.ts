// How the shoot store holds up at 20,000 frames. Frames arrive through the real bridge from a fake
// shell that answers every command at once, in batches of the size a scan delivers; then the steps
// a user triggers are timed: each should stay well under one display frame (16 ms).
//
//   cd ui && npx vitest bench --run
import { availableParallelism, loadavg } from "node:os";
import { afterAll, beforeAll, bench, describe, vi } from "vitest";
import type { Frame, SeriesDto } from "../src/lib/api";
import { buildStacks } from "../src/lib/series";
import type { SortKey } from "../src/lib/sorting";
import { filterAndSort } from "../src/lib/visibleList";
import { mergeFrames } from "../src/store/scanSlice";
import { selectStacks } from "../src/store/selectors";
import { resetShootStore, shootStore } from "../src/store/shootStore";
import { makeFrame, random } from "../src/store/testing";

const frameCount = 20_000;
const batchSize = 150;
const root = "/home/me/Photos/2024-06-wedding";

function shoot(): Frame[] {
  const next = random(7);
  const reasons = ["motionBlur", "defocus", "overexposed", "eyesLookClosed", "emptyFrame"];
  let taken = 1_700_000_000_000;
  return Array.from({ length: frameCount }, (_, i) => {
    const score = Math.floor(next() * 101);
    const band = score >= 67 ? "green" : score >= 34 ? "amber" : "red";
    const verdict = band === "green" ? "keep" : band === "amber" ? "maybe" : "reject";
    taken += next() < 0.7 ? 300 : 20_000;
    const name = `IMG_${String(i).padStart(5, "0")}.JPG`;
    return makeFrame({
      id: name.toLowerCase(),
      path: `${root}/${name}`,
      name,
      score,
      band,
      verdict,
      aiVerdict: verdict,
      reasons: next() < 0.2 ? [reasons[Math.floor(next() * reasons.length)]] : [],
      hasPeople: next() < 0.5,
      aestheticClip: next() < 0.9 ? 2 + next() * 6 : null,
      aestheticNima: next() < 0.9 ? 3.5 + next() * 1.6 : null,
      takenMs: taken,
      notPhotograph: next() < 0.01,
      phash: "0".repeat(64),
    });
  });
}

// Series of up to eight frames each, as the back end answers for bursts.
function groupsOf(frames: Frame[]): SeriesDto[] {
  const groups: SeriesDto[] = [];
  for (let i = 0; i < frames.length;) {
    const size = 1 + (i % 8);
    groups.push({
      ids: frames.slice(i, i + size).map((f) => f.id),
      protected: i % 50 === 0,
      candidates: [],
      demoted: [],
    });
    i += size;
  }
  return groups;
}

// A shell that answers every command on the next turn through the bridge's receive function.
function fakeShell(frames: Frame[]) {
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    open_folder: () => ({ root, recovered: [], keep: 0, maybe: 0, reject: 0 }),
    counts: () => ({ keep: 1, maybe: 1, reject: 1, canUndo: true, canRedo: false }),
    set_verdict: () => null,
    set_rating: () => null,
    set_verdicts: (args) => (args.paths as string[]).length,
    undo: () => ({ path: frames[0].path, verdict: null, human: false, stars: 0, label: null }),
    group_series: () => groupsOf(frames),
  };
  window.webkit = {
    messageHandlers: {
      marlowen: {
        postMessage(message: string) {
          // The head names the call. A long request (the series request) is read by the back end in
          // its own process, not by the page, so the fake does not parse one either.
          const [, id, cmd] = /^\{"id":(\d+),"cmd":"([^"]+)"/.exec(message)!;
          const args = message.length < 100_000 ? JSON.parse(message).args : {};
          queueMicrotask(() =>
            window.__marlowenReceive?.([
              { kind: "reply", id: Number(id), ok: true, value: answers[cmd]?.(args) ?? null },
            ]),
          );
        },
      },
    },
  };
}

const frames = shoot();
const state = () => shootStore.getState();

beforeAll(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  resetShootStore();
  fakeShell(frames);
  await state().open(root);
  const started = performance.now();
  let slowest = 0;
  for (let i = 0; i < frames.length; i += batchSize) {
    window.__marlowenReceive?.(
      frames.slice(i, i + batchSize).map((payload) => ({ kind: "event" as const, event: "scan-frame", payload })),
    );
    const flushStarted = performance.now();
    vi.advanceTimersByTime(80);
    slowest = Math.max(slowest, performance.now() - flushStarted);
  }
  console.log(
    `load average ${loadavg()[0].toFixed(1)} on ${availableParallelism()} cores; ` +
      `fed ${state().frames.length} frames in batches of ${batchSize}: ${(performance.now() - started).toFixed(0)} ms ` +
      `in all, slowest merge ${slowest.toFixed(1)} ms`,
  );
  await state().refreshSeries();
  vi.useRealTimers();
  // Feeding 20,000 frames takes seconds on a busy machine; the bench waits for it.
}, 120_000);
afterAll(() => resetShootStore());

describe(`filterAndSort of ${frameCount} frames`, () => {
  for (const sort of ["aggregate", "score", "nima", "taken", "name"] as SortKey[]) {
    bench(`sort ${sort}`, () => {
      filterAndSort(state().frames, new Set(), sort, state().dupIds);
    });
  }
  bench("filters keep + motionBlur, stars 1+", () => {
    filterAndSort(state().frames, new Set(["keep", "reject", "motionBlur", "people"]), "aggregate", state().dupIds, 1);
  });
});

describe(`series at ${frameCount} frames`, () => {
  // The visible list of stacks mode, and a counter that picks the frame a decision changes.
  let visible: Frame[] | null = null;
  let decided = 0;
  const taken = () => (visible ??= filterAndSort(state().frames, new Set(), "taken"));
  bench("buildStacks from scratch (groups not seen before)", () => {
    buildStacks(taken(), [...state().series]);
  });
  bench("buildStacks after a decision changed one frame", () => {
    const list = taken().slice();
    const at = (decided += 7919) % list.length;
    list[at] = { ...list[at], verdict: list[at].verdict === "keep" ? "reject" : "keep", human: true };
    visible = list;
    buildStacks(list, state().series);
  });
  bench("refreshSeries round trip (group_series answered, defaults applied)", async () => {
    await state().refreshSeries();
  });
});

// The steps start where loading left the cursor: on the scan's first frame, which the aggregate sort
// puts about three quarters down the list, so a step that walked the list up to the cursor shows.
describe(`user steps at ${frameCount} frames, round trips through the bridge`, () => {
  bench("merge one scan batch (replacing placeholders)", () => {
    const batch = frames.slice(5000, 5000 + batchSize).map((frame) => ({ ...frame, score: frame.score ^ 1 }));
    shootStore.setState(mergeFrames(state(), batch));
  });
  bench("decide (set_verdict, cursor, counts)", async () => {
    if (state().cursor >= frameCount - 2) state().setCursor(0);
    await state().decide("keep");
  });
  bench("rate (set_rating)", async () => {
    await state().rate(3);
  });
  bench("decideMany over 500 selected frames", async () => {
    state().selectIds(frames.slice(100, 600).map((frame) => frame.id));
    await state().decideMany("maybe");
  });
  bench("undo", async () => {
    await state().undo();
  });
  bench("move and toggle a filter (visible list recomputed)", () => {
    state().toggleFilter("keep");
    state().move(1);
    state().visible();
  });
});

describe(`stacks mode at ${frameCount} frames`, () => {
  bench("decide, then the visible list and the stacks made again", async () => {
    if (!state().stacks) state().setStacks(true);
    if (state().cursor >= frameCount - 2) state().setCursor(0);
    await state().decide("reject");
    selectStacks(state());
  });
});
