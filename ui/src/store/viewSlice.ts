// View, navigation, selection and the settings, menu and comparison of the shoot store.
import type { Frame } from "../lib/api";
import type { FilterKey } from "../lib/filters";
import type { SortKey } from "../lib/sorting";
import { surveyMax } from "./runtime";
import { pick, type MenuAnchor, type SelectMode, type Slice, type ViewKind } from "./types";
import { visibleOf } from "./visible";

export interface ViewFields {
  view: ViewKind;
  cursor: number;
  sort: SortKey;
  filters: ReadonlySet<FilterKey>;
  minStars: number;
  labels: ReadonlySet<number>;
  drawer: boolean;
  sel: ReadonlySet<string>;
  anchor: number | null;
  settings: boolean;
  menu: MenuAnchor | null;
  surveyIds: readonly string[] | null;
  faceJump: number | null;
  peak: boolean;
  peakThr: number;
  grid3: boolean;
}

export function initialViewFields(): ViewFields {
  return {
    view: "grid", cursor: 0, sort: "aggregate", filters: new Set(), minStars: 0, labels: new Set(), drawer: true,
    sel: new Set(), anchor: null, settings: false, menu: null, surveyIds: null, faceJump: null, peak: false,
    peakThr: 0.35, grid3: false,
  };
}

// A newly opened folder starts with no filters, selection, menu or comparison, at the first frame.
export const viewFieldsOnOpen = () =>
  pick(initialViewFields(), ["cursor", "filters", "minStars", "labels", "sel", "anchor", "menu", "surveyIds"]);

export interface ViewActions {
  setView(view: ViewKind): void;
  setCursor(index: number): void;
  move(delta: number): void;
  setSort(key: SortKey): void;
  toggleFilter(key: FilterKey): void;
  clearFilters(): void;
  setMinStars(n: number): void;
  toggleLabel(n: number): void;
  toggleDrawer(): void;
  selectAt(index: number, mode: SelectMode): void;
  selectIds(ids: readonly string[], additive?: boolean): void;
  selectAll(): void;
  clearSel(): void;
  setSettings(flag: boolean): void;
  openMenu(anchor: MenuAnchor): void;
  closeMenu(): void;
  openSurvey(): void;
  closeSurvey(): void;
  removeFromSurvey(id: string): void;
  jumpToFace(i: number): void;
  clearFaceJump(): void;
  setPeak(on: boolean): void;
  setPeakThr(t: number): void;
  setGrid3(on: boolean): void;
  visible(): readonly Frame[];
}

const resetPosition = { cursor: 0, anchor: null, activeKey: null } as const;

function toggled<T>(set: ReadonlySet<T>, value: T): Set<T> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

export const createViewSlice: Slice<ViewFields & ViewActions> = (set, get) => ({
  ...initialViewFields(),
  setView: (view) => set({ view }),
  setCursor: (index) => set({ cursor: index }),
  move: (delta) => {
    const length = visibleOf(get()).length;
    if (length === 0) return;
    set({ cursor: Math.min(length - 1, Math.max(0, get().cursor + delta)) });
  },
  setSort: (sort) => set({ sort, ...resetPosition }),
  toggleFilter: (key) => set({ filters: toggled(get().filters, key), ...resetPosition }),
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
  jumpToFace: (faceJump) => set({ faceJump, view: "loupe" }),
  clearFaceJump: () => set({ faceJump: null }),
  setPeak: (peak) => set({ peak }),
  setPeakThr: (peakThr) => set({ peakThr }),
  setGrid3: (grid3) => set({ grid3 }),

  visible: () => visibleOf(get()),
});
