// One frame of the grid: the thumbnail at 3:2 (its stand-in while there is none) with the verdict chip, the score chip, the warning
// badges, the stars and the verdict stripe. A plain view of its inputs; it keeps only which badge
// the pointer is on.
import { memo, useCallback, useMemo, useState, type MouseEvent } from "react";
import type { Frame } from "../../lib/api";
import { frameBadges, type BadgeKey } from "../../lib/badges";
import { BadgeRow } from "../tile/badges";
import { CandidateMark } from "../tile/CandidateMark";
import { ScoreChip, VerdictChip } from "../tile/chips";
import { Glyph } from "../tile/glyphs";
import { useT } from "../tile/useT";
import { Thumbnail } from "../tile/Thumbnail";

export type TileHandler = (index: number, event: MouseEvent) => void;

// The tiles at the head of the list whose pictures are fetched at once, ahead of the others: as many
// as a large window's first screen holds, so that the first thumbnail waits for no scroll check.
export const firstScreenTiles = 60;

export interface FrameTileProps {
  frame: Frame;
  index: number;
  selected: boolean;
  cursor: boolean;
  isDuplicate: boolean;
  inStack: boolean;
  cand: boolean;
  onClick: TileHandler;
  onContextMenu: TileHandler;
  onDoubleClick: TileHandler;
}

function ringClass(selected: boolean, cursor: boolean): string {
  if (selected) return "ring-2 ring-accent";
  if (cursor) return "ring-2 ring-white/50";
  return "hover:ring-1 hover:ring-line";
}

export const FrameTile = memo(function FrameTile(props: FrameTileProps) {
  const { frame, index, selected, cursor, isDuplicate, inStack, cand } = props;
  const t = useT();
  // The badge under the pointer, with the frame it belongs to: a tile is reused for other frames.
  const [hover, setHover] = useState<{ id: string; key: BadgeKey } | null>(null);
  const hovered = hover !== null && hover.id === frame.id ? hover.key : null;
  const onBadgeHover = useCallback((key: BadgeKey | null) => setHover(key && { id: frame.id, key }), [frame.id]);
  // The same list while the frame and its duplicate mark stay, so the badge row and the score chip
  // are not drawn again when only the selection or the cursor changes.
  const badges = useMemo(() => frameBadges(frame, isDuplicate), [frame, isDuplicate]);
  return (
    <button
      type="button"
      tabIndex={-1}
      data-testid="frame-tile"
      data-id={frame.id}
      data-selected={selected || undefined}
      data-cursor={cursor || undefined}
      className={`relative block h-full w-full cursor-default rounded-md text-start ${ringClass(selected, cursor)}`}
      onClick={(event) => props.onClick(index, event)}
      onContextMenu={(event) => props.onContextMenu(index, event)}
      onDoubleClick={(event) => props.onDoubleClick(index, event)}
    >
      <Thumbnail
        src={frame.thumb}
        verdict={frame.verdict}
        pending={frame.analyzing}
        first={index < firstScreenTiles}
        className="rounded-md"
      />
      {inStack && <div className="pointer-events-none absolute inset-[3px] rounded border border-accent-dim" />}
      {/* One row: the verdict chip keeps its width and the score chip (or a long "not a photo" pill,
          which then wraps onto a second line) takes the rest, so neither covers the other. */}
      <div className="absolute inset-x-1.5 top-1.5 flex items-start justify-between gap-1">
        <div className="flex shrink-0 items-center gap-1">
          <VerdictChip verdict={frame.verdict} human={frame.human} />
          {cand && <CandidateMark />}
        </div>
        <div className="flex min-w-0 justify-end">
          <ScoreChip frame={frame} badges={badges} />
        </div>
      </div>
      {hovered && (
        <div
          data-testid="badge-explain"
          className="pointer-events-none absolute inset-x-1.5 bottom-9 z-10 rounded bg-canvas/90 px-1.5 py-1 text-[10.5px] leading-[1.3] text-ink"
        >
          <b>{t(`reasons.${hovered}.label`)}.</b> {t(`reasons.${hovered}.explain`)}
        </div>
      )}
      <div className="absolute inset-x-1.5 bottom-3.5 flex items-end gap-1">
        <BadgeRow badges={badges} onHover={onBadgeHover} />
        {frame.smiling && (
          <span title={t("tile.smileTitle")} className="flex h-5 items-center text-keep" data-testid="smile">
            <Glyph name="smile" size={14} />
          </span>
        )}
        {frame.stars > 0 && (
          <span className="ms-auto rounded bg-canvas/85 px-1 text-[11px] leading-4 text-maybe" data-testid="stars">
            {"★".repeat(frame.stars)}
          </span>
        )}
      </div>
    </button>
  );
});
