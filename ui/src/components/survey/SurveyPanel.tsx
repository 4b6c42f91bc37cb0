import { X } from "lucide-react";
import { memo, useRef, type MouseEvent as ReactMouseEvent } from "react";
import { useTranslation } from "react-i18next";
import type { Frame } from "../../lib/api";
import { useDelayedPreview } from "../loupe/preview";
import { useWheel } from "../loupe/useWheel";
import type { Point, Size } from "../loupe/view";
import { VerdictStripe } from "../tile";
import { placeInCell, previewDelayMs, surveyPixelatedAbove, type SurveyView } from "./layout";

// One frame of the comparison, in its cell, at the shared zoom and centre.
export const SurveyPanel = memo(function SurveyPanel(props: {
  frame: Frame;
  at: Point;
  cell: Size;
  fit: number;
  view: SurveyView;
  onWheel: (frame: Frame, fit: number, pointer: Point, deltaY: number) => void;
  onPress: (frame: Frame, fit: number, pointer: Point) => void;
  onOpen: (frame: Frame) => void;
  onRemove: (id: string) => void;
}) {
  const { t } = useTranslation();
  const { frame, cell, fit, view } = props;
  const shown = useRef(frame.path);
  shown.current = frame.path;
  const preview = useDelayedPreview(frame.path, previewDelayMs, (path) => shown.current === path);

  const panel = useRef<HTMLDivElement>(null);
  useWheel(panel, (event) => {
    const box = panel.current!.getBoundingClientRect();
    props.onWheel(frame, fit, { x: event.clientX - box.left, y: event.clientY - box.top }, event.deltaY);
  });

  const press = (event: ReactMouseEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    props.onPress(frame, fit, { x: event.clientX, y: event.clientY });
  };

  const place = placeInCell(cell, frame, fit, view);
  const src = preview?.url || frame.thumb;
  return (
    <div
      ref={panel}
      data-testid="survey-panel"
      data-id={frame.id}
      onMouseDown={press}
      onDoubleClick={() => props.onOpen(frame)}
      className="absolute cursor-grab overflow-hidden rounded-lg border border-line bg-ground"
      style={{ left: props.at.x, top: props.at.y, width: cell.width, height: cell.height }}
    >
      {src && (
        <img
          data-testid="survey-image"
          data-kind={preview ? "preview" : "thumb"}
          src={src}
          alt={frame.name}
          draggable={false}
          className="absolute top-0 left-0 max-w-none will-change-transform"
          style={{
            width: place.width,
            height: place.height,
            transform: `translate(${place.left}px, ${place.top}px)`,
            imageRendering: fit * view.zoom > surveyPixelatedAbove ? "pixelated" : "auto",
          }}
        />
      )}
      <div className="pointer-events-none absolute inset-x-0 top-0 flex items-start justify-between gap-2 p-1.5">
        <span className="min-w-0 truncate rounded bg-black/60 px-1.5 py-0.5 font-mono text-[11px] text-white">
          {frame.name}
        </span>
        <button
          type="button"
          data-testid="survey-remove"
          title={t("survey.remove")}
          aria-label={t("survey.remove")}
          onMouseDown={(event) => event.stopPropagation()}
          onDoubleClick={(event) => event.stopPropagation()}
          onClick={(event) => {
            event.stopPropagation();
            props.onRemove(frame.id);
          }}
          className="pointer-events-auto inline-flex h-6 w-6 shrink-0 items-center justify-center rounded bg-black/60 text-white hover:bg-reject"
        >
          <X size={13} />
        </button>
      </div>
      <VerdictStripe verdict={frame.verdict} />
    </div>
  );
});
