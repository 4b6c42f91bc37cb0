// The grid of frames: every visible frame as a 3:2 tile, or in stacks mode every series as one
// stack tile with the open series spread out. Only the tiles of the rows in view (and three on each
// side) exist as elements, placed one by one and keyed by what they show; each tile subscribes to
// its own selection and cursor state, so a change of either redraws only the tiles it touches.
// Selection by click, modifier click and a rubber band drawn on the background; the band's hit test
// is arithmetic on the geometry, never a query of the page.
import { useVirtualizer } from "@tanstack/react-virtual";
import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FocusEvent,
  type ReactNode,
  type MouseEvent,
  type PointerEvent,
} from "react";
import type { Frame } from "../../lib/api";
import { hasCandidateSplit, type Stack } from "../../lib/series";
import { selectStacks, useVisibleFrames } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";
import type { ShootState } from "../../store/types";
import { FrameTile, type TileHandler } from "./FrameTile";
import {
  bandCells,
  bandIds,
  bandIsAdditive,
  bandRect,
  buildCells,
  clickMode,
  contentPoint,
  gap,
  gridMetrics,
  overscanRows,
  padding,
  rowCount,
  scrollToCentreRow,
  scrollToShowRow,
  stackClickTargets,
  stackIsSelected,
  type GridItem,
  type GridMetrics,
  type Point,
  type Rect,
} from "./geometry";
import { StackTile, type StackHandler } from "./StackTile";

const store = () => shootStore.getState();

// The cursor index that a secondary click has just put on a tile the user is pointing at. The grid
// does not scroll to it: the tile is on screen, if cut by the edge, and a scroll would close the
// frame menu that the click opens.
let pointedCursor: number | null = null;
const selectStacksInMode = (state: ShootState) => (state.stacks ? selectStacks(state) : null);

interface Handlers {
  frameClick: TileHandler;
  frameMenu: TileHandler;
  frameOpen: TileHandler;
  stackClick: StackHandler;
  stackOpen: StackHandler;
}

// The handlers read the store when they run, so they never change and never redraw a tile.
const handlers: Handlers = {
  frameClick: (index, event) => store().selectAt(index, clickMode(event)),
  frameMenu: (index, event) => {
    event.preventDefault();
    const state = store();
    const frame = state.visible()[index];
    if (!frame) return;
    if (state.cursor !== index) pointedCursor = index;
    if (state.sel.has(frame.id)) state.setCursor(index);
    else state.selectAt(index, "single");
    store().openMenu({ x: event.clientX, y: event.clientY, id: frame.id });
  },
  frameOpen: (index) => {
    store().setCursor(index);
    store().setView("loupe");
  },
  stackClick: (stack, event) =>
    store().selectIds(
      stackClickTargets(stack).map((frame) => frame.id),
      event.ctrlKey || event.metaKey,
    ),
  stackOpen: (stack) => store().openSeries(stack.key),
};

interface FrameCellProps {
  frame: Frame;
  index: number;
  // The open series when the cell is one of its members.
  stack: Stack | null;
}

const FrameCell = memo(function FrameCell({ frame, index, stack }: FrameCellProps) {
  const selected = shootStore((state) => state.sel.has(frame.id));
  const cursor = shootStore((state) => state.cursor === index);
  const isDuplicate = shootStore((state) => state.dupIds.has(frame.id));
  const member = stack !== null;
  const cand = member && hasCandidateSplit(stack.frames, stack.candidates) && stack.candidates.includes(frame);
  return (
    <FrameTile
      frame={frame}
      index={index}
      selected={selected}
      cursor={cursor}
      isDuplicate={isDuplicate}
      inStack={member}
      cand={cand}
      onClick={handlers.frameClick}
      onContextMenu={handlers.frameMenu}
      onDoubleClick={handlers.frameOpen}
    />
  );
});

const StackCell = memo(function StackCell({ stack }: { stack: Stack }) {
  const selected = shootStore((state) => stackIsSelected(stack, state.sel));
  return (
    <StackTile stack={stack} selected={selected} onClick={handlers.stackClick} onDoubleClick={handlers.stackOpen} />
  );
});

export interface CellProps {
  cell: GridItem;
  frame: Frame | undefined;
  left: number;
  top: number;
  tile: number;
}

// One tile, placed by its cell's position. It is keyed by what it shows (the frame, or the stack),
// so a frame that moves in the order (a scan's new frames land at their rating's place) keeps its
// element and its loaded picture; only its place changes. It is drawn again only when its frame,
// its index, its stack or its place changed.
const GridCell = memo(function GridCell({ cell, frame, left, top, tile }: CellProps) {
  const style = { left, top, width: tile, height: tile / 1.5 };
  if (cell.kind === "stack" && cell.stack !== null && cell.stack.frames.length > 1) {
    return (
      <div data-tile="" className="absolute" style={style}>
        <StackCell stack={cell.stack} />
      </div>
    );
  }
  if (!frame) return null;
  return (
    <div data-tile="" className="absolute" style={style}>
      <FrameCell frame={frame} index={cell.index} stack={cell.kind === "member" ? cell.stack : null} />
    </div>
  );
}, sameCell);

