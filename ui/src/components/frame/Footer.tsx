// The key legend under the window: a summary of the table of actions, always in this order. One
// line of 36 pixels at the default width in every language; a narrower window wraps it onto a
// second line rather than cutting hints off.
import { useTranslation } from "react-i18next";
import { action, allHints, keyHint, type ActionName } from "../../actions/registry";

// An entry is one action, shown with all its keys ("1 / P"), or a run of actions that share a label,
// shown as a range of their keys ("⇧1-5").
const LEGEND: readonly (ActionName | readonly [first: ActionName, last: ActionName])[] = [
  "keep", "maybe", "reject", ["stars1", "stars5"], ["label1", "label4"], "grid", "loupe", "stacks", "survey",
  "peak", "thirds", "selectAll", "clear", "undo",
];

function legendLabel(name: ActionName): string {
  const { label } = action(name);
  if (label === undefined) throw new Error(`the action ${name} has no label for the legend`);
  return label;
}

function legendEntry(entry: (typeof LEGEND)[number]): { cap: string; label: string } {
  if (typeof entry === "string") return { cap: allHints(entry), label: legendLabel(entry) };
  const [first, last] = entry;
  return { cap: `${keyHint(first)}-${action(last).keys[0].key}`, label: legendLabel(first) };
}

const HINTS = LEGEND.map(legendEntry);

export function KeyHint({ cap, label }: { cap: string; label: string }) {
  return (
    <span className="inline-flex shrink-0 items-center gap-1.5 whitespace-nowrap">
      <kbd dir="ltr" className="rounded border border-b-2 border-line bg-panel-2 px-1.5 font-mono text-[11px] leading-[18px] font-bold text-ink tnum">
        {cap}
      </kbd>
      <span className="text-dim">{label}</span>
    </span>
  );
}

export function Footer() {
  const { t } = useTranslation();
  return (
    <footer
      data-testid="footer"
      className="flex min-h-9 shrink-0 flex-wrap content-center items-center gap-x-4 gap-y-1 border-t border-line bg-panel px-4 py-1 text-xs"
    >
      {HINTS.map(({ cap, label }) => (
        <KeyHint key={label} cap={cap} label={t(label)} />
      ))}
    </footer>
  );
}
