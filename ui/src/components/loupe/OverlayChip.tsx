import type { ReactNode } from "react";

// A small chip over the picture.
export function OverlayChip(props: { children: ReactNode; title?: string }) {
  return (
    <span
      title={props.title}
      className="inline-flex items-center gap-1.5 rounded-md border border-line bg-panel/80 px-2 py-0.5 text-[11px] whitespace-nowrap text-muted backdrop-blur-md"
    >
      {props.children}
    </span>
  );
}
