// One frame large: zoom and pan, the minimap, focus peaking, the thirds grid, the faces, the scores
// as chips, the rating controls, the frame's series and every stack as a film strip. The thumbnail
// shows at once; the large preview is asked for once the frame has stayed current for a moment.
import { Crop, Grid3x3, Hammer, Heart, Maximize, Minus, Plus, Scan, Waves } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { useLatest } from "../../hooks/useLatest";
import type { Band, Frame } from "../../lib/api";
import { decimal } from "../../lib/numbers";
import { useVisibleFrames } from "../../store/selectors";
import { shootStore } from "../../store/shootStore";
import { bandVerdict, verdictColors } from "../colors";
import { LabelButtons } from "../rating/LabelButtons";
import { StarButtons } from "../rating/StarButtons";
import { VerdictButtons } from "../rating/VerdictButtons";
import { ReasonBadges } from "../tile";
import { Minimap } from "./Minimap";
import { NimaBar } from "./NimaBar";
import { OverlayChip } from "./OverlayChip";
import { SeriesStrip } from "./SeriesStrip";
import { StackFilmstrip } from "./StackFilmstrip";
import { ToolbarToggle } from "./ToolbarToggle";
import { useDelayedPreview, useFocusPeak } from "./preview";
import { useAreaSize } from "./useAreaSize";
import { useWheel } from "./useWheel";
import {
  buttonStep,
  clampZoom,
  doubleClickZoom,
  faceJump,
  facePercent,
  fitScale,
  isOneToOne,
  maxZoom,
  minZoom,
  pictureBox,
  pixelatedAbove,
  wheelZoom,
  zoomAbout,
  type Point,
} from "./view";

export const previewDelayMs = 140;
export const peakDelayMs = 120;

const origin: Point = { x: 0, y: 0 };

const bandText = (band: Band) => verdictColors[bandVerdict[band]]?.text;

// The current frame's path as the store has it now, read when an answer comes.
function currentPath(): string | undefined {
  const state = shootStore.getState();
  return state.visible()[state.cursor]?.path;
}

// Kept in the page while the grid shows (hidden, its effects and store subscriptions held), the
// loupe draws nothing then: it has no inputs, so only the store's changes draw it again, once shown.
export const Loupe = memo(function Loupe() {
  const { t } = useTranslation();
  const visible = useVisibleFrames();
  const cursor = shootStore((state) => state.cursor);
  const frame = visible[cursor];
  if (!frame) {
    return (
      <div data-testid="loupe" className="flex h-full items-center justify-center text-dim">
        {t("loupe.noFrames")}
      </div>
    );
  }
  return <LoupeFrame frame={frame} />;
});

interface ViewState {
  path: string;
  chosen: number | null;
  pan: Point;
}

interface Drag {
  start: Point;
  pan: Point;
  moved: boolean;
}

