// Two to six frames side by side at one shared zoom and position, over the whole window. It only
// looks: a double click hands a frame to the loupe.
import { Maximize, Minus, Plus, Scan, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { Frame } from "../../lib/api";
import { shootStore } from "../../store/shootStore";
import { ToolbarToggle } from "../loupe/ToolbarToggle";
import { useAreaSize } from "../loupe/useAreaSize";
import type { Point } from "../loupe/view";
import {
  cellFit, clampSurveyZoom, dragCentre, isFit, isSurveyOneToOne, startView, surveyButtonStep, surveyCells,
  surveyMaxZoom, wheelAbout, type SurveyDrag, type SurveyView as SharedView,
} from "./layout";
import { SurveyPanel } from "./SurveyPanel";

export function SurveyView() {
  const surveyIds = shootStore((state) => state.surveyIds);
  const frames = shootStore((state) => state.frames);
  const byId = shootStore((state) => state.byId);
  const shown = useMemo(() => {
    if (!surveyIds) return null;
    const list: Frame[] = [];
    for (const id of surveyIds) {
      const index = byId.get(id);
      const frame = index === undefined ? undefined : frames[index];
      if (frame) list.push(frame);
    }
    return list;
  }, [surveyIds, frames, byId]);

  const tooFew = shown !== null && shown.length < 2;
  useEffect(() => {
    if (tooFew) shootStore.getState().closeSurvey();
  }, [tooFew]);

  if (!shown || tooFew) return null;
  return <SurveyLayer frames={shown} />;
}

// Mounted while the survey is open, so every opening starts at zoom 1 and the middle of the frames.
function SurveyLayer({ frames }: { frames: Frame[] }) {
  const { t } = useTranslation();
  const areaRef = useRef<HTMLDivElement>(null);
  const area = useAreaSize(areaRef);
  const [view, setView] = useState<SharedView>(startView);


  const cells = surveyCells(frames.length, area);
  const f0 = cellFit(cells.cell, frames[0]);
  const maxZoom = surveyMaxZoom(f0);
  const latest = useRef({ view, cell: cells.cell, maxZoom });
  latest.current = { view, cell: cells.cell, maxZoom };

  const setZoom = (zoom: number) => setView((now) => ({ ...now, zoom: clampSurveyZoom(zoom, maxZoom) }));

  const onWheel = useCallback((frame: Frame, fit: number, pointer: Point, deltaY: number) => {
    const now = latest.current;
    setView(wheelAbout(now.view, now.cell, frame, fit, pointer, deltaY, now.maxZoom));
  }, []);

  const drag = useRef<SurveyDrag | null>(null);
  const onPress = useCallback((frame: Frame, fit: number, pointer: Point) => {
    const { view: now } = latest.current;
    drag.current = {
      pointer,
      centre: now.centre,
      displayed: { width: frame.width * fit * now.zoom, height: frame.height * fit * now.zoom },
    };
  }, []);
  useEffect(() => {
    const move = (event: MouseEvent) => {
      const held = drag.current;
      if (held) setView((now) => ({ ...now, centre: dragCentre(held, { x: event.clientX, y: event.clientY }) }));
    };
    const up = () => {
      drag.current = null;
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
    return () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
    };
  }, []);

  const onOpen = useCallback((frame: Frame) => {
    const state = shootStore.getState();
    const index = state.visible().findIndex((other) => other.id === frame.id);
    state.closeSurvey();
    if (index < 0) return;
    state.setCursor(index);
    state.setView("loupe");
  }, []);
  const onRemove = useCallback((id: string) => shootStore.getState().removeFromSurvey(id), []);

  const { closeSurvey } = shootStore.getState();
  const small = "inline-flex h-7 w-7 shrink-0 items-center justify-center rounded-md border border-line bg-panel-2 text-muted hover:text-ink";
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={t("survey.title")}
      data-testid="survey"
      className="fixed inset-0 z-50 flex flex-col bg-canvas text-ink select-none"
    >
      <header className="flex h-11 shrink-0 items-center gap-2 border-b border-line bg-panel px-3">
        <span className="text-sm font-semibold">{t("survey.title")}</span>
        <span className="tnum text-xs text-dim">{frames.length}</span>
        <span className="mx-1 h-5 w-px shrink-0 bg-line" />
        <ToolbarToggle pressed={isFit(view.zoom)} onClick={() => setView(startView)} testId="survey-fit">
          <Maximize size={13} />
          {t("survey.fit")}
        </ToolbarToggle>
        <ToolbarToggle
          pressed={isSurveyOneToOne(f0, view.zoom)}
          onClick={() => setZoom(f0 > 0 ? 1 / f0 : 1)}
          testId="survey-one"
        >
          <Scan size={13} />
          1:1
        </ToolbarToggle>
        <button type="button" aria-label="−" className={small} onClick={() => setZoom(view.zoom / surveyButtonStep)}>
          <Minus size={13} />
        </button>
        <input
          type="range"
          aria-valuetext={`${Math.round(f0 * view.zoom * 100)}%`}
          min={1}
          max={Math.max(1.01, maxZoom)}
          step={0.02}
          value={view.zoom}
          onChange={(event) => setZoom(Number(event.target.value))}
          className="w-32 shrink-0 accent-accent"
        />
        <button type="button" aria-label="+" className={small} onClick={() => setZoom(view.zoom * surveyButtonStep)}>
          <Plus size={13} />
        </button>
        <span data-testid="survey-zoom" className="tnum w-12 shrink-0 text-xs text-muted">
          {Math.round(f0 * view.zoom * 100)}%
        </span>
        <span className="ms-auto min-w-0 truncate text-xs text-dim">{t("survey.hint")}</span>
        <button
          type="button"
          data-testid="survey-close"
          title={t("survey.close")}
          aria-label={t("survey.close")}
          onClick={closeSurvey}
          className={small}
        >
          <X size={14} />
        </button>
      </header>
      <div className="min-h-0 flex-1 p-2">
        <div ref={areaRef} dir="ltr" data-testid="survey-area" className="relative h-full w-full">
          {frames.map((frame, index) => (
            <SurveyPanel
              key={frame.id}
              frame={frame}
              at={cells.at(index)}
              cell={cells.cell}
              fit={cellFit(cells.cell, frame)}
              view={view}
              onWheel={onWheel}
              onPress={onPress}
              onOpen={onOpen}
              onRemove={onRemove}
            />
          ))}
        </div>
      </div>
      <footer className="flex h-7 shrink-0 items-center justify-center border-t border-line bg-panel text-[11px] text-dim">
        {t("survey.openHint")}
      </footer>
    </div>
  );
}
