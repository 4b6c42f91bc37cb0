// How many of the selected frames are visible under the current filters.
import { useMemo } from "react";
import { useVisibleFrames } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";

export function useSelectedVisible(): number {
  const visible = useVisibleFrames();
  const sel = shootStore((state) => state.sel);
  return useMemo(() => {
    if (sel.size === 0) return 0;
    let n = 0;
    for (const frame of visible) if (sel.has(frame.id)) n += 1;
    return n;
  }, [visible, sel]);
}