function LoupeFrame({ frame }: { frame: Frame }) {
  const { t } = useTranslation();
  const peak = shootStore((state) => state.peak);
  const peakThr = shootStore((state) => state.peakThr);
  const grid3 = shootStore((state) => state.grid3);
  const faceJumpIndex = shootStore((state) => state.faceJump);
  const setCursor = shootStore((state) => state.setCursor);

  const areaRef = useRef<HTMLDivElement>(null);
  const area = useAreaSize(areaRef);
  const [stored, setStored] = useState<ViewState>({ path: frame.path, chosen: null, pan: origin });
  // A new frame starts at fit, centred; other changes of the record keep the view. The view of the
  // frame left is forgotten here, so that coming back to it starts at fit too.
  const view: ViewState = stored.path === frame.path ? stored : { path: frame.path, chosen: null, pan: origin };
  if (view !== stored) setStored(view);
  const fit = fitScale(area, frame);
  const zoom = view.chosen ?? fit;

  const preview = useDelayedPreview(frame.path, previewDelayMs, (path) => currentPath() === path);
  const overlay = useFocusPeak(peak && preview ? preview.raw : "", peakThr, peakDelayMs);

  // The latest values for the window's and the wheel's listeners.
  const latest = useLatest({ frame, view, zoom, area, fit });

  const setZoom = useCallback(
    (value: number, pointer: Point | null) => {
      const { frame: current, view: now, zoom: currentZoom, area: size } = latest.current;
      const next = zoomAbout({ zoom: currentZoom, pan: now.pan }, value, areaRef.current ? pointer : null, size);
      setStored({ path: current.path, chosen: next.zoom, pan: next.pan });
    },
    [latest],
  );

  const pointerIn = (event: { clientX: number; clientY: number }): Point => {
    const box = areaRef.current!.getBoundingClientRect();
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  };

  useWheel(areaRef, (event) => setZoom(wheelZoom(latest.current.zoom, event.deltaY), pointerIn(event)));

  const drag = useRef<Drag | null>(null);
  const dragMoved = useRef(false);
  const [dragging, setDragging] = useState(false);
  useEffect(() => {
    const move = (event: MouseEvent) => {
      const held = drag.current;
      if (!held) return;
      const dx = event.clientX - held.start.x;
      const dy = event.clientY - held.start.y;
      if (Math.abs(dx) > 3 || Math.abs(dy) > 3) held.moved = true;
      const { frame: current, view: now } = latest.current;
      setStored({ path: current.path, chosen: now.chosen, pan: { x: held.pan.x + dx, y: held.pan.y + dy } });
    };
    const up = () => {
      if (!drag.current) return;
      dragMoved.current = drag.current.moved;
      drag.current = null;
      setDragging(false);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      // Leaving the loupe ends a drag and forgets the zoom, so that the next opening starts at fit,
      // centred, as the first did.
      drag.current = null;
      setDragging(false);
      setStored((now) =>
        now.chosen === null && now.pan === origin ? now : { path: now.path, chosen: null, pan: origin },
      );
    };
  }, [latest]);

  const press = (event: ReactMouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    drag.current = { start: { x: event.clientX, y: event.clientY }, pan: latest.current.view.pan, moved: false };
    dragMoved.current = false;
    setDragging(true);
  };

  const doubleClick = (event: ReactMouseEvent) => {
    const now = latest.current;
    const next = doubleClickZoom({ zoom: now.zoom, pan: now.view.pan }, now.fit, pointerIn(event), now.area);
    setStored({ path: now.frame.path, chosen: next.zoom, pan: next.pan });
  };

  const jumpTo = useCallback(
    (index: number) => {
      const current = latest.current.frame;
      const jump = faceJump(current, index);
      if (jump) setStored({ path: current.path, chosen: jump.zoom, pan: jump.pan });
    },
    [latest],
  );

  // A face asked for from elsewhere (the drawer's face cards): jump once, then clear the request.
  useEffect(() => {
    if (faceJumpIndex === null) return;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- answers a request another view put in the store
    jumpTo(faceJumpIndex);
    shootStore.getState().clearFaceJump();
  }, [faceJumpIndex, frame.path, jumpTo]);

  const box = pictureBox(frame, zoom, view.pan, area);
  const rendering = zoom > pixelatedAbove ? "pixelated" : "auto";
  const faces = frame.faces;

  return (
    <div data-testid="loupe" className="flex h-full min-h-0 flex-col bg-ground">
      <LoupeToolbar
        zoom={zoom}
        chosen={view.chosen}
        peak={peak}
        peakThr={peakThr}
        grid3={grid3}
        onZoom={(value) => setZoom(value, null)}
        onFit={() => setStored({ path: frame.path, chosen: null, pan: origin })}
      />
      <div
        ref={areaRef}
        data-testid="loupe-area"
        onMouseDown={press}
        onDoubleClick={doubleClick}
        className={`relative min-h-0 flex-1 overflow-hidden bg-canvas select-none ${dragging ? "cursor-grabbing" : "cursor-grab"}`}
      >
        <div
          dir="ltr"
          className="absolute top-0 left-0 will-change-transform"
          style={{ width: box.width, height: box.height, transform: `translate(${box.left}px, ${box.top}px)` }}
        >
          {(preview?.url || frame.thumb) && (
            <img
              data-testid="loupe-image"
              data-kind={preview ? "preview" : "thumb"}
              src={preview?.url || frame.thumb}
              alt={frame.name}
              draggable={false}
              className="block h-full w-full"
              style={{ imageRendering: rendering }}
            />
          )}
          {peak && overlay && (
            <img
              data-testid="loupe-peak"
              src={overlay}
              alt=""
              draggable={false}
              className="pointer-events-none absolute inset-0 h-full w-full"
              style={{ imageRendering: rendering }}
            />
          )}
          {grid3 && <ThirdsGrid />}
          {faces.map((face, index) => {
            const place = facePercent(face, frame);
            if (!place) return null;
            return (
              <button
                key={index}
                type="button"
                data-testid="loupe-face"
                title={t(face.eyesLookClosed ? "loupe.faceEyesClosed" : "loupe.faceClick")}
                onClick={() => !dragMoved.current && jumpTo(index)}
                onDoubleClick={(event) => event.stopPropagation()}
                className={`absolute rounded-sm border-2 hover:bg-white/10 ${face.eyesLookClosed ? "border-reject" : "border-keep"}`}
                style={{
                  left: `${place.left}%`,
                  top: `${place.top}%`,
                  width: `${place.width}%`,
                  height: `${place.height}%`,
                }}
              />
            );
          })}
        </div>
        <LoupeChips frame={frame} />
        <Minimap
          frame={frame}
          zoom={zoom}
          pan={view.pan}
          area={area}
          onJump={(pan) => setStored({ path: frame.path, chosen: zoom, pan })}
        />
      </div>
      <RatingBar frame={frame} />
      <SeriesStrip onPick={setCursor} />
      <StackFilmstrip onPick={setCursor} />
    </div>
  );
}

