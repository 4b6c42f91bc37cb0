// The shape of the shoot store: the records its fields hold, and the store's state as the sum of
// its slices. Each slice (`viewSlice.ts`, `scanSlice.ts`, `seriesSlice.ts`, `decisionSlice.ts`,
// `fileSlice.ts`, `finishingSlice.ts`) declares its own fields with their initial values and its
// actions; `shootStore.ts` puts them together.
import type { StateCreator } from "zustand";
import type { Verdict } from "../lib/api";
import type { DecisionActions, DecisionFields } from "./decisionSlice";
import type { FileActions, FileFields } from "./fileSlice";
import type { FinishingActions, FinishingFields } from "./finishingSlice";
import type { ScanActions, ScanFields } from "./scanSlice";
import type { SeriesActions, SeriesFields } from "./seriesSlice";
import type { ViewActions, ViewFields } from "./viewSlice";

export type ViewKind = "grid" | "loupe";
export type SelectMode = "single" | "toggle" | "range";

export interface MenuAnchor {
  x: number;
  y: number;
  id: string;
}

// A line for the page, as a message key and the values put into it (a value may itself be a
// Notice, translated along with it).
export interface Notice {
  key: string;
  values?: Readonly<Record<string, unknown>>;
}

// Where a file action's outcome is reported.
export type NoticePlace = "selection" | "filter" | "restore";

// What the last group decision did; `label` is the label's key digit (number + 5) or null.
export type BulkWhat =
  | { kind: "verdict"; count: number; verdict: Verdict }
  | { kind: "stars"; count: number; stars: number }
  | { kind: "label"; count: number; label: number | null };

export interface LastBulk {
  n: number;
  what: BulkWhat;
}

export type ShootFields = ViewFields & ScanFields & SeriesFields & DecisionFields & FileFields & FinishingFields;
export type ShootState = ShootFields &
  ViewActions &
  ScanActions &
  SeriesActions &
  DecisionActions &
  FileActions &
  FinishingActions;

export type Slice<T> = StateCreator<ShootState, [], [], T>;

// How actions read and write the store. Fields are replaced, never changed in place: a new list,
// set or map for every change.
export type GetState = () => ShootState;
export type SetFields = (partial: Partial<ShootFields> | ((state: ShootState) => Partial<ShootFields>)) => void;

// The named fields of a slice's initial values, e.g. the ones a newly opened folder starts over with.
export function pick<T extends object, K extends keyof T>(fields: T, keys: readonly K[]): Pick<T, K> {
  const picked = {} as Pick<T, K>;
  for (const key of keys) picked[key] = fields[key];
  return picked;
}
