// A frame's thumbnail, cropped to fill its positioned parent, with the verdict stripe along the
// bottom: the one picture of the grid's tiles, the stack tiles and the loupe's strips.
//
// Behind the picture lies a quiet surface in the theme's colours, never black, which is all there is
// to see while the picture is not there yet (a frame still being analysed has none, a file still
// loading shows nothing). A frame that is done and has no picture (its cache could not be written)
// or whose picture failed to load says "no preview" on that surface, unless `label` is false.
// `data-thumb` on the element tells which: "pending", "loading", "shown" or "none".
//
// A picture is fetched when it comes near the view, and decoded off the page's thread; one marked
// `first` (a tile of the grid's first screen) is fetched at once, ahead of the others, and drawn
// as soon as it is in, which brings the first thumbnail on screen sooner after the start.
//
//   <Thumbnail src={frame.thumb} verdict={frame.verdict} pending={frame.analyzing} className="rounded-md" />
import { memo, useState } from "react";
import type { Verdict } from "../../lib/api";
import { useT } from "./useT";
import { VerdictStripe } from "./VerdictStripe";

export interface ThumbnailProps {
  src: string;
  verdict: Verdict;
  // The frame is still being analysed: a missing picture is still to come.
  pending?: boolean;
  // Whether "no preview" is written; too small a picture, with marks in its corners, goes without.
  label?: boolean;
  // One of the first pictures the page shows: fetched at once and first.
  first?: boolean;
  className?: string;
}

type Shown = "loading" | "shown" | "failed";

export const Thumbnail = memo(function Thumbnail(props: ThumbnailProps) {
  const { src, verdict, pending = false, label = true, first = false, className = "" } = props;
  const t = useT();
  // What became of which picture: a tile is reused for other frames, and a new picture starts over.
  const [outcome, setOutcome] = useState<{ src: string; shown: Shown } | null>(null);
  const shown: Shown = outcome !== null && outcome.src === src ? outcome.shown : "loading";
  const picture = src !== "" && shown !== "failed";
  const state = picture ? shown : src === "" && pending ? "pending" : "none";
  return (
    <div data-thumb={state} className={`absolute inset-0 overflow-hidden bg-panel-2 ${className}`}>
      {picture && (
        <img
          key={src}
          src={src}
          alt=""
          loading={first ? "eager" : "lazy"}
          decoding={first ? "auto" : "async"}
          fetchPriority={first ? "high" : "auto"}
          draggable={false}
          className="h-full w-full object-cover"
          onLoad={() => setOutcome({ src, shown: "shown" })}
          onError={() => setOutcome({ src, shown: "failed" })}
        />
      )}
      {state === "none" && label && (
        <span className="flex h-full items-center justify-center px-1 pb-2 text-center text-[11px] leading-tight text-dim">
          {t("tile.noPreview")}
        </span>
      )}
      <VerdictStripe verdict={verdict} />
    </div>
  );
});
