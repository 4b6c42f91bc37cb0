// Keeps the series current: whenever `frames`, `gapMs` or `simDist` change, a refresh starts after
// 300 ms, or at once when none has started for two seconds. While frames stream in this gives one
// refresh at once, then about one every two seconds, and a last one 300 ms after the stream stops.
import { useEffect, useRef } from "react";
import { logFailure, seriesDebounceMs, seriesIdleMs } from "./runtime";
import { shootStore } from "./shootStore";

// The timing rule on its own, so that it can be driven without React: `changed` is called on every
// change of the watched fields, with whether the frame list is empty.
export function seriesRefreshScheduler(refresh: () => Promise<void>, now: () => number = Date.now) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let lastStarted: number | null = null;
  return {
    changed(empty: boolean): void {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      if (empty) return;
      const idle = lastStarted === null || now() - lastStarted > seriesIdleMs;
      timer = setTimeout(() => {
        timer = null;
        lastStarted = now();
        refresh().catch((error: unknown) => logFailure("group_series", error));
      }, idle ? 0 : seriesDebounceMs);
    },
    dispose(): void {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}

export function useSeriesRefresh(): void {
  const frames = shootStore((state) => state.frames);
  const gapMs = shootStore((state) => state.gapMs);
  const simDist = shootStore((state) => state.simDist);
  const scheduler = useRef<ReturnType<typeof seriesRefreshScheduler> | null>(null);
  scheduler.current ??= seriesRefreshScheduler(() => shootStore.getState().refreshSeries());

  useEffect(() => () => scheduler.current?.dispose(), []);
  useEffect(() => {
    scheduler.current?.changed(frames.length === 0);
  }, [frames, gapMs, simDist]);
}