function ThirdsGrid() {
  const line = "pointer-events-none absolute bg-white/35";
  return (
    <div data-testid="loupe-thirds" className="pointer-events-none absolute inset-0">
      <div className={`${line} inset-y-0 left-1/3 w-px`} />
      <div className={`${line} inset-y-0 left-2/3 w-px`} />
      <div className={`${line} inset-x-0 top-1/3 h-px`} />
      <div className={`${line} inset-x-0 top-2/3 h-px`} />
    </div>
  );
}

const LoupeToolbar = memo(function LoupeToolbar(props: {
  zoom: number;
  chosen: number | null;
  peak: boolean;
  peakThr: number;
  grid3: boolean;
  onZoom: (value: number) => void;
  onFit: () => void;
}) {
  const { t } = useTranslation();
  const { zoom, onZoom } = props;
  const { setPeak, setPeakThr, setGrid3 } = shootStore.getState();
  const percent = Math.round(zoom * 100);
  const small =
    "inline-flex h-7 w-7 items-center justify-center rounded-md border border-line bg-panel-2 text-muted hover:text-ink";
  return (
    <div className="flex h-10 shrink-0 items-center gap-2 overflow-hidden border-b border-line bg-panel px-3">
      <ToolbarToggle pressed={props.chosen === null} onClick={props.onFit} testId="loupe-fit">
        <Maximize size={13} />
        {t("loupe.fit")}
      </ToolbarToggle>
      <ToolbarToggle pressed={isOneToOne(zoom)} onClick={() => onZoom(1)} testId="loupe-one">
        <Scan size={13} />
        1:1
      </ToolbarToggle>
      <button type="button" aria-label="−" className={small} onClick={() => onZoom(zoom / buttonStep)}>
        <Minus size={13} />
      </button>
      <input
        type="range"
        aria-valuetext={`${percent}%`}
        min={minZoom * 100}
        max={maxZoom * 100}
        value={Math.min(maxZoom * 100, Math.max(minZoom * 100, percent))}
        onChange={(event) => onZoom(clampZoom(Number(event.target.value) / 100))}
        className="w-32 shrink-0 accent-accent"
      />
      <button type="button" aria-label="+" className={small} onClick={() => onZoom(zoom * buttonStep)}>
        <Plus size={13} />
      </button>
      <span data-testid="loupe-zoom" className="tnum w-11 shrink-0 text-xs text-muted">
        {percent}%
      </span>
      <span className="h-5 w-px shrink-0 bg-line" />
      <ToolbarToggle pressed={props.peak} onClick={() => setPeak(!props.peak)} testId="loupe-peak-toggle">
        <Waves size={13} />
        {t("loupe.sharpness")}
      </ToolbarToggle>
      {props.peak && (
        <>
          <input
            type="range"
            title={t("loupe.thresholdTitle")}
            aria-label={t("loupe.thresholdTitle")}
            min={20}
            max={90}
            step={5}
            value={Math.round(props.peakThr * 100)}
            onChange={(event) => setPeakThr(Number(event.target.value) / 100)}
            className="w-24 shrink-0 accent-reject"
          />
          <span className="tnum w-6 shrink-0 text-xs text-muted">{Math.round(props.peakThr * 100)}</span>
        </>
      )}
      <ToolbarToggle pressed={props.grid3} onClick={() => setGrid3(!props.grid3)} testId="loupe-grid3-toggle">
        <Grid3x3 size={13} />
        {t("loupe.grid")}
      </ToolbarToggle>
      <span className="ms-auto min-w-0 truncate text-xs text-dim">{t("loupe.hint")}</span>
    </div>
  );
});

