// What the store module keeps beside the store: the generation counters that make stale answers
// and events harmless, the current scan's unlisten functions, and the timing constants.
import type { UnlistenFn } from "../lib/bridge";

export const frameFlushMs = 80;
export const surveyMax = 6;
export const seriesDebounceMs = 300;
export const seriesIdleMs = 2000;

export const runtime = {
  // Raised by `open` and `cancel`; an answer or event of an older value is dropped.
  openGeneration: 0,
  // Raised by every `group_series` request; only the newest answer applies.
  seriesRequestSeq: 0,
  scanUnlisteners: [] as UnlistenFn[],
  // Per frame path, the single-frame rating call still in flight: each new one waits for it and
  // is built from what it recorded (its result, or null when it failed).
  ratingChains: new Map<string, Promise<Rating | null>>(),
  // The single-frame decision still in flight, if any: the next one takes its frame after it.
  decisionChain: null as Promise<void> | null,
};

export interface Rating {
  stars: number;
  label: number | null;
}

export function resetRuntime(): void {
  runtime.openGeneration = 0;
  runtime.seriesRequestSeq = 0;
  runtime.scanUnlisteners = [];
  runtime.ratingChains = new Map();
  runtime.decisionChain = null;
}

// A failure that no caller waits for is written to the console, never swallowed.
export function logFailure(what: string, error: unknown): void {
  console.error(`${what}: ${String(error)}`);
}
