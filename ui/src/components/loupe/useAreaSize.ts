// The client size of an element, measured before the first paint and again at every resize.
import { useLayoutEffect, useState, type RefObject } from "react";
import type { Size } from "./view";

export function useAreaSize(ref: RefObject<HTMLElement | null>): Size {
  const [size, setSize] = useState<Size>({ width: 0, height: 0 });
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return undefined;
    // The same size keeps the same value, so that showing the element again draws nothing more.
    const measure = () =>
      setSize((now) => {
        const width = element.clientWidth;
        const height = element.clientHeight;
        return now.width === width && now.height === height ? now : { width, height };
      });
    measure();
    // Where there is no observer (a test document), the first measure stands.
    if (typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return size;
}
