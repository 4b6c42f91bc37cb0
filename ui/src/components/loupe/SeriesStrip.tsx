import { Minus } from "lucide-react";
import { memo, useEffect, useRef, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { Markup } from "../../i18n";
import type { Frame } from "../../lib/api";
import { hasCandidateSplit, keepFirst, restOfStack } from "../../lib/series";
import { useCurrentStack, useVisibleFrames } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";
import type { SelectMode } from "../../store/types";
import { CandidateMark, Thumbnail } from "../tile";
import { useVisibleIndex, useWheelWalk } from "./strips";

const modeOf = (event: MouseEvent): SelectMode =>
  event.shiftKey ? "range" : event.ctrlKey || event.metaKey ? "toggle" : "single";

// The current frame's series as a row of thumbnails, the keepers first.
export const SeriesStrip = memo(function SeriesStrip(props: { onPick: (index: number) => void }) {
  const { t } = useTranslation();
  const { stack } = useCurrentStack();
  const cursor = shootStore((state) => state.cursor);
  const sel = shootStore((state) => state.sel);
  const visible = useVisibleFrames();
  const visibleIndex = useVisibleIndex();
  const row = useRef<HTMLDivElement>(null);
  useWheelWalk(row);

  useEffect(() => {
    const current = row.current?.querySelector<HTMLElement>('[data-cur="1"]');
    current?.scrollIntoView?.({ inline: "center", block: "nearest" });
  }, [cursor, stack]);

  if (!stack) return null;
  const ordered = keepFirst(stack.frames);
  const currentId = visible[cursor]?.id;
  const at = ordered.findIndex((frame) => frame.id === currentId) + 1;
  const split = hasCandidateSplit(stack.frames, stack.candidates);
  const candidates = new Set(stack.candidates.map((frame) => frame.id));
  const rest = restOfStack(stack);
  const { decideRest } = shootStore.getState();

  const pick = (frame: Frame, event: MouseEvent) => {
    const index = visibleIndex.get(frame.id);
    if (index === undefined) return;
    shootStore.getState().selectAt(index, modeOf(event));
    props.onPick(index);
  };

  return (
    <div
      data-testid="series-strip"
      className="flex shrink-0 items-center gap-3 border-t border-line bg-panel px-3 py-2"
    >
      <div className="flex w-[132px] shrink-0 flex-col items-start gap-1 text-xs text-muted">
        <span>
          {ordered.length > 1 ? (
            <Markup
              i18nKey="loupe.inSeries"
              values={{ at, total: ordered.length }}
              components={{ b: <b className="tnum text-ink" /> }}
            />
          ) : (
            t("loupe.single")
          )}
        </span>
        {stack.protectedBracket && (
          <span className="rounded border border-maybe/50 bg-maybe/15 px-1.5 text-[11px] text-maybe">
            {t("loupe.protectedHdr")}
          </span>
        )}
      </div>
      {/* Left to right in every language; on a right-to-left page a row shorter than the strip
          stands at its right end, beside the label, and a longer one still scrolls from its start. */}
      <div
        ref={row}
        dir="ltr"
        className="flex min-w-0 flex-1 gap-[6px] overflow-x-auto overflow-y-hidden [scrollbar-width:thin] rtl:[&>:first-child]:ml-auto"
      >
        {ordered.map((frame) => (
          <StripThumb
            key={frame.id}
            frame={frame}
            current={frame.id === currentId}
            selected={sel.has(frame.id)}
            candidate={split && candidates.has(frame.id)}
            onPick={pick}
          />
        ))}
      </div>
      {rest.length > 0 && (
        <div className="flex shrink-0 items-center gap-2">
          <button
            type="button"
            title={t("series.restTitle")}
            onClick={() => void decideRest(stack, "maybe")}
            className="inline-flex items-center gap-1 rounded-md border border-line bg-panel-2 px-2 py-1 text-xs text-ink hover:border-maybe"
          >
            <Minus size={13} className="text-maybe" />
            {t("series.restMaybe", { count: rest.length })}
          </button>
          <button
            type="button"
            title={t("series.restTitle")}
            onClick={() => void decideRest(stack, "reject")}
            className="rounded-md border border-line bg-panel-2 px-2 py-1 text-xs text-muted hover:border-reject hover:text-reject"
          >
            {t("series.restReject", { count: rest.length })}
          </button>
        </div>
      )}
    </div>
  );
});

const StripThumb = memo(function StripThumb(props: {
  frame: Frame;
  current: boolean;
  selected: boolean;
  candidate: boolean;
  onPick: (frame: Frame, event: MouseEvent) => void;
}) {
  const { frame } = props;
  const border = props.current
    ? "border-accent"
    : props.selected
      ? "border-accent/60"
      : "border-transparent hover:border-line";
  return (
    <button
      type="button"
      title={frame.name}
      data-testid="series-thumb"
      data-cur={props.current ? "1" : "0"}
      onClick={(event) => props.onPick(frame, event)}
      className={`relative h-[75px] w-[112px] shrink-0 overflow-hidden rounded-md border-2 bg-panel-2 ${border}`}
    >
      <Thumbnail src={frame.thumb} verdict={frame.verdict} pending={frame.analyzing} />
      {props.candidate && (
        <span className="absolute bottom-2.5 left-1 flex rounded-full bg-canvas/85">
          <CandidateMark />
        </span>
      )}
      {props.selected && (
        <span className="absolute top-1 right-1 flex h-4 w-4 items-center justify-center rounded-full bg-accent text-[10px] text-white">
          ✓
        </span>
      )}
      {frame.stars > 0 && (
        <span className="absolute top-1 left-1 rounded bg-black/70 px-1 text-[9px] leading-3 text-maybe">
          {"★".repeat(frame.stars)}
        </span>
      )}
    </button>
  );
});
