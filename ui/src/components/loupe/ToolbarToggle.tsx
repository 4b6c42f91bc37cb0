import type { ReactNode } from "react";

// A toolbar button that shows whether its mode is on.
export function ToolbarToggle(props: {
  pressed: boolean;
  onClick: () => void;
  children: ReactNode;
  title?: string;
  testId?: string;
}) {
  const look = props.pressed
    ? "border-accent bg-accent text-white"
    : "border-line bg-panel-2 text-muted hover:text-ink";
  return (
    <button
      type="button"
      aria-pressed={props.pressed}
      title={props.title}
      data-testid={props.testId}
      onClick={props.onClick}
      className={`inline-flex h-7 shrink-0 items-center gap-1.5 rounded-md border px-2 text-xs whitespace-nowrap ${look}`}
    >
      {props.children}
    </button>
  );
}
