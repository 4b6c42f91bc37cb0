// What each filter row of the drawer would match, counted over every frame record (frames still
// being analysed included, with their placeholder values), whatever the filters show.
//
//   const counts = useDrawerCounts();
//   counts.verdict.maybe; counts.reasons.get("motionBlur") ?? 0; counts.labels[1];
import type { Frame, Verdict } from "../../lib/api";
import { shootStore } from "../../store/shootStore";
import { memoOne } from "../../store/visible";

export interface DrawerCounts {
  verdict: Record<Verdict, number>;
  reasons: ReadonlyMap<string, number>;
  people: number;
  noPeople: number;
  notPhoto: number;
  // Indexed by label number 1 to 4; index 0 is unused.
  labels: readonly number[];
}

export function drawerCounts(frames: readonly Frame[]): DrawerCounts {
  const verdict: Record<Verdict, number> = { keep: 0, maybe: 0, reject: 0 };
  const reasons = new Map<string, number>();
  const labels = [0, 0, 0, 0, 0];
  let people = 0;
  let notPhoto = 0;
  for (const frame of frames) {
    verdict[frame.verdict] += 1;
    frame.reasons.forEach((reason, i) => {
      // A reason named twice counts the frame once.
      if (frame.reasons.indexOf(reason) === i) reasons.set(reason, (reasons.get(reason) ?? 0) + 1);
    });
    if (frame.hasPeople) people += 1;
    if (frame.notPhotograph) notPhoto += 1;
    if (frame.label !== null && frame.label >= 1 && frame.label <= 4) labels[frame.label] += 1;
  }
  return { verdict, reasons, people, noPeople: frames.length - people, notPhoto, labels };
}

const countsOf = memoOne(drawerCounts);

export const useDrawerCounts = () => shootStore((state) => countsOf(state.frames));
