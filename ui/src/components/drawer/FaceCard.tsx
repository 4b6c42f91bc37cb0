// One face of the current frame as a square card: the crop, focus peaking over it when the peaking
// is on, the eyes along the top edge and the eye focus along the bottom edge.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { api, type FaceDto } from "../../lib/api";
import { shootStore } from "../../store/shootStore";
import { verdictColors } from "../colors";

export const peakDelayMs = 120;

type Light = "keep" | "maybe" | "reject" | "unknown";

// Eye focus 0..10: sharp from 7, doubtful from 4, soft below; null when not measured.
export function eyeFocusLight(score: number | null): { light: Light; symbol: string } {
  if (score === null) return { light: "unknown", symbol: "?" };
  if (score >= 7) return { light: "keep", symbol: "✓" };
  if (score >= 4) return { light: "maybe", symbol: "!" };
  return { light: "reject", symbol: "✗" };
}

const barColour: Record<Light, string> = {
  keep: verdictColors.keep.fill,
  maybe: verdictColors.maybe.fill,
  reject: verdictColors.reject.fill,
  unknown: "bg-dim",
};

// The overlay for the crop at the given threshold, asked 120 ms after the last change; an answer
// for an earlier crop or threshold is not shown.
function usePeakOverlay(cropPath: string | null): string | null {
  const peak = shootStore((state) => state.peak);
  const threshold = shootStore((state) => state.peakThr);
  const key = peak && cropPath !== null ? `${threshold}\n${cropPath}` : null;
  const [overlay, setOverlay] = useState<{ key: string; url: string } | null>(null);

  useEffect(() => {
    if (key === null || cropPath === null) return;
    let current = true;
    const timer = setTimeout(() => {
      api.getFocusPeak(cropPath, threshold).then(
        (url) => {
          if (current) setOverlay({ key, url });
        },
        () => {
          if (current) setOverlay(null);
        },
      );
    }, peakDelayMs);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [key, cropPath, threshold]);

  return overlay !== null && overlay.key === key ? overlay.url : null;
}

export function FaceCard({ face, onZoom }: { face: FaceDto; onZoom: () => void }) {
  const { t } = useTranslation();
  const overlay = usePeakOverlay(face.cropPath);
  const focus = eyeFocusLight(face.eyeFocus);
  const title = [
    t(face.eyesLookClosed ? "face.eyesClosed" : "face.eyesOpen"),
    face.eyeFocus === null ? t("face.focusUnknown") : t("face.focus", { score: face.eyeFocus }),
    ...(face.smiling === true ? [t("face.smiling")] : []),
  ].join(" · ");

  return (
    <button
      type="button"
      data-testid="face-card"
      title={t("face.zoomHint", { title })}
      onClick={onZoom}
      className="relative block aspect-square w-full overflow-hidden rounded bg-black hover:ring-2 hover:ring-accent"
    >
      {face.crop && <img src={face.crop} alt="" draggable={false} className="absolute inset-0 h-full w-full object-cover" />}
      {overlay && (
        <img
          src={overlay}
          alt=""
          data-testid="face-peak"
          draggable={false}
          className="pointer-events-none absolute inset-0 h-full w-full"
        />
      )}
      <span
        data-testid="face-eyes"
        data-light={face.eyesLookClosed ? "reject" : "keep"}
        className={`absolute inset-x-0 top-0 flex h-[14px] items-center justify-center text-[9px] font-bold leading-none text-canvas ${
          face.eyesLookClosed ? "bg-reject" : "bg-keep"
        }`}
      >
        {face.eyesLookClosed ? "✗" : "✓"}
      </span>
      {face.smiling === true && (
        <span
          title={t("face.smiling")}
          className="absolute end-1 top-[16px] rounded bg-black/60 px-0.5 text-[10px] leading-tight"
        >
          🙂
        </span>
      )}
      {face.eyeFocus !== null && (
        <span className="absolute bottom-[16px] end-1 rounded bg-black/60 px-1 font-mono text-[10px] leading-tight text-white tnum">
          {face.eyeFocus}
        </span>
      )}
      <span
        data-testid="face-focus"
        data-light={focus.light}
        className={`absolute inset-x-0 bottom-0 flex h-[14px] items-center justify-center text-[9px] font-bold leading-none text-canvas ${barColour[focus.light]}`}
      >
        {focus.symbol}
      </span>
    </button>
  );
}
