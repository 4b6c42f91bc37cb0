#!/usr/bin/env python3
"""Scrolling the grid of a large shoot in the real window, with frame times and page memory.

Generates a folder of small photographs (or reuses one), opens it in the application under a
virtual display, scrolls the grid while the scan streams frames in, waits until the scan has
delivered every frame, then scrolls the grid by script
once per animation frame and records the time between frames with requestAnimationFrame. The
passes: a steady scroll down, fast ones over the whole grid (a screenful per frame, every row new)
a steady scroll back up, and Page Down pressed one key at a time. After each pass it counts the page's <img> elements and all its elements, to show that
only the rows in view hold images; it also prints the resident memory of the web process.

    python3 bench/grid_scroll.py build/release/src/marlowen
    python3 bench/grid_scroll.py build/release/src/marlowen --count 10000 --step 240 --rounds 3

A figure, not a test: it passes or fails nothing. Frame times under Xvfb with software rendering
on a shared machine are an upper bound of what a real display shows.
"""
import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "shell"))

import grid_photos  # noqa: E402
import window_testing  # noqa: E402
from window_testing import PAGE_DOWN  # noqa: E402

SCROLL = """
const [step, frames, done] = arguments;
const grid = document.querySelector('[data-testid=grid]');
const gaps = [];
let images = 0, elements = 0, last = 0, n = 0;
function tick(now) {
  gaps.push(now - last);
  last = now;
  images = Math.max(images, document.getElementsByTagName('img').length);
  if (n++ % 10 === 0) elements = Math.max(elements, document.getElementsByTagName('*').length);
  if (n > frames) { done({gaps, images, elements, top: grid.scrollTop}); return; }
  grid.scrollTop += step;
  requestAnimationFrame(tick);
}
requestAnimationFrame((now) => { last = now; requestAnimationFrame(tick); });
"""

# Records the time between animation frames until RECORD_STOP.
RECORD = """
window.__gaps = [];
window.__recording = true;
let last = performance.now();
requestAnimationFrame(function tick(now) {
  if (!window.__recording) return;
  window.__gaps.push(now - last);
  last = now;
  requestAnimationFrame(tick);
});
"""
RECORD_STOP = """
window.__recording = false;
return {gaps: window.__gaps, images: document.getElementsByTagName('img').length,
        elements: document.getElementsByTagName('*').length};
"""

STATE = """
const grid = document.querySelector('[data-testid=grid]');
if (!grid) return null;
return {height: grid.scrollHeight, view: grid.clientHeight, columns: +grid.dataset.columns,
        tiles: document.querySelectorAll('[data-testid=frame-tile]').length,
        thumbs: document.querySelectorAll('[data-testid=frame-tile] img').length,
        analysed: document.querySelectorAll('[data-testid=score-chip], [data-testid=not-photo]').length};
"""


def web_process_rss(home):
    """Resident memory in MiB of the web processes that run with HOME as their home."""
    total = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if "WebKitWebProces" not in comm.read():
                    continue
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if f"HOME={home}".encode() not in environ.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024


def summary(name, result, started_rss, home):
    gaps = result["gaps"][1:]
    gaps_sorted = sorted(gaps)
    p95 = gaps_sorted[int(0.95 * (len(gaps_sorted) - 1))]
    over = sum(1 for g in gaps if g > 50)
    print(f"{name:<13} frames {len(gaps):5d}  mean {statistics.mean(gaps):6.1f} ms  p95 {p95:6.1f} ms  "
          f"max {max(gaps):6.1f} ms  over 50 ms {over:4d}  | img max {result['images']:4d}  "
          f"elements max {result['elements']:5d}  | web RSS {web_process_rss(home):6.0f} MiB "
          f"(was {started_rss:.0f})", flush=True)


