// View, navigation, selection and dialog actions of the shoot store.
import type { FilterKey } from "../lib/filters";
import { surveyMax } from "./runtime";
import type { ShootFields, Slice, ViewActions } from "./types";
import { visibleOf } from "./visible";

const resetPosition = { cursor: 0, anchor: null, activeKey: null } as const;

function toggled<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

export const createViewSlice: Slice<ViewActions> = (set, get) => ({
  setView: (view) => set({ view }),
  setCursor: (index) => set({ cursor: index }),
  move: (delta) => {
    const length = visibleOf(get()).length;
    if (length === 0) return;
    set({ cursor: Math.min(length - 1, Math.max(0, get().cursor + delta)) });
  },
  setSort: (sort) => set({ sort, ...resetPosition }),
  toggleFilter: (key: FilterKey) => set({ filters: toggled(get().filters, key), ...resetPosition }),
  clearFilters: () => set({ filters: new Set(), labels: new Set(), minStars: 0, ...resetPosition }),
  setMinStars: (minStars) => set({ minStars, ...resetPosition }),
  toggleLabel: (n) => set({ labels: toggled(get().labels, n), ...resetPosition }),
  toggleDrawer: () => set({ drawer: !get().drawer }),

  selectAt: (index, mode) => {
    const state = get();
    const visible = visibleOf(state);
    const frame = visible[index];
    if (!frame) return;
    if (mode === "range" && state.anchor !== null) {
      const low = Math.min(state.anchor, index);
      const high = Math.max(state.anchor, index);
      set({ sel: new Set(visible.slice(low, high + 1).map((f) => f.id)), cursor: index });
      return;
    }
    if (mode === "toggle") {
      set({ sel: toggled(state.sel, frame.id), cursor: index, anchor: index });
      return;
    }
    set({ sel: new Set([frame.id]), cursor: index, anchor: index });
  },
  selectIds: (ids, additive = false) => set({ sel: new Set(additive ? [...get().sel, ...ids] : ids) }),
  selectAll: () => set({ sel: new Set(visibleOf(get()).map((frame) => frame.id)) }),
  clearSel: () => set({ sel: new Set(), anchor: null }),

  setStacks: (on) => {
    const change: Partial<ShootFields> = { stacks: on, cursor: 0, sel: new Set(), anchor: null, activeKey: null };
    if (on) change.sort = "taken";
    set(change);
  },
  setGap: (gapMs) => set({ gapMs, activeKey: null, sel: new Set(), anchor: null }),
  setSim: (simDist) => set({ simDist, activeKey: null, sel: new Set(), anchor: null }),

  setSummary: (summary) => set({ summary }),
  setRecycleAsk: (recycleAsk) => set({ recycleAsk }),
  setSettings: (settings) => set({ settings }),
  openMenu: (menu) => set({ menu }),
  closeMenu: () => set({ menu: null }),
  openSurvey: () => {
    const { sel } = get();
    const ids = visibleOf(get())
      .filter((frame) => sel.has(frame.id))
      .slice(0, surveyMax)
      .map((frame) => frame.id);
    if (ids.length >= 2) set({ surveyIds: ids });
  },
  closeSurvey: () => set({ surveyIds: null }),
  removeFromSurvey: (id) => {
    const { surveyIds } = get();
    if (surveyIds === null) return;
    const rest = surveyIds.filter((other) => other !== id);
    set({ surveyIds: rest.length >= 2 ? rest : null });
  },
  setFinishBusy: (finishBusy) => set({ finishBusy }),
  jumpToFace: (faceJump) => set({ faceJump, view: "loupe" }),
  clearFaceJump: () => set({ faceJump: null }),
  setPeak: (peak) => set({ peak }),
  setPeakThr: (peakThr) => set({ peakThr }),
  setGrid3: (grid3) => set({ grid3 }),
  dismissRecovered: () => set({ recovered: [] }),

  visible: () => visibleOf(get()),
});
