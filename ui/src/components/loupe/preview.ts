// The large preview of a frame and its focus-peaking overlay, both asked for only after the frame has
// stayed on screen for a moment, so that walking through frames sends no requests for the frames
// passed over, and both dropped when they come back for something no longer shown. A preview is asked
// one at a time: a frame that stays while another's preview is still being made waits for it, and
// only the frame shown when it comes is asked next, so the frames passed meanwhile cost no decoding.
//
//   const preview = useDelayedPreview(frame.path, 140, (path) => currentPath() === path);
//   const src = preview?.url ?? frame.thumb;
//   const overlay = useFocusPeak(peak ? preview?.raw ?? "" : "", peakThr, 120);
import { useCallback, useEffect, useRef, useState } from "react";
import { useLatest } from "../../hooks/useLatest";
import { api } from "../../lib/api";

export interface Preview {
  path: string;
  raw: string;
  url: string;
}

// The preview of `path` once it has come, else null. `stillWanted` is asked when the answer comes;
// an answer for a path that is no longer wanted, or that comes after the hook went away, is dropped.
// A failure leaves null (the caller keeps the thumbnail).
export function useDelayedPreview(path: string, delayMs: number, stillWanted: (path: string) => boolean) {
  const [preview, setPreview] = useState<Preview | null>(null);
  const wanted = useLatest(stillWanted);
  // The request in flight, and the path whose delay ran out while it was (one at most: the latest).
  const asking = useRef(false);
  const queued = useRef<string | null>(null);
  const alive = useRef(true);
  // The path of the preview held: coming back to it (or showing the view again on it) asks nothing.
  const held = useRef<string | null>(null);

  const ask = useCallback(
    function ask(asked: string) {
      asking.current = true;
      const done = () => {
        asking.current = false;
        const next = queued.current;
        queued.current = null;
        if (alive.current && next) ask(next);
      };
      api.getPreview(asked).then((handle) => {
        if (alive.current && wanted.current(asked)) {
          held.current = asked;
          setPreview({ path: asked, raw: handle.raw, url: handle.url });
        }
        done();
      }, done);
    },
    [wanted],
  );

  useEffect(() => {
    if (!path || held.current === path) return undefined;
    const timer = setTimeout(() => {
      if (asking.current) queued.current = path;
      else ask(path);
    }, delayMs);
    return () => {
      clearTimeout(timer);
      if (queued.current === path) queued.current = null;
    };
  }, [path, delayMs, ask]);

  useEffect(() => {
    alive.current = true;
    return () => void (alive.current = false);
  }, []);

  return preview && preview.path === path ? preview : null;
}

export interface Overlay {
  src: string;
  url: string;
}

// The focus-peaking overlay of the preview file `src` ("" for none) at `threshold`. A change waits
// `delayMs` before asking; a newer change drops the pending request and makes an answer in flight be
// ignored. The previous overlay of the same source stays until the new one comes; a failure clears it.
export function useFocusPeak(src: string, threshold: number, delayMs: number): string {
  const [overlay, setOverlay] = useState<Overlay | null>(null);
  const generation = useRef(0);

  useEffect(() => {
    generation.current += 1;
    if (!src) return undefined;
    const mine = generation.current;
    const timer = setTimeout(() => {
      api.getFocusPeak(src, threshold).then(
        (url) => {
          if (generation.current === mine) setOverlay({ src, url });
        },
        () => {
          if (generation.current === mine) setOverlay({ src, url: "" });
        },
      );
    }, delayMs);
    return () => clearTimeout(timer);
  }, [src, threshold, delayMs]);

  // The generation is also raised when the hook goes away, so a late answer changes nothing.
  useEffect(() => () => void (generation.current += 1), []);

  return src && overlay && overlay.src === src ? overlay.url : "";
}
