// The current frame's histogram: red, green and blue drawn over each other with additive blending
// on a black 256 × 80 canvas, and below it the exposure between "shadows" and "highlights".
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api, type Frame, type HistogramDto } from "../../lib/api";

const width = 256;
const height = 80;
const channels = [
  ["r", "rgba(255, 60, 60, 0.55)"],
  ["g", "rgba(60, 255, 120, 0.55)"],
  ["b", "rgba(70, 120, 255, 0.55)"],
] as const;

// Each channel is a filled outline from the bottom-left corner through its 256 values (already
// scaled to 0..1) to the bottom-right corner.
export function drawHistogram(context: CanvasRenderingContext2D, data: HistogramDto): void {
  context.clearRect(0, 0, width, height);
  context.globalCompositeOperation = "lighter";
  for (const [key, colour] of channels) {
    const values = data[key];
    context.beginPath();
    context.moveTo(0, height);
    for (let i = 0; i < 256; i += 1) context.lineTo((i / 255) * width, height - (values[i] ?? 0) * height);
    context.lineTo(width, height);
    context.closePath();
    context.fillStyle = colour;
    context.fill();
  }
  context.globalCompositeOperation = "source-over";
}

// The exposure as the histogram shows it: ISO first, then the aperture and the time.
function exposureLine(frame: Frame): string {
  const exif = frame.exif;
  if (!exif) return "";
  const parts: string[] = [];
  if (exif.iso !== null) parts.push(`ISO ${exif.iso}`);
  if (exif.fNumber !== null) parts.push(`f/${exif.fNumber}`);
  if (exif.exposureTime !== null) parts.push(exif.exposureTime);
  return parts.join(" · ");
}

export function HistogramPanel({ frame }: { frame: Frame }) {
  const { t } = useTranslation();
  const canvas = useRef<HTMLCanvasElement>(null);
  // The answer together with the path it was asked for: an answer for another path is not shown.
  const [shown, setShown] = useState<{ path: string; data: HistogramDto } | null>(null);
  const path = frame.path;
  const data = shown !== null && shown.path === path ? shown.data : null;

  useEffect(() => {
    let current = true;
    api.getHistogram(path).then(
      (answer) => {
        if (current) setShown({ path, data: answer });
      },
      () => undefined, // a failed request leaves "computing…" standing
    );
    return () => {
      current = false;
    };
  }, [path]);

  useEffect(() => {
    const context = canvas.current?.getContext("2d");
    if (!context) return;
    if (data) drawHistogram(context, data);
    else context.clearRect(0, 0, width, height);
  }, [data]);

  return (
    <div data-testid="histogram">
      <div className="relative overflow-hidden rounded border border-line bg-black">
        <canvas
          ref={canvas}
          data-testid="histogram-canvas"
          data-ready={data ? "true" : "false"}
          width={width}
          height={height}
          className="block h-20 w-full"
        />
        {!data && (
          <span className="absolute inset-0 flex items-center justify-center text-[11px] text-dim">
            {t("histogram.computing")}
          </span>
        )}
      </div>
      <div
        dir="ltr"
        className="mt-1 flex items-center justify-between gap-1 font-mono text-[10px] tracking-tight text-dim"
      >
        <span>{t("histogram.shadows")}</span>
        <span className="truncate tnum" title={exposureLine(frame)}>
          {exposureLine(frame)}
        </span>
        <span>{t("histogram.highlights")}</span>
      </div>
    </div>
  );
}
