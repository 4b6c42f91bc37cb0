// A small button of the bars: text and border in one of the verdict or accent colours, and the key
// that does the same thing in a key cap after its content.
import type { ReactNode } from "react";
import { verdictColors } from "../colors";

export type BarTone = "keep" | "maybe" | "reject" | "accent" | "ink";

const toneClasses: Record<BarTone, string> = {
  keep: verdictColors.keep.outlined,
  maybe: verdictColors.maybe.outlined,
  reject: verdictColors.reject.outlined,
  accent: "text-accent border-accent/35",
  ink: "text-ink border-line",
};

export function KeyCap(props: { children: ReactNode }) {
  return (
    <kbd className="rounded border border-line bg-panel px-1 font-mono text-[10px] leading-[15px] text-dim">
      {props.children}
    </kbd>
  );
}

export function BarButton(props: {
  onClick: () => void;
  tone: BarTone;
  hint?: string;
  children: ReactNode;
  disabled?: boolean;
  solid?: boolean;
  testId?: string;
  title?: string;
}) {
  const look = props.solid
    ? "border-reject bg-reject text-white hover:brightness-110"
    : `bg-panel-2 hover:brightness-125 ${toneClasses[props.tone]}`;
  return (
    <button
      type="button"
      data-testid={props.testId}
      title={props.title}
      disabled={props.disabled}
      onClick={props.onClick}
      className={`flex h-7 shrink-0 items-center gap-1.5 rounded-md border px-2 text-[12px] font-medium whitespace-nowrap disabled:opacity-50 ${look}`}
    >
      {props.children}
      {props.hint !== undefined && <KeyCap>{props.hint}</KeyCap>}
    </button>
  );
}