def wait_for_scan(session, count, seconds):
    """Waits until the scan has ended (the scan strip is gone) with COUNT frames in the grid, and
    the tiles at the end of the grid show their thumbnails."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        ended = session.run("return document.querySelector('[data-testid=grid]') !== null"
                            " && document.querySelector('[data-testid=scan-strip]') === null;")
        state = session.run(STATE) if ended else None
        if state and state["columns"]:
            rows = -(-count // state["columns"])
            session.run("document.querySelector('[data-testid=grid]').scrollTop = 1e9;")
            time.sleep(0.3)
            state = session.run(STATE)
            if state["analysed"] == state["tiles"] and state["thumbs"] == state["tiles"]:
                session.run("document.querySelector('[data-testid=grid]').scrollTop = 0;")
                return {**state, "rows": rows}
        time.sleep(1)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary", help="the application, e.g. build/release/src/marlowen")
    parser.add_argument("--count", type=int, default=5000, help="photographs in the shoot (default 5000)")
    parser.add_argument("--folder", help="use or fill this folder instead of a temporary one")
    parser.add_argument("--step", type=int, default=60, help="pixels scrolled per frame in the steady passes (default 60)")
    parser.add_argument("--frames", type=int, default=600, help="animation frames per steady pass (default 600)")
    parser.add_argument("--rounds", type=int, default=1,
                        help="fast passes over the whole grid, to see whether memory levels off (default 1)")
    parser.add_argument("--keys", type=int, default=40, help="Page Down presses in the last pass (default 40)")
    parser.add_argument("--timeout", type=int, default=900, help="seconds to wait for the scan (default 900)")
    args = parser.parse_args()

    with window_testing.Window(args.binary) as window:
        folder = args.folder or os.path.join(window.home, "shoot")
        have = len(os.listdir(folder)) if os.path.isdir(folder) else 0
        if have < args.count:
            started = time.time()
            grid_photos.write_shoot(folder, args.count, width=96, height=64)
            print(f"wrote {args.count} photographs in {time.time() - started:.1f} s to {folder}", flush=True)
        session = window.session([folder])
        try:
            session.driver.request("POST", f"/session/{session.id}/timeouts", {"script": 600000})
            started = time.time()
            # While the scan streams frames in: a steady scroll as soon as the grid shows.
            if session.wait_for("return document.querySelector('[data-testid=grid]') !== null;", args.timeout):
                summary("during scan", session.run_async(SCROLL, args.step // 2, args.frames),
                        web_process_rss(window.home), window.home)
            state = wait_for_scan(session, args.count, args.timeout)
            if state is None:
                print("the scan did not deliver every frame in time:", session.run(STATE))
                return 1
            print(f"scan and first drawing of {args.count} frames: {time.time() - started:.1f} s; "
                  f"{state['columns']} columns, {state['rows']} rows, content {state['height']} px", flush=True)
            time.sleep(2)
            rss = web_process_rss(window.home)
            view = state["view"]
            whole = max(1, state["height"] // view)
            passes = [("steady down", args.step, args.frames)]
            passes += [(f"fast down {k + 1}", view, whole) for k in range(args.rounds)]
            passes += [("steady up", -args.step, args.frames)]
            for name, step, frames in passes:
                if name.startswith("fast down"):
                    session.run("document.querySelector('[data-testid=grid]').scrollTop = 0;")
                if name == "steady up":
                    session.run("document.querySelector('[data-testid=grid]').scrollTop = 1e9;")
                time.sleep(0.5)
                summary(name, session.run_async(SCROLL, step, frames), rss, window.home)
            # Page Down as the user presses it, one key at a time, with the focus on the grid
            # (where a click on a tile leaves it).
            session.run("document.querySelector('[data-testid=grid]').scrollTop = 0;")
            time.sleep(0.5)
            session.run("document.querySelector('[data-testid=grid]').focus();")
            where = "return document.querySelector('[data-testid=grid]').scrollTop;"
            start = session.run(where)
            session.run(RECORD)
            for _ in range(args.keys):
                session.keys(PAGE_DOWN)
            time.sleep(1)  # the last presses scroll smoothly
            result = session.run(RECORD_STOP)
            summary(f"Page Down x{args.keys}", result, rss, window.home)
            print(f"  Page Down scrolled the grid from {start:.0f} to {session.run(where):.0f} px", flush=True)
            window.screenshot("grid-bench")
        finally:
            session.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
