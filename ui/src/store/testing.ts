// Test helpers for the store and the culling logic: a frame factory and a scriptable fake of the
// shell bridge. Imported by tests only.
import type { Frame } from "../lib/api";

export function makeFrame(overrides: Partial<Frame> & { id: string }): Frame {
  return {
    path: `/shoot/${overrides.id}`, name: overrides.id, thumb: "", thumbPath: "", width: 1, height: 1,
    sizeBytes: 1, score: 50, band: "amber", verdict: "maybe", human: false, aiVerdict: "maybe", stars: 0,
    label: null, reasons: [], faces: [], hasPeople: false, smiling: false, aestheticNima: null,
    aestheticClip: null, subjectSource: "tiles", takenMs: null, exposureBiasEv: null, phash: "", exif: null,
    notPhotograph: false, analyzing: false, ...overrides,
  };
}

// A small deterministic generator of numbers in [0, 1), so that a randomized test or a bench can
// be replayed from its seed.
export function random(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// Random frames with few distinct values, so that ties (and the order they keep) are common.
export function frameMaker(next: () => number) {
  const pick = <T,>(items: readonly T[]) => items[Math.floor(next() * items.length)];
  return (id: string): Frame =>
    makeFrame({
      id,
      name: pick(["a.jpg", "B.jpg", "b.jpg", "c.jpg", "ä.jpg"]),
      score: pick([0, 10, 50, 50, 99, 100]),
      band: pick(["green", "amber", "red"] as const),
      verdict: pick(["keep", "maybe", "reject"] as const),
      aiVerdict: pick(["keep", "maybe", "reject"] as const),
      human: next() < 0.3,
      stars: pick([0, 0, 1, 3, 5]),
      label: pick([null, null, 1, 2]),
      reasons: next() < 0.3 ? ["motionBlur"] : [],
      hasPeople: next() < 0.5,
      aestheticClip: pick([null, 1.0, 4.5, 4.5, 8.3, Number.NaN]),
      aestheticNima: pick([null, 3.5, 4.2, 4.2, 5.1]),
      takenMs: pick([null, 0, 1000, 1000, 5000]),
      exposureBiasEv: pick([null, 0, -1.5]),
      phash: pick(["", "ff00", "00ff"]),
      notPhotograph: next() < 0.1,
      analyzing: next() < 0.1,
    });
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

type Handler = (event: { event: string; payload: unknown }) => void;
type Answer = unknown | ((args: Record<string, unknown>) => unknown);

// A fake of `invoke` and `listen`. Each command answers from its script: a value, a function of the
// arguments, or a promise (a deferred answer); a command without a script rejects. Every call is
// recorded in `calls`.
export class FakeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  listeners = new Map<number, { event: string; handler: Handler }>();
  unlistened: number[] = [];
  private scripts = new Map<string, Answer[]>();
  private nextListener = 1;
  listenGate: ((event: string) => Promise<void>) | null = null;

  // Queues answers for a command; the last one stays for any further call.
  answer(cmd: string, ...answers: Answer[]): this {
    this.scripts.set(cmd, answers);
    return this;
  }

  commands(cmd?: string) {
    return this.calls.filter((call) => cmd === undefined || call.cmd === cmd);
  }

  invoke = (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ cmd, args });
    const queue = this.scripts.get(cmd);
    if (!queue || queue.length === 0) return Promise.reject(`no script for ${cmd}`);
    const next = queue.length > 1 ? queue.shift() : queue[0];
    try {
      const value = typeof next === "function" ? (next as (a: Record<string, unknown>) => unknown)(args) : next;
      return Promise.resolve(value);
    } catch (error) {
      return Promise.reject(error);
    }
  };

  listen = async (event: string, handler: Handler): Promise<() => Promise<void>> => {
    if (this.listenGate) await this.listenGate(event);
    const id = this.nextListener++;
    this.listeners.set(id, { event, handler });
    return () => {
      this.listeners.delete(id);
      this.unlistened.push(id);
      return Promise.resolve();
    };
  };

  emit(event: string, payload: unknown): void {
    for (const listener of [...this.listeners.values()]) {
      if (listener.event === event) listener.handler({ event, payload });
    }
  }

  listenerCount(): number {
    return this.listeners.size;
  }
}

// A failure answer: a function that throws makes the fake reject with its text.
export function fails(text: string): () => never {
  return () => {
    throw text;
  };
}

// Puts frames into the store as the scan would have delivered them.
export function framesFields(frames: Frame[]): { frames: Frame[]; byId: Map<string, number> } {
  return { frames, byId: new Map(frames.map((frame, index) => [frame.id, index])) };
}

// Lets every promise callback that is already due run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
}

let activeBridge = new FakeBridge();

// A new fake bridge that the mocked bridge module answers from, until the next one.
export function newFakeBridge(): FakeBridge {
  activeBridge = new FakeBridge();
  return activeBridge;
}

// Stands in for `lib/bridge` in tests:
//   vi.mock("../lib/bridge", async () => (await import("./testing")).fakeBridgeModule);
export const fakeBridgeModule = {
  invoke: (cmd: string, args?: Record<string, unknown>) => activeBridge.invoke(cmd, args),
  invokeJson: (cmd: string, argsJson: string) => activeBridge.invoke(cmd, JSON.parse(argsJson)),
  listen: (event: string, handler: Handler) => activeBridge.listen(event, handler),
  convertFileSrc: (path: string) => `asset://localhost/${encodeURIComponent(path)}`,
};
