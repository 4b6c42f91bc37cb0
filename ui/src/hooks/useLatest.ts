// The latest value a render computed, for listeners and callbacks that outlive the render (a window
// or wheel listener, an answer that comes later): they read `.current` and see the value of the last
// committed render. It is written after the commit (a layout effect, before the browser can deliver
// another event), never during the render, so a render that React throws away leaves no trace.
//
//   const latest = useLatest({ frame, zoom });
//   useEffect(() => onKey(() => show(latest.current.frame)), [latest]);
import { useLayoutEffect, useRef, type RefObject } from "react";

export function useLatest<T>(value: T): RefObject<T> {
  const latest = useRef(value);
  useLayoutEffect(() => {
    latest.current = value;
  });
  return latest;
}
