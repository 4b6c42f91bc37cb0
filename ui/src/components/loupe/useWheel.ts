// The wheel over an element, instead of scrolling the page: the listener is not passive, so the
// page never scrolls, and a purely sideways scroll (no vertical delta) is ignored. The handler may
// change on every render; the latest one is called.
import { useEffect, type RefObject } from "react";
import { useLatest } from "../../hooks/useLatest";

export function useWheel(ref: RefObject<HTMLElement | null>, onWheel: (event: WheelEvent) => void): void {
  const latest = useLatest(onWheel);
  useEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    const wheel = (event: WheelEvent) => {
      event.preventDefault();
      if (event.deltaY !== 0) latest.current(event);
    };
    element.addEventListener("wheel", wheel, { passive: false });
    return () => element.removeEventListener("wheel", wheel);
  }, [ref, latest]);
}