// The frame's numbers over the picture; they let presses through to the picture.
const LoupeChips = memo(function LoupeChips({ frame }: { frame: Frame }) {
  const { t } = useTranslation();
  const cursor = shootStore((state) => state.cursor);
  const total = useVisibleFrames().length;
  return (
    <div className="pointer-events-none absolute start-3 top-3 end-[174px] z-10 flex flex-wrap items-center gap-1.5">
      <OverlayChip>
        {t("loupe.frame")} <b className="tnum text-ink">{cursor + 1}</b>
        <span className="tnum text-dim">/ {total}</span>
      </OverlayChip>
      <OverlayChip>
        <Hammer size={12} className={bandText(frame.band)} />
        {t("loupe.score")}
        <b className={`tnum ${bandText(frame.band)}`}>{frame.score}</b>
      </OverlayChip>
      <OverlayChip>{t(`loupe.subject.${frame.subjectSource}`)}</OverlayChip>
      {frame.aestheticClip !== null && (
        <OverlayChip>
          <Heart size={12} />
          {t("tile.beauty")}
          <b className="tnum text-ink">{decimal(frame.aestheticClip, 1)}</b>
        </OverlayChip>
      )}
      {frame.aestheticNima !== null && (
        <OverlayChip>
          <Crop size={12} />
          {t("tile.composition")}
          <b className="tnum text-ink">{decimal(frame.aestheticNima, 1)}</b>
          <NimaBar value={frame.aestheticNima} />
        </OverlayChip>
      )}
      {frame.reasons.length > 0 && <ReasonBadges reasons={frame.reasons} size={13} />}
    </div>
  );
});

const RatingBar = memo(function RatingBar({ frame }: { frame: Frame }) {
  return (
    <div
      data-testid="loupe-rating"
      className="flex h-11 shrink-0 items-center gap-3 border-t border-line bg-panel px-3"
    >
      <VerdictButtons frame={frame} />
      <span className="h-5 w-px shrink-0 bg-line" />
      <StarButtons frame={frame} />
      <span className="h-5 w-px shrink-0 bg-line" />
      <LabelButtons frame={frame} />
      <span title={frame.name} className="ms-auto min-w-0 truncate font-mono text-[11px] text-dim">
        {frame.name}
      </span>
    </div>
  );
});
