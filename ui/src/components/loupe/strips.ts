// What the series strip and the stack film strip share: the visible index of a frame id, and the
// wheel that walks the cursor through the visible list instead of scrolling the strip.
import { useMemo, type RefObject } from "react";
import { useVisibleFrames } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";
import { useWheel } from "./useWheel";

export function useVisibleIndex(): ReadonlyMap<string, number> {
  const visible = useVisibleFrames();
  return useMemo(() => new Map(visible.map((frame, index) => [frame.id, index])), [visible]);
}

// A notch towards the user moves to the next frame, away from the user to the previous one.
export function useWheelWalk(ref: RefObject<HTMLElement | null>): void {
  useWheel(ref, (event) => shootStore.getState().move(event.deltaY > 0 ? 1 : -1));
}
