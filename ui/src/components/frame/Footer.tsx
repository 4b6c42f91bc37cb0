// The key legend under the window: a summary of the keyboard map, always in this order. One line of
// 36 pixels at the default width in every language; a narrower window wraps it onto a second line
// rather than cutting hints off.
import { useTranslation } from "react-i18next";

const HINTS: readonly [cap: string, label: string][] = [
  ["1 / P", "footer.keep"],
  ["2 / U", "footer.maybe"],
  ["3 / X", "footer.reject"],
  ["⇧1-5", "footer.stars"],
  ["⇧6-9", "footer.labels"],
  ["G", "footer.grid"],
  ["E", "footer.loupe"],
  ["S", "footer.stacks"],
  ["N", "footer.survey"],
  ["F", "footer.sharpness"],
  ["T", "footer.thirds"],
  ["Ctrl+A", "footer.all"],
  ["Esc", "footer.clear"],
  ["Ctrl+Z", "footer.undo"],
];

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
      {HINTS.map(([cap, label]) => (
        <KeyHint key={label} cap={cap} label={t(label)} />
      ))}
    </footer>
  );
}