// The cell records are built anew whenever the visible list changes length; what matters is what
// they say.
export function sameCell(a: CellProps, b: CellProps): boolean {
  return (
    a.frame === b.frame &&
    a.left === b.left &&
    a.top === b.top &&
    a.tile === b.tile &&
    a.cell.kind === b.cell.kind &&
    a.cell.index === b.cell.index &&
    a.cell.stack === b.cell.stack
  );
}

// The key of the tile that shows a cell: its stack when it is drawn as one, else its frame.
export function cellKey(cell: GridItem, frame: Frame | undefined): string {
  if (cell.kind === "stack" && cell.stack !== null && cell.stack.frames.length > 1) return `s:${cell.stack.key}`;
  return frame ? `f:${frame.id}` : `i:${cell.index}`;
}

interface BandPress {
  point: Point;
  additive: boolean;
  base: string[];
  drawn: boolean;
  lastHit: string | null;
}

interface Live {
  metrics: GridMetrics;
  cells: readonly GridItem[];
  visible: readonly Frame[];
}

// While the loupe is shown over it (`shown` false) the grid keeps its elements as they were drawn
// last: the scan's batches and the cursor's moves redraw no tile and load no picture, nothing
// scrolls, and the focus leaves it. Shown again, it catches up in one drawing, with the tiles that
// stayed keeping their pictures, and brings the cursor's row into view.
export function Grid({ shown = true }: { shown?: boolean }) {
  const visible = useVisibleFrames();
  const stacksMode = shootStore((state) => state.stacks);
  const stacks = shootStore(selectStacksInMode);
  const activeKey = shootStore((state) => state.activeKey);
  const cursor = shootStore((state) => state.cursor);

  const areaRef = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const metrics = useMemo(() => gridMetrics(width), [width]);
  // Outside stacks mode the cells follow only the number of visible frames, not the frames.
  const cellSource = stacksMode ? visible : visible.length;
  const cells = useMemo(
    () => buildCells(visible, stacks, stacksMode, activeKey),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- cellSource stands for visible, as said above
    [cellSource, stacks, stacksMode, activeKey],
  );
  const { columns, tile, pitch } = metrics;
  const rows = rowCount(cells.length, columns);

  // The width before the first painting, and again at every resize of the area.
  useLayoutEffect(() => {
    const area = areaRef.current;
    if (!area) return;
    const measure = () => setWidth(area.clientWidth);
    measure();
    // Every webview has the observer; a page without one keeps the first measure.
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(area);
    return () => observer.disconnect();
  }, []);

  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => areaRef.current,
    estimateSize: () => pitch,
    overscan: overscanRows,
    paddingStart: padding,
    // The last row's gap and this make the padding under the last tile.
    paddingEnd: padding - gap,
  });
  useEffect(() => virtualizer.measure(), [virtualizer, pitch]);
  const rowItems = virtualizer.getVirtualItems();
  const keys = new Set<string>();

  // Follows the cursor outside stacks mode: its row comes into view by the least distance whenever
  // the cursor or the column count changes; not when a secondary click moved it to the tile pointed at.
  // Nothing is followed before the area's width is known: the first drawing counts one column, and a
  // folder opened before the grid was drawn would scroll it to a row that is not the cursor's.
  const followed = useRef<{ cursor: number; columns: number } | null>(null);
  useEffect(() => {
    const pointed = pointedCursor === cursor;
    pointedCursor = null;
    const area = areaRef.current;
    if (!area || !shown || stacksMode || cells.length === 0 || width === 0) return;
    const last = followed.current;
    if (last && last.cursor === cursor && last.columns === columns) return;
    followed.current = { cursor, columns };
    if (pointed && last?.columns === columns) return;
    const target = scrollToShowRow(Math.floor(cursor / columns), pitch, area.scrollTop, area.clientHeight);
    if (target !== null) area.scrollTop = target;
  }, [cursor, columns, pitch, stacksMode, cells.length, shown, width]);

  // Follows the open series in stacks mode: its first member's row goes to the middle once per series.
  const followedKey = useRef<string | null>(null);
  useEffect(() => {
    const area = areaRef.current;
    if (!stacksMode || activeKey === null) {
      followedKey.current = null;
      return;
    }
    if (!area || !shown || width === 0 || followedKey.current === activeKey) return;
    const at = cells.findIndex((cell) => cell.kind === "member" && cell.stack?.key === activeKey);
    if (at < 0) return;
    followedKey.current = activeKey;
    area.scrollTop = scrollToCentreRow(Math.floor(at / columns), pitch, area.clientHeight);
  }, [stacksMode, activeKey, cells, columns, pitch, shown, width]);

  // The rubber band. The press is taken on the background of the area; moves and the release are
  // heard on the whole window, so a drag may leave the area.
  const live = useRef<Live>({ metrics, cells, visible });
  live.current = { metrics, cells, visible };
  const press = useRef<BandPress | null>(null);
  const [band, setBand] = useState<Rect | null>(null);

  const pointFor = useCallback((event: { clientX: number; clientY: number }): Point | null => {
    const area = areaRef.current;
    if (!area) return null;
    return contentPoint(event.clientX, event.clientY, area.getBoundingClientRect(), area.scrollTop);
  }, []);

  const onPointerDown = useCallback(
    (event: PointerEvent<HTMLDivElement>) => {
      const area = areaRef.current;
      if (event.button !== 0 || !area || (event.target as Element).closest("[data-tile]")) return;
      // A press on the scroll bar scrolls; it draws no band.
      const box = area.getBoundingClientRect();
      if (event.clientX >= box.left + area.clientLeft + area.clientWidth) return;
      const point = pointFor(event);
      if (!point) return;
      press.current = { point, additive: bandIsAdditive(event), base: [...store().sel], drawn: false, lastHit: null };
    },
    [pointFor],
  );

  useEffect(() => {
    const onMove = (event: globalThis.PointerEvent) => {
      const current = press.current;
      if (!current) return;
      const point = pointFor(event);
      const rect = point && bandRect(current.point, point);
      if (!rect) return;
      setBand(rect);
      const { metrics: m, cells: c, visible: v } = live.current;
      const hit = bandCells(rect, m, c.length);
      const hitKey = hit.join(",");
      // The selection is replaced once per move, and only when the band touches other cells.
      if (current.drawn && hitKey === current.lastHit) return;
      current.drawn = true;
      current.lastHit = hitKey;
      const ids = bandIds(hit, c, v);
      store().selectIds(current.additive ? [...current.base, ...ids] : ids);
    };
    const onUp = () => {
      const current = press.current;
      if (!current) return;
      press.current = null;
      setBand(null);
      // A click on the background deselects everything.
      if (!current.drawn) store().clearSel();
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
    };
  }, [pointFor]);

  const onContextMenu = useCallback((event: MouseEvent) => event.preventDefault(), []);

  // The keyboard focus stays on the scroll area itself, never on a tile, so that Page Up, Page
  // Down, Home, End and the arrows scroll the grid however far the focused tile would have
  // scrolled away. The area takes the focus when it is first shown, unless something else has it.
  // It draws no focus ring: every key of the culling map would light it, and the cursor's ring
  // already shows where the keys act.
  const onFocusCapture = useCallback((event: FocusEvent) => {
    if (event.target !== areaRef.current) areaRef.current?.focus({ preventScroll: true });
  }, []);
  // Hidden, it gives the focus up (to the page), as the view it hides behind holds none.
  useEffect(() => {
    const area = areaRef.current;
    const focused = document.activeElement;
    if (!shown) {
      if (area && focused instanceof HTMLElement && area.contains(focused)) focused.blur();
      return;
    }
    if (focused === null || focused === document.body) area?.focus({ preventScroll: true });
  }, [shown]);

  // The tiles as last drawn while shown; kept as they are while hidden.
  const drawn = useRef<ReactNode>(null);
  if (shown || drawn.current === null) {
    drawn.current = (
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {rowItems.flatMap((item) => {
          const first = item.index * columns;
          return cells.slice(first, first + columns).map((cell, column) => {
            const frame = visible[cell.index];
            // A key met twice (a member that fell back to index 0) is told apart by its cell.
            let key = cellKey(cell, frame);
            if (keys.has(key)) key = `${key}@${first + column}`;
            keys.add(key);
            return (
              <GridCell
                key={key}
                cell={cell}
                frame={frame}
                left={padding + column * (tile + gap)}
                top={item.start}
                tile={tile}
              />
            );
          });
        })}
        {band && (
          <div
            data-testid="rubber-band"
            className="pointer-events-none absolute z-20 border border-accent bg-accent/15"
            style={{
              left: padding + band.x0,
              top: padding + band.y0,
              width: band.x1 - band.x0,
              height: band.y1 - band.y0,
            }}
          />
        )}
      </div>
    );
  }

  return (
    <div
      ref={areaRef}
      dir="ltr"
      data-testid="grid"
      data-columns={columns}
      className="relative h-full w-full select-none overflow-y-auto overflow-x-hidden bg-canvas focus-visible:outline-none"
      tabIndex={0}
      onPointerDown={onPointerDown}
      onContextMenu={onContextMenu}
      onFocusCapture={onFocusCapture}
    >
      {drawn.current}
    </div>
  );
}
