import type { MouseEvent } from "react";
import type { Frame } from "../../lib/api";
import { minimapOf, minimapPan, type Point, type Size } from "./view";

// The whole photograph small, with the part in view outlined; a click centres the view there.
// Shown only while the picture overflows the area.
export function Minimap(props: { frame: Frame; zoom: number; pan: Point; area: Size; onJump: (pan: Point) => void }) {
  const { frame, zoom, pan, area, onJump } = props;
  const map = minimapOf(frame, zoom, pan, area);
  if (!map) return null;

  const jump = (event: MouseEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    onJump(minimapPan(frame, zoom, { x: event.clientX - box.left, y: event.clientY - box.top }, map.height));
  };

  return (
    <div
      data-testid="loupe-minimap"
      className="absolute end-3 top-3 z-10 cursor-crosshair overflow-hidden rounded-md border border-line bg-canvas shadow-lg"
      style={{ width: map.width, height: map.height }}
      onMouseDown={(event) => event.stopPropagation()}
      onDoubleClick={(event) => event.stopPropagation()}
      onClick={jump}
    >
      {frame.thumb && (
        <img src={frame.thumb} alt="" draggable={false} className="h-full w-full object-cover opacity-70" />
      )}
      <div
        className="pointer-events-none absolute border-2 border-accent"
        style={{ left: map.view.left, top: map.view.top, width: map.view.width, height: map.view.height }}
      />
      <span
        dir="ltr"
        className="tnum pointer-events-none absolute right-1 bottom-0.5 rounded bg-black/60 px-1 text-[10px] text-white"
      >
        {frame.width} × {frame.height}
      </span>
    </div>
  );
}
