#!/usr/bin/env python3
"""How the real window keeps up with a big shoot: run by hand, prints figures (not a test).

    bench/shoot_timing.py build/release/src/marlowen build/release/bench/make_shoot [--photos 2000]
                          [--megapixels 24] [--shoot DIR] [--presses 40]

Writes N generated photos with make_shoot (or reuses --shoot DIR when it already holds photos),
starts the application on them under a virtual display with a private HOME, and measures:
  - start to the first thumbnail on screen (an <img> of a grid tile loaded and drawn), from the
    moment the application is launched;
  - start to the last frame (the status bar counts every photo and the scan strip is gone);
  - a key press to its verdict on screen while the scan runs: P pressed on the current frame,
    timed inside the page from the key's arrival to the drawing in which that frame's tile shows
    a keep by hand (the top bar's keep count when no tile is under the cursor), p50, p95, max;
    and the same after the scan, for comparison;
  - the gaps between the page's drawings while the scan runs (a long gap is a page too busy to
    draw, and a key pressed then waits for it).
When the page has no grid yet, the same moments are taken one level lower and said so: the first
and the last complete "scan-frame" event as the page receives them, and a verdict command's round
trip through the bridge while the scan runs.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "shell"))
import window_testing as wt  # noqa: E402

SCAN_DONE = "return window.__tap.events.some((e) => e.event === 'scan-progress' && e.payload.phase === 'done');"

# Watches the page on every drawing: the first loaded tile image, and the pressed frame's verdict after each key.
WATCH = """
if (!window.__watch) {
  const w = {firstThumb: null, presses: [], answered: [], committed: [], pending: null, gaps: [], last: null};
  window.__watch = w;
  const keep = () => { const e = document.querySelector('[data-testid=count-keep]'); return e ? e.textContent : null; };
  // The press is answered when the frame under the cursor at the key shows a keep by hand. (The
  // keep count is no witness during a scan: a frame that was a keep already leaves it as it is,
  // and arriving frames and series defaults change it.) Without a tile under the cursor, the count.
  const cursorTile = () => document.querySelector('[data-testid=frame-tile][data-cursor]');
  const answered = (pending) => {
    if (pending.id === null) return keep() !== pending.before;
    const tile = document.querySelector(`[data-testid=frame-tile][data-id="${CSS.escape(pending.id)}"]`);
    const chip = tile && tile.querySelector('[data-testid=verdict-chip]');
    return !!chip && chip.dataset.verdict === 'keep' && !!chip.querySelector('[data-testid=human-mark]');
  };
  window.addEventListener('keydown', (e) => {
    if (e.code !== 'KeyP' || e.repeat) return;
    const tile = cursorTile();
    const chip = tile && tile.querySelector('[data-testid=verdict-chip]');
    const done = !!chip && chip.dataset.verdict === 'keep' && !!chip.querySelector('[data-testid=human-mark]');
    w.pending = done ? null : {at: performance.now(), date: Date.now(), before: keep(), id: tile ? tile.dataset.id : null};
  }, true);
  // When the page's tree shows the verdict: the drawing follows at the next frame.
  new MutationObserver(() => {
    if (w.pending && w.pending.committed === undefined && answered(w.pending)) w.pending.committed = performance.now();
  }).observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
  const frame = (now) => {
    if (w.last !== null) w.gaps.push(now - w.last);
    w.last = now;
    if (w.firstThumb === null) {
      for (const img of document.querySelectorAll('[data-testid=frame-tile] img, [data-testid=tile] img')) {
        if (img.complete && img.naturalWidth > 0) { w.firstThumb = Date.now(); break; }
      }
    }
    if (w.pending && answered(w.pending)) {
      w.presses.push(performance.now() - w.pending.at);
      // The first answer of the back end after the key: the verdict's own, as a rule.
      const reply = window.__tap ? window.__tap.lastReply : 0;
      if (reply >= w.pending.date) w.answered.push(reply - w.pending.date);
      if (w.pending.committed !== undefined) w.committed.push(w.pending.committed - w.pending.at);
      w.pending = null;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}
"""


def percentile(values, q):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(q * (len(ordered) - 1)))]


def nice_threads(binary, home, niceness):
    """Puts the application's threads other than its main one at NICENESS, as they come."""
    for _ in range(7200):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink(f"/proc/{entry}/exe") != os.path.realpath(binary):
                    continue
                with open(f"/proc/{entry}/environ", "rb") as source:
                    if f"HOME={home}".encode() not in source.read().split(b"\0"):
                        continue
                for task in os.listdir(f"/proc/{entry}/task"):
                    if task != entry:
                        os.setpriority(os.PRIO_PROCESS, int(task), niceness)
            except OSError:
                continue
        time.sleep(0.5)


def photo_count(folder):
    return sum(1 for _, _, files in os.walk(folder) for f in files if f.lower().endswith(".jpg"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0], epilog=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("make_shoot")
    parser.add_argument("--photos", type=int, default=2000)
    parser.add_argument("--megapixels", type=float, default=24)
    parser.add_argument("--shoot", help="the shoot folder: reused when it holds photos, else written there")
    parser.add_argument("--presses", type=int, default=40, help="key presses during the scan (40)")
    parser.add_argument("--nice-scan", type=int, default=None, metavar="N",
                        help="an experiment: every thread of the application but its main one at nice N")
    options = parser.parse_args()

    scratch = None
    shoot = options.shoot
    if shoot is None:
        scratch = tempfile.mkdtemp(prefix="shoot-timing-")
        shoot = os.path.join(scratch, "shoot")
    if not os.path.isdir(shoot) or photo_count(shoot) == 0:
        began = time.time()
        subprocess.run([options.make_shoot, shoot, "--count", str(options.photos), "--megapixels",
                        str(options.megapixels)], check=True, stdout=subprocess.DEVNULL)
        print(f"wrote {options.photos} photos of {options.megapixels} MP in {time.time() - began:.1f} s")
    photos = photo_count(shoot)
    print(f"shoot: {shoot} ({photos} photos)")

    with wt.Window(os.path.abspath(options.binary)) as window:
        # A page with its frame opens the folder it is started on; the placeholder page does not.
        probe = window.session([])
        probe.wait_for("return document.readyState === 'complete';")
        has_frame = bool(probe.wait_for("return !!document.querySelector('[data-testid=topbar], header');", 5))
        probe.close()

        started = time.time() * 1000
        session = window.session([shoot] if has_frame else [])
        session.wait_for("return document.readyState === 'complete';")
        session.run(wt.TAP)
        session.run(WATCH)
        if not has_frame:
            print("the page has no frame yet: event-level figures, timed from the open_folder call")
            started = time.time() * 1000
            session.run_async(wt.TAP_CALL, "open_folder", {"path": shoot})

        if options.nice_scan is not None:
            threading.Thread(target=nice_threads, args=(os.path.abspath(options.binary), window.home,
                                                        options.nice_scan), daemon=True).start()
        # Key presses (or verdict commands) while the scan runs.
        bridge_ms = []
        for i in range(options.presses):
            time.sleep(0.25)
            if has_frame:
                session.keys("p")
            else:
                ids = session.run("return window.__tap.events.filter((e) => e.event === 'scan-frame' && "
                                  "!e.payload.analyzing).slice(-1).map((e) => e.payload.id);")
                if ids:
                    answer = session.run_async(wt.TAP_CALL, "set_verdict",
                                               {"path": os.path.join(shoot, ids[0]), "verdict": "keep"})
                    if answer and answer["ok"]:
                        bridge_ms.append(answer["ms"])
            if session.run(SCAN_DONE):
                break
        scanning_presses = i + 1
        session.wait_for(SCAN_DONE, 3600)
        events = session.run("return window.__tap.events.filter((e) => e.event === 'scan-frame' || "
                             "e.event === 'scan-progress' && e.payload.phase === 'done')"
                             ".map((e) => ({event: e.event, at: e.at, analyzing: !!(e.payload && e.payload.analyzing), "
                             "phase: e.payload && e.payload.phase}));")
        watch = session.run("return window.__watch;")
        gaps = (watch or {}).get("gaps") or []
        idle = []
        if has_frame:
            # The same presses with the scan over, to tell the page's own cost from the scan's load.
            session.run("window.__watch.presses = [];")
            for _ in range(20):
                time.sleep(0.15)
                session.keys("p")
            time.sleep(0.5)
            idle = session.run("return window.__watch.presses;") or []
        complete = [e["at"] for e in events if e["event"] == "scan-frame" and not e.get("analyzing")]
        placeholders = [e["at"] for e in events if e["event"] == "scan-frame" and e.get("analyzing")]
        done_at = next((e["at"] for e in events if e.get("phase") == "done"), None)

        print(f"frames received: {len(complete)} complete of {photos} photos")
        if placeholders:
            print(f"  first placeholder (thumbnail written) {placeholders[0] - started:8.0f} ms after start")
        if has_frame and watch and watch.get("firstThumb"):
            print(f"  first thumbnail on screen            {watch['firstThumb'] - started:8.0f} ms after start")
        if complete:
            print(f"  first complete frame                 {complete[0] - started:8.0f} ms after start")
            print(f"  last complete frame                  {complete[-1] - started:8.0f} ms after start")
        if done_at:
            print(f"  scan done                            {done_at - started:8.0f} ms after start")
            if complete:
                print(f"  rate                                 {len(complete) / ((done_at - started) / 1000):8.1f} photos/s")
        presses = (watch or {}).get("presses") or []
        if gaps:
            print(f"drawing during the scan: {len(gaps)} frames, gap p50 {percentile(gaps, 0.5):.1f} ms,"
                  f" p95 {percentile(gaps, 0.95):.1f} ms, max {max(gaps):.1f} ms,"
                  f" {sum(1 for g in gaps if g > 50)} gaps over 50 ms")
        if has_frame:
            print(f"key P to verdict on screen during the scan ({len(presses)} of {scanning_presses} presses):"
                  f" p50 {percentile(presses, 0.5):.1f} ms, p95 {percentile(presses, 0.95):.1f} ms,"
                  f" max {max(presses) if presses else float('nan'):.1f} ms")
            answered = (watch or {}).get("answered") or []
            if answered:
                print(f"  of which key to the back end's last answer before the drawing ({len(answered)} presses):"
                      f" p50 {percentile(answered, 0.5):.1f} ms, p95 {percentile(answered, 0.95):.1f} ms")
            committed = (watch or {}).get("committed") or []
            if committed:
                print(f"  of which key to the verdict in the page's tree ({len(committed)} presses):"
                      f" p50 {percentile(committed, 0.5):.1f} ms, p95 {percentile(committed, 0.95):.1f} ms")
            print(f"key P to verdict on screen after the scan ({len(idle)} presses):"
                  f" p50 {percentile(idle, 0.5):.1f} ms, p95 {percentile(idle, 0.95):.1f} ms,"
                  f" max {max(idle) if idle else float('nan'):.1f} ms")
        else:
            print(f"set_verdict round trip through the bridge during the scan ({len(bridge_ms)} calls):"
                  f" p50 {percentile(bridge_ms, 0.5):.1f} ms, p95 {percentile(bridge_ms, 0.95):.1f} ms,"
                  f" max {max(bridge_ms) if bridge_ms else float('nan'):.1f} ms")
        session.close()
    if scratch:
        subprocess.run(["rm", "-rf", scratch], check=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
