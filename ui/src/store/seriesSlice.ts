// Series of the shoot store: stacks mode and its settings, asking the back end for the series
// groups, the series defaults that follow from them, and the open series.
import { api, type SeriesDto } from "../lib/api";
import { sameSeries, seriesRequestJson, withSeriesDefaults } from "../lib/series";
import { runtime } from "./runtime";
import { pick, type ShootFields, type Slice } from "./types";
import { findStackOf, stacksOf } from "./visible";

export interface SeriesFields {
  stacks: boolean;
  gapMs: number;
  simDist: number;
  series: readonly SeriesDto[];
  dupIds: ReadonlySet<string>;
  protectedIds: ReadonlySet<string>;
  activeKey: string | null;
}

export function initialSeriesFields(): SeriesFields {
  return {
    stacks: false,
    gapMs: 10000,
    simDist: 90,
    series: [],
    dupIds: new Set(),
    protectedIds: new Set(),
    activeKey: null,
  };
}

// A newly opened folder has no series results yet; stacks mode and its settings stay.
export const seriesFieldsOnOpen = () => pick(initialSeriesFields(), ["series", "dupIds", "protectedIds", "activeKey"]);

export interface SeriesActions {
  setStacks(on: boolean): void;
  setGap(ms: number): void;
  setSim(d: number): void;
  refreshSeries(): Promise<void>;
  openSeries(key: string): void;
  closeSeries(): void;
  applySeries(): void;
  // Closes the open series when its stack is gone or holds fewer than two frames.
  closeGoneSeries(): void;
}

// The frames of ordinary series of two or more, and those of brackets.
function seriesMembers(groups: readonly SeriesDto[]): {
  dupIds: ReadonlySet<string>;
  protectedIds: ReadonlySet<string>;
} {
  const dupIds = new Set<string>();
  const protectedIds = new Set<string>();
  for (const group of groups) {
    if (group.protected) group.ids.forEach((id) => protectedIds.add(id));
    else if (group.ids.length >= 2) group.ids.forEach((id) => dupIds.add(id));
  }
  return { dupIds, protectedIds };
}

export const createSeriesSlice: Slice<SeriesFields & SeriesActions> = (set, get) => ({
  ...initialSeriesFields(),

  // Turning stacks on sorts by capture time; turning them off leaves the sort as it is.
  setStacks: (on) => {
    const change: Partial<ShootFields> = { stacks: on, cursor: 0, sel: new Set(), anchor: null, activeKey: null };
    if (on) change.sort = "taken";
    set(change);
  },
  setGap: (gapMs) => set({ gapMs, activeKey: null, sel: new Set(), anchor: null }),
  setSim: (simDist) => set({ simDist, activeKey: null, sel: new Set(), anchor: null }),

  refreshSeries: async () => {
    const request = seriesRequestJson(get().frames);
    if (request === null) {
      set({ series: [], dupIds: new Set(), protectedIds: new Set() });
      return;
    }
    const generation = runtime.openGeneration;
    const sequence = ++runtime.seriesRequestSeq;
    const { gapMs, simDist } = get();
    const answer = await api.groupSeries(request, gapMs, simDist);
    if (generation !== runtime.openGeneration || sequence !== runtime.seriesRequestSeq) return;

    const state = get();
    // The same groups as before (a refresh after a decision, as a rule) keep their objects, so that
    // nothing computed from them is computed again.
    const same = sameSeries(answer, state.series);
    const groups = same ? state.series : answer;
    const { dupIds, protectedIds } = same ? state : seriesMembers(groups);
    const activeKey =
      state.activeKey !== null && groups.some((group) => group.ids.length >= 2 && group.ids[0] === state.activeKey)
        ? state.activeKey
        : null;
    const frames = withSeriesDefaults(state.frames, state.byId, groups);
    set({ series: groups, dupIds, protectedIds, activeKey, frames });
  },

  openSeries: (activeKey) => set({ activeKey }),
  closeSeries: () => set({ activeKey: null }),

  applySeries: () => {
    const state = get();
    if (state.activeKey === null) return;
    const multi = stacksOf(state).filter((stack) => stack.frames.length >= 2);
    const at = multi.findIndex((stack) => stack.key === state.activeKey);
    const next = at >= 0 ? multi[at + 1] : undefined;
    set({ activeKey: next ? next.key : null });
  },

  closeGoneSeries: () => {
    const { activeKey } = get();
    if (activeKey === null) return;
    const stack = findStackOf(get(), activeKey);
    if (stack === null || stack.frames.length < 2) set({ activeKey: null });
  },
});
