// Series actions of the shoot store: asking the back end for the series groups, the series
// defaults that follow from them, and the open series.
import { api, type FrameTimeDto } from "../lib/api";
import { applySeriesDefaults, buildStacks, findStack, seriesDefaultSets } from "../lib/series";
import { runtime } from "./runtime";
import type { SeriesActions, ShootFields, ShootState, Slice } from "./types";
import { visibleOf } from "./visible";

type Get = () => ShootState;
type Set = (partial: Partial<ShootFields>) => void;

// Closes the open series when its stack is gone or holds fewer than two frames.
export function closeGoneSeries(get: Get, set: Set): void {
  const { activeKey } = get();
  if (activeKey === null) return;
  const stack = findStack(get(), activeKey);
  if (stack === null || stack.frames.length < 2) set({ activeKey: null });
}

export const createSeriesSlice: Slice<SeriesActions> = (set, get) => ({
  refreshSeries: async () => {
    const eligible = get().frames.filter((frame) => !frame.notPhotograph && !frame.analyzing);
    if (eligible.length === 0) {
      set({ series: [], dupIds: new Set(), protectedIds: new Set() });
      return;
    }
    const generation = runtime.openGeneration;
    const request = ++runtime.seriesRequestSeq;
    const times: FrameTimeDto[] = eligible.map((frame) => ({
      id: frame.id,
      takenMs: frame.takenMs ?? null,
      exposureBiasEv: frame.exposureBiasEv ?? null,
      phash: frame.phash ?? null,
    }));
    const { gapMs, simDist } = get();
    const groups = await api.groupSeries(times, gapMs, simDist);
    if (generation !== runtime.openGeneration || request !== runtime.seriesRequestSeq) return;

    const dupIds = new Set<string>();
    const protectedIds = new Set<string>();
    for (const group of groups) {
      if (group.protected) group.ids.forEach((id) => protectedIds.add(id));
      else if (group.ids.length >= 2) group.ids.forEach((id) => dupIds.add(id));
    }
    const state = get();
    const activeKey =
      state.activeKey !== null && groups.some((group) => group.ids.length >= 2 && group.ids[0] === state.activeKey)
        ? state.activeKey
        : null;
    const { keep, maybe } = seriesDefaultSets(state.frames, state.byId, groups);
    set({ series: groups, dupIds, protectedIds, activeKey, frames: applySeriesDefaults(state.frames, maybe, keep) });
  },

  openSeries: (activeKey) => set({ activeKey }),
  closeSeries: () => set({ activeKey: null }),

  applySeries: () => {
    const state = get();
    if (state.activeKey === null) return;
    const multi = buildStacks(visibleOf(state), state.series).filter((stack) => stack.frames.length >= 2);
    const at = multi.findIndex((stack) => stack.key === state.activeKey);
    const next = at >= 0 ? multi[at + 1] : undefined;
    set({ activeKey: next ? next.key : null });
  },
});
