// A boxed note in one of four tones, with an optional icon at the start of its text.
//
//   <Notice tone="reject" icon={<Ban size={14} />}>{blockMessage(blocker)}</Notice>
import type { ReactNode } from "react";
import { verdictColors } from "../colors";

export type NoticeTone = "reject" | "keep" | "accent" | "muted";

const toneClasses: Record<NoticeTone, string> = {
  reject: verdictColors.reject.boxed,
  keep: verdictColors.keep.boxed,
  accent: "border-accent/40 bg-accent/10 text-accent",
  muted: "border-line bg-panel-2 text-muted",
};

export function Notice(props: { tone: NoticeTone; icon?: ReactNode; children: ReactNode; testId?: string }) {
  return (
    <div
      data-testid={props.testId}
      data-tone={props.tone}
      className={`flex items-start gap-2 rounded-md border px-3 py-2 text-[12px] leading-relaxed ${toneClasses[props.tone]}`}
    >
      {props.icon && <span className="mt-[3px] shrink-0">{props.icon}</span>}
      <div className="min-w-0 flex-1">{props.children}</div>
    </div>
  );
}

// A short list of paths or failure lines under a notice: the first 20, scrolling, each cut with an
// ellipsis when too long.
export function LineList(props: { lines: readonly string[]; testId?: string }) {
  return (
    <ul data-testid={props.testId} className="mt-1.5 max-h-32 overflow-y-auto font-mono text-[11px] opacity-90" dir="ltr">
      {props.lines.slice(0, 20).map((line, i) => (
        <li key={i} title={line} className="truncate">
          {line}
        </li>
      ))}
    </ul>
  );
}
