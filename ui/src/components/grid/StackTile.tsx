// A series as one tile: the cover's thumbnail over two sheet edges that make it read as a pile,
// the frame count, the cover's score chip, the hand-decision note or the bracket's protection, and
// the cover's verdict stripe.
import { memo, useMemo, type MouseEvent } from "react";
import { frameBadges } from "../../lib/badges";
import type { Stack } from "../../lib/series";
import { ScoreChip } from "../tile/chips";
import { Glyph } from "../tile/glyphs";
import { useT } from "../tile/useT";
import { Thumbnail } from "../tile/Thumbnail";

export type StackHandler = (stack: Stack, event: MouseEvent) => void;

export interface StackTileProps {
  stack: Stack;
  selected: boolean;
  onClick: StackHandler;
  onDoubleClick: StackHandler;
}

export const StackTile = memo(function StackTile({ stack, selected, onClick, onDoubleClick }: StackTileProps) {
  const t = useT();
  const { cover, frames } = stack;
  const coverBadges = useMemo(() => frameBadges(cover, false), [cover]);
  const byHand = frames.reduce((count, frame) => count + (frame.human ? 1 : 0), 0);
  return (
    <div className="relative h-full w-full">
      <div className="absolute inset-x-2 -bottom-1 h-3 rounded-b-md border border-line bg-panel-2" />
      <div className="absolute inset-x-1 -bottom-0.5 h-3 rounded-b-md border border-line bg-panel" />
      <button
        type="button"
        tabIndex={-1}
        data-testid="stack-tile"
        data-key={stack.key}
        data-count={frames.length}
        data-selected={selected || undefined}
        className={`absolute inset-0 cursor-default rounded-md text-start ${
          selected ? "ring-2 ring-accent" : "ring-1 ring-line hover:ring-dim"
        }`}
        onClick={(event) => onClick(stack, event)}
        onDoubleClick={(event) => onDoubleClick(stack, event)}
        onContextMenu={(event) => event.preventDefault()}
      >
        <Thumbnail src={cover.thumb} verdict={cover.verdict} pending={cover.analyzing} className="rounded-md" />
        <span className="absolute left-1.5 top-1.5 inline-flex h-[18px] items-center gap-1 rounded-full bg-canvas/85 px-1.5 text-[11px] font-semibold text-ink tnum">
          <Glyph name="layers" size={11} />×{frames.length}
        </span>
        <div className="absolute right-1.5 top-1.5">
          <ScoreChip frame={cover} badges={coverBadges} />
        </div>
        <div className="absolute inset-x-1.5 bottom-3.5 flex flex-col items-start gap-1 text-[10.5px] leading-tight">
          {stack.protectedBracket && (
            <span
              className="inline-flex max-w-full items-start gap-1 rounded bg-canvas/85 px-1 py-0.5 text-keep"
              data-testid="protected"
            >
              <Glyph name="shieldCheck" size={11} className="mt-px shrink-0" />
              <span>{t("tile.protectedHdr")}</span>
            </span>
          )}
          <div className="flex w-full items-end gap-2">
            {!stack.protectedBracket && byHand > 0 && (
              <span
                className="min-w-0 rounded bg-canvas/85 px-1 py-0.5 text-muted"
                title={t(byHand === frames.length ? "tile.humanAll" : "tile.humanPartial")}
                data-testid="human-count"
              >
                {t("tile.humanCount", { count: byHand })}
              </span>
            )}
            <span className="ms-auto shrink-0 whitespace-nowrap rounded bg-canvas/85 px-1 py-0.5 text-dim">
              {t("tile.expandHint")}
            </span>
          </div>
        </div>
      </button>
    </div>
  );
});
