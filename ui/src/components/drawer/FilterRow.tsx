import type { ReactNode } from "react";

// A full-width toggle of one filter key: its label at the start, the number of frames it would
// match at the end. A pressed row is filled with the accent colour.
export function FilterRow(props: {
  pressed: boolean;
  count: number;
  label: ReactNode;
  onClick: () => void;
  tooltip?: string;
  labelClass?: string;
  testId?: string;
}) {
  const { pressed } = props;
  return (
    <button
      type="button"
      data-testid={props.testId}
      aria-pressed={pressed}
      title={props.tooltip}
      onClick={props.onClick}
      className={`flex w-full items-center gap-2 rounded px-2 py-1 text-[13px] ${
        pressed ? "bg-accent text-white" : "text-muted hover:bg-panel-2 hover:text-ink"
      }`}
    >
      <span className={`flex min-w-0 flex-1 items-center gap-2 text-start ${pressed ? "" : (props.labelClass ?? "")}`}>
        {props.label}
      </span>
      <span data-testid={props.testId && `${props.testId}-count`} className="font-mono tnum">
        {props.count}
      </span>
    </button>
  );
}
