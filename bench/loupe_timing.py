#!/usr/bin/env python3
"""How quickly the loupe shows a sharp preview, and how smoothly it zooms and pans at 1:1.

Runs the application in a virtual display (as the window tests do), opens it on a folder of
photographs and measures in the page:
  - arrival: from the key press that moves to a frame until its preview is decoded and painted,
    first on frames never shown (cold: the back end decodes the photograph and writes the preview)
    and then on the same frames again (cached); the loupe waits 140 ms before it asks, so the
    figures are given with and without that wait;
  - frame times at 1:1: the time between painted frames while the picture is dragged one step per
    frame, and while the wheel zooms in and out about the pointer one notch per frame.

    bench/loupe_timing.py build/release/src/marlowen                 # writes 6 camera-like 24-MP JPEGs
    bench/loupe_timing.py build/release/src/marlowen --photos DIR    # or uses the photos in DIR
    bench/loupe_timing.py build/release/src/marlowen --count 10 --json

The photos are written by scan_bench --synthetic (next to the application's build folder, or the
one given with --scan-bench). Every file the application writes goes below a temporary HOME.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "shell"))
import window_testing  # noqa: E402
from window_testing import RIGHT, LEFT, Window  # noqa: E402

# Waits for the next new preview after a key press and reports when it was painted.
ARM_ARRIVAL = """
window.__arrival = null;
window.__reply = null;
if (!window.__timingHooked) {
  // Notes when the back end's next answer reaches the page: the preview's, as nothing else is asked.
  // The bridge sets its receiver again before every call, so the hook sits in a property.
  window.__timingHooked = true;
  let inner = window.__marlowenReceive;
  const wrapped = (messages) => {
    if (window.__reply === null && messages.some((m) => m.kind === "reply")) window.__reply = performance.now();
    inner(messages);
  };
  Object.defineProperty(window, "__marlowenReceive", {configurable: true, get: () => wrapped,
                                                      set: (value) => { inner = value; }});
}
const before = document.querySelector("[data-testid=loupe-image]")?.getAttribute("src");
let start = null;
window.addEventListener("keydown", () => { start = performance.now(); }, {capture: true, once: true});
const poll = () => {
  const img = document.querySelector("[data-testid=loupe-image]");
  if (start !== null && img && img.dataset.kind === "preview" && img.getAttribute("src") !== before && img.complete) {
    img.decode().then(() => requestAnimationFrame(() => requestAnimationFrame(() => {
      window.__arrival = {painted: performance.now() - start, answered: (window.__reply ?? NaN) - start};
    })), () => { window.__arrival = -1; });
    return;
  }
  requestAnimationFrame(poll);
};
requestAnimationFrame(poll);
"""

# Drives the picture one step per frame and answers the times between painted frames.
FRAME_TIMES = """
const [mode, steps, done] = arguments;
const area = document.querySelector("[data-testid=loupe-area]");
const box = area.getBoundingClientRect();
const x = box.left + box.width / 2, y = box.top + box.height / 2;
if (mode === "pan") area.dispatchEvent(new MouseEvent("mousedown", {bubbles: true, button: 0, clientX: x, clientY: y}));
const times = [];
let last = null, step = 0;
const tick = (now) => {
  if (last !== null) times.push(now - last);
  last = now;
  if (step === steps) {
    if (mode === "pan") window.dispatchEvent(new MouseEvent("mouseup", {bubbles: true, clientX: x, clientY: y}));
    done(times);
    return;
  }
  if (mode === "pan") {
    const dx = 12 * Math.sin(step / 8) * 8;
    window.dispatchEvent(new MouseEvent("mousemove", {bubbles: true, clientX: x + dx, clientY: y + step % 40}));
  } else {
    area.dispatchEvent(new WheelEvent("wheel", {deltaY: step % 2 ? 100 : -100, clientX: x + 40, clientY: y - 30,
      bubbles: true, cancelable: true}));
  }
  step += 1;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


def synthetic_photos(scan_bench, count, folder):
    started = time.time()
    run = subprocess.run([scan_bench, folder, "--synthetic", str(count)], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"scan_bench failed: {run.stderr.strip()}")
    print(f"wrote {count} synthetic 24-MP JPEGs in {time.time() - started:.1f} s; scan_bench says:")
    for line in run.stdout.splitlines():
        print("   " + line)


def arrival(session, key):
    session.run(ARM_ARRIVAL)
    session.keys(key)
    value = session.wait_for("return window.__arrival;", 60)
    return value if isinstance(value, dict) else None


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return {"n": 0}
    return {"n": len(values), "median": round(statistics.median(values), 1), "max": round(max(values), 1),
            "min": round(min(values), 1)}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary", help="the application, e.g. build/release/src/marlowen")
    parser.add_argument("--photos", help="a folder of photographs (default: synthetic 24-MP JPEGs)")
    parser.add_argument("--count", type=int, default=6, help="how many synthetic photos to write (default 6)")
    parser.add_argument("--scan-bench", help="scan_bench to write them with (default: beside the binary's build)")
    parser.add_argument("--json", action="store_true", help="also print the figures as one JSON line")
    args = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="loupe-timing-")
    try:
        folder = args.photos
        if not folder:
            folder = os.path.join(scratch, "photos")
            scan_bench = args.scan_bench or os.path.join(
                os.path.dirname(os.path.dirname(os.path.abspath(args.binary))), "bench", "scan_bench")
            synthetic_photos(scan_bench, args.count, folder)
        count = len([name for name in os.listdir(folder) if not name.startswith(".")])

        with Window(args.binary) as window:
            session = window.session([folder])
            session.wait_for("return !!document.querySelector('#root *');")
            session.keys("e")
            session.wait_for(f"return !!document.querySelector('[data-testid=loupe]')?.innerText.includes('/ {count}');", 600)
            # Let the scan settle: the last frame analysed, no progress strip moving.
            session.wait_for("return !document.querySelector('[data-testid=scan-strip]');", 600)
            first = session.wait_for("""
                const img = document.querySelector('[data-testid=loupe-image]');
                return img && img.dataset.kind === 'preview' && img.complete;""", 120)
            if not first:
                print("the first frame's preview never came")
                return 1

            cold = [arrival(session, RIGHT) for _ in range(count - 1)]
            cached = [arrival(session, LEFT) for _ in range(count - 1)]

            session.run("document.querySelector('[data-testid=loupe-one]').click();")
            session.wait_for("return document.querySelector('[data-testid=loupe-zoom]').textContent === '100%';", 5)
            pan = session.run_async(FRAME_TIMES, "pan", 120)
            session.run("document.querySelector('[data-testid=loupe-one]').click();")
            zoom = session.run_async(FRAME_TIMES, "zoom", 120)
            session.close()

        wait = 140

        def part(values, key, minus=0.0):
            return [v[key] - minus for v in values if v is not None and v.get(key) is not None]

        def paint(values):
            return [v["painted"] - v["answered"] for v in values if v is not None and v.get("answered") is not None]

        figures = {
            "photos": count,
            "cold_ms": summary(part(cold, "painted")),
            "cold_after_wait_ms": summary(part(cold, "painted", wait)),
            "cold_answer_after_wait_ms": summary(part(cold, "answered", wait)),
            "cold_paint_after_answer_ms": summary(paint(cold)),
            "cached_ms": summary(part(cached, "painted")),
            "cached_after_wait_ms": summary(part(cached, "painted", wait)),
            "cached_answer_after_wait_ms": summary(part(cached, "answered", wait)),
            "cached_paint_after_answer_ms": summary(paint(cached)),
            "pan_frame_ms": summary(pan),
            "zoom_frame_ms": summary(zoom),
        }
        print(f"arrival on a frame until its preview is painted ({count} photos):")
        for key in ("cold_ms", "cold_after_wait_ms", "cold_answer_after_wait_ms", "cold_paint_after_answer_ms",
                    "cached_ms", "cached_after_wait_ms", "cached_answer_after_wait_ms", "cached_paint_after_answer_ms"):
            print(f"  {key:28} {figures[key]}")
        print("frame times at 1:1:")
        for key in ("pan_frame_ms", "zoom_frame_ms"):
            print(f"  {key:28} {figures[key]}")
        if args.json:
            print(json.dumps(figures))
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
