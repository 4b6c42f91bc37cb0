// Finishing of the shoot store: which finishing dialog is open, the finishing action that runs, and
// what the summary dialog remembers between openings (the armed action, the progress of the running
// one, the last result and its failures). The memory outlasts the dialog being taken off the page on
// closing; a result of another folder is forgotten when the dialog opens on a new one.
//
//   shootStore.getState().pressFinish("copy", copyKeepers);   // arms; a second press runs
import type { FinishProgress } from "../lib/api";
import type { Notice } from "./types";
import { pick, type Slice } from "./types";

export type FinishKind = "copy" | "xmp" | "reject" | "recycle";
// The summary's actions that need a second press; the Trash dialog is itself the confirmation.
export type ArmableFinish = Exclude<FinishKind, "recycle">;
// A finishing action's work: its success line (a message key and its values, so that it follows the
// language) and the back end's failure lines.
export type FinishRun = () => Promise<{ message: Notice; failed: readonly string[] }>;

export interface FinishingFields {
  summary: boolean;
  recycleAsk: boolean;
  finishBusy: FinishKind | null;
  // The folder the summary's memory below belongs to.
  finishFolder: string | null;
  finishArmed: ArmableFinish | null;
  finishProgress: FinishProgress | null;
  finishMessage: Notice | null;
  finishFailures: readonly string[];
}

const forgotten = { finishArmed: null, finishProgress: null, finishMessage: null, finishFailures: [] } as const;

export function initialFinishingFields(): FinishingFields {
  return { summary: false, recycleAsk: false, finishBusy: null, finishFolder: null, ...forgotten };
}

// A newly opened folder closes the finishing dialogs; an action still running stays marked.
export const finishingFieldsOnOpen = () => pick(initialFinishingFields(), ["summary", "recycleAsk"]);

export interface FinishingActions {
  setSummary(flag: boolean): void;
  setRecycleAsk(flag: boolean): void;
  setFinishBusy(kind: FinishKind | null): void;
  // The summary dialog opened: what it remembers of another folder is forgotten.
  summaryOpened(): void;
  setFinishProgress(progress: FinishProgress): void;
  // A first press arms the action (and forgets the last result); a press on the armed action runs it.
  pressFinish(kind: ArmableFinish, run: FinishRun): void;
  // Brings back everything _Rejected holds and keeps the result as the summary's; a restore that
  // brought files back reopens the folder, which closes the dialog, so the result waits for the
  // next opening.
  restoreFromSummary(): void;
}

export const createFinishingSlice: Slice<FinishingFields & FinishingActions> = (set, get) => ({
  ...initialFinishingFields(),

  setSummary: (summary) => set({ summary }),
  setRecycleAsk: (recycleAsk) => set({ recycleAsk }),
  setFinishBusy: (finishBusy) => set({ finishBusy }),

  summaryOpened: () => {
    const { root, finishFolder } = get();
    if (finishFolder !== root) set({ finishFolder: root, ...forgotten });
  },

  setFinishProgress: (finishProgress) => set({ finishProgress }),

  pressFinish: (kind, run) => {
    if (get().finishArmed !== kind) {
      set({ finishArmed: kind, finishMessage: null, finishFailures: [] });
      return;
    }
    get().dropNotices();
    set({ finishBusy: kind, ...forgotten });
    void run()
      .then(
        (outcome) => set({ finishMessage: outcome.message, finishFailures: outcome.failed }),
        (error: unknown) => set({ finishFailures: [String(error)] }),
      )
      .finally(() => {
        set({ finishBusy: null, finishProgress: null });
        void get().readRejected();
      });
  },

  restoreFromSummary: () => {
    set({ finishArmed: null, finishMessage: null, finishFailures: [] });
    void get()
      .restoreRejected()
      .then(
        (result) =>
          set({
            finishMessage: { key: "drawer.restored", values: { count: result.moved } },
            finishFailures: result.failed,
          }),
        (error: unknown) => set({ finishFailures: [String(error)] }),
      );
  },
});
