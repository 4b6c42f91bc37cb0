#!/usr/bin/env python3
"""How the real window keeps up with a big shoot: run by hand, prints figures (not a test).

    bench/shoot_timing.py build/release/src/marlowen build/release/bench/make_shoot [--photos 2000]
                          [--megapixels 24] [--shoot DIR | --real 200] [--repeat 1] [--quiet-runs 1]

Writes N generated photos with make_shoot (or reuses --shoot DIR when it already holds photos, or
with --real N fills a temporary shoot with N copies of the real camera files of
../shared/fixtures/real beside the checkout, their mix of JPEG, HEIF and RAW kept), starts the application on them
under a virtual display with a private HOME (so a cold cache each time), and measures, per run:
  - the first thumbnail on screen (an <img> of a grid tile loaded and drawn), from the launch of
    the application and from the moment its page began to load (the window is there then);
  - the last frame, the end of the scan and the scan's rate in photos per second;
  - key presses while the scan runs and after it: the Right arrow and the decisions (P or X) in
    the grid, the Left arrow and the decisions in the loupe, each timed inside the page from the
    key event's time stamp to the first animation frame after its result is in the page's tree
    (the cursor on another frame, the verdict by hand on the decided tile, the loupe on another
    frame): p50, p95, max per kind, and of the key event's wait before the page's handler ran;
  - the gaps between the page's drawings while the scan runs.
A quiet run (no keys) comes first, --quiet-runs of them, then a run with keys; --repeat repeats the
whole. The scan's rate of the quiet runs beside that of the keyed runs is what the keys cost it.
The machine's load (/proc/loadavg) is printed at the start and the end of each run.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "shell"))
import window_testing as wt  # noqa: E402

REAL_FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "fixtures", "real")
PHOTO_EXTENSIONS = {".jpg", ".jpeg", ".heic", ".heif", ".cr2", ".cr3", ".crw", ".dng", ".raf", ".raw", ".mrw",
                    ".nef", ".rw2", ".iiq", ".x3f", ".png", ".tif", ".tiff", ".webp"}

SCAN_DONE = "return window.__tap.events.some((e) => e.event === 'scan-progress' && e.payload.phase === 'done');"

# Watches the page: the first loaded tile image, the drawing gaps, and each measured key from its
# event to the first animation frame after its result is in the page's tree.
WATCH = """
if (!window.__keys) {
  const k = {firstThumb: null, installed: Date.now(), origin: performance.timeOrigin, phase: 'scan',
             presses: [], missed: [], pending: null, gaps: [], last: null};
  window.__keys = k;
  const q = (s) => document.querySelector(s);
  const inLoupe = () => !!q('[data-testid=loupe]');
  const cursorTile = () => q('[data-testid=frame-tile][data-cursor]');
  const loupeName = () => { const e = q('[data-testid=loupe-rating] span[title]'); return e ? e.title : null; };
  const tileShows = (id, verdict) => {
    const tile = q(`[data-testid=frame-tile][data-id="${CSS.escape(id)}"]`);
    const chip = tile && tile.querySelector('[data-testid=verdict-chip]');
    return !!chip && chip.dataset.verdict === verdict && !!chip.querySelector('[data-testid=human-mark]');
  };
  const loupePressed = () => {
    const b = q('[data-testid=loupe-rating] [aria-pressed=true]');
    return b ? b.dataset.testid.replace('verdict-', '') : null;
  };
  // The decision key whose result shows: X on a frame kept (by hand, in the grid), else P.
  k.decisionKey = () => {
    if (inLoupe()) return loupePressed() === 'keep' ? 'x' : 'p';
    const tile = cursorTile();
    return tile && tileShows(tile.dataset.id, 'keep') ? 'x' : 'p';
  };
  // The grid's arrow: Right, or Left on the last frame drawn (where Right has nowhere to go).
  k.gridArrow = () => {
    const tiles = [...document.querySelectorAll('[data-testid=frame-tile]')];
    return tiles.length > 1 && tiles[tiles.length - 1] === cursorTile() ? 'left' : 'right';
  };
  k.view = () => (inLoupe() ? 'loupe' : 'grid');
  window.addEventListener('keydown', (e) => {
    if (e.repeat) return;
    const handled = performance.now();
    // The event's own time stamp, when it is on this clock: the wait before the handler counts.
    const at = e.timeStamp > 0 && e.timeStamp <= handled ? e.timeStamp : handled;
    const view = k.view();
    const verdict = {p: 'keep', x: 'reject'}[e.key.toLowerCase()];
    let kind, check;
    if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
      kind = 'arrow';
      if (view === 'grid') {
        // A cursor scrolled out of the grid's drawn rows shows nothing to time.
        if (!cursorTile()) return;
        const before = cursorTile().dataset.id;
        check = () => !!cursorTile() && cursorTile().dataset.id !== before;
      } else {
        const before = loupeName();
        check = () => loupeName() !== before;
      }
    } else if (verdict) {
      kind = 'decision';
      if (view === 'grid') {
        const tile = cursorTile();
        if (!tile) return;
        // The verdict on its tile, or the cursor moved on to the next frame (which the decision
        // does once it is recorded): under a sort by rating the decided tile may leave the view.
        const id = tile.dataset.id;
        check = () => tileShows(id, verdict) || (!!cursorTile() && cursorTile().dataset.id !== id);
      } else {
        // A decision moves the loupe on to the next frame; on the last one only the buttons change.
        const before = loupeName();
        check = () => loupeName() !== before || loupePressed() === verdict;
      }
    } else {
      return;
    }
    if (k.pending) k.missed.push(k.pending.name);
    k.pending = {name: `${view} ${kind}`, phase: k.phase, at, waited: handled - at, check, committed: false};
  }, true);
  new MutationObserver(() => {
    if (k.pending && !k.pending.committed && k.pending.check()) k.pending.committed = true;
  }).observe(document.body, {subtree: true, childList: true, characterData: true, attributes: true});
  const frame = (now) => {
    if (k.last !== null && k.phase === 'scan') k.gaps.push(now - k.last);
    k.last = now;
    if (k.firstThumb === null) {
      for (const img of document.querySelectorAll('[data-testid=frame-tile] img, [data-testid=tile] img')) {
        if (img.complete && img.naturalWidth > 0) { k.firstThumb = Date.now(); break; }
      }
    }
    const p = k.pending;
    if (p && (p.committed || p.check())) {
      k.presses.push({name: p.name, phase: p.phase, ms: performance.now() - p.at, waited: p.waited});
      k.pending = null;
    } else if (p && performance.now() - p.at > 10000) {
      k.missed.push(p.name);
      k.pending = null;
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}
"""

# One round of keys: two arrows and two decisions in the grid, then the same in the loupe (its
# arrows go left, the decisions' own steps right, so the cursor stays within the frames the scan
# has sent). E and G switch views and are not measured.
ROUND = ["grid arrow", "decide", "grid arrow", "decide", "e", wt.LEFT, "decide", wt.LEFT, "decide", "g"]


def percentile(values, q):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(q * (len(ordered) - 1)))]


def load():
    with open("/proc/loadavg") as source:
        return " ".join(source.read().split()[:3])


def lower_threads(binary, home, niceness, idle):
    """Experiments on the scheduling: puts the application's threads other than its main one at
    NICENESS, or (IDLE) the scan's own (those the application lowered, at nice 10 or more, and its
    decoder helpers) under SCHED_IDLE, as they come."""
    helper = os.path.join(os.path.dirname(os.path.realpath(binary)), "marlowen-decoder")
    for _ in range(7200):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                exe = os.readlink(f"/proc/{entry}/exe")
                if exe not in (os.path.realpath(binary), helper):
                    continue
                with open(f"/proc/{entry}/environ", "rb") as source:
                    if f"HOME={home}".encode() not in source.read().split(b"\0"):
                        continue
                for task in os.listdir(f"/proc/{entry}/task"):
                    tid = int(task)
                    if not idle:
                        if task != entry and exe != helper:
                            os.setpriority(os.PRIO_PROCESS, tid, niceness)
                    elif os.getpriority(os.PRIO_PROCESS, tid) >= 10 and os.sched_getscheduler(tid) != os.SCHED_IDLE:
                        os.sched_setscheduler(tid, os.SCHED_IDLE, os.sched_param(0))
            except OSError:
                continue
        time.sleep(0.2)


def photo_count(folder):
    return sum(1 for _, _, files in os.walk(folder) for f in files
               if os.path.splitext(f)[1].lower() in PHOTO_EXTENSIONS)


def real_shoot(folder, count):
    """COUNT copies of the real camera files, named so that each kind comes round in turn."""
    sources = sorted(os.path.join(d, f) for d, _, files in os.walk(REAL_FIXTURES) for f in files
                     if os.path.splitext(f)[1].lower() in PHOTO_EXTENSIONS)
    os.makedirs(folder, exist_ok=True)
    for index in range(count):
        source = sources[index % len(sources)]
        shutil.copyfile(source, os.path.join(folder, f"{index:04d}_{os.path.basename(source)}"))


def press_round(session, stop):
    """Presses one ROUND, a key every 0.2-0.3 s; answers early when STOP() turns true."""
    for key in ROUND:
        time.sleep(0.2 + random.random() * 0.1)
        if key == "decide":
            key = session.run("return window.__keys.decisionKey();")
        elif key == "grid arrow":
            key = wt.LEFT if session.run("return window.__keys.gridArrow();") == "left" else wt.RIGHT
        session.keys(key)
        if stop():
            return False
    return True


def summary(presses, phase):
    lines = []
    chosen = [p for p in presses if p["phase"] == phase]
    for name in ("grid arrow", "grid decision", "loupe arrow", "loupe decision", None):
        group = [p for p in chosen if name is None or p["name"] == name]
        if not group:
            continue
        ms = [p["ms"] for p in group]
        waited = [p["waited"] for p in group]
        lines.append(f"    {name or 'all':15} {len(ms):3} presses: p50 {percentile(ms, 0.5):6.1f}  p95 "
                     f"{percentile(ms, 0.95):6.1f}  max {max(ms):6.1f} ms   (event to handler p95 "
                     f"{percentile(waited, 0.95):5.1f} ms)")
    return lines


def run_once(options, shoot, photos, with_keys):
    print(f"-- run {'with keys' if with_keys else 'without keys'} (load {load()})")
    with wt.Window(os.path.abspath(options.binary)) as window:
        started = time.time() * 1000
        session = window.session([shoot])
        session.wait_for("return document.readyState === 'complete';")
        session.run(wt.TAP)
        session.run(WATCH)
        if options.nice_scan is not None or options.idle_scan:
            threading.Thread(target=lower_threads, args=(os.path.abspath(options.binary), window.home,
                                                         options.nice_scan, options.idle_scan), daemon=True).start()
        rounds = 0
        if with_keys:
            session.wait_for("return !!document.querySelector('[data-testid=frame-tile][data-cursor]');",
                             what="a frame under the cursor")
            while rounds < options.rounds and press_round(session, lambda: session.run(SCAN_DONE)):
                rounds += 1
        session.wait_for(SCAN_DONE, 3600)
        end_load = load()
        events = session.run("return window.__tap.events.filter((e) => e.event === 'scan-frame' || "
                             "e.event === 'scan-progress' && e.payload.phase === 'done')"
                             ".map((e) => ({event: e.event, at: e.at, analyzing: !!(e.payload && e.payload.analyzing), "
                             "phase: e.payload && e.payload.phase}));")
        if with_keys:
            # The same keys with the scan over, to tell the page's own cost from the scan's.
            session.run("window.__keys.phase = 'after';")
            session.keys("g")
            for _ in range(2):
                press_round(session, lambda: False)
            time.sleep(0.5)
        watch = session.run("const k = window.__keys; return {firstThumb: k.firstThumb, origin: k.origin,"
                            " installed: k.installed, presses: k.presses, missed: k.missed, gaps: k.gaps};")
        session.close()

    complete = [e["at"] for e in events if e["event"] == "scan-frame" and not e.get("analyzing")]
    placeholders = [e["at"] for e in events if e["event"] == "scan-frame" and e.get("analyzing")]
    done_at = next((e["at"] for e in events if e.get("phase") == "done"), None)
    print(f"frames received: {len(complete)} complete of {photos} photos")
    origin = watch["origin"]
    if placeholders:
        print(f"  first placeholder (thumbnail written) {placeholders[0] - started:8.0f} ms after launch")
    if watch.get("firstThumb"):
        late = " (the watch began only then)" if watch["firstThumb"] <= watch["installed"] + 20 else ""
        print(f"  first thumbnail on screen            {watch['firstThumb'] - started:8.0f} ms after launch,"
              f" {watch['firstThumb'] - origin:6.0f} ms after the page began{late}")
    if complete:
        print(f"  first complete frame                 {complete[0] - started:8.0f} ms after launch")
        print(f"  last complete frame                  {complete[-1] - started:8.0f} ms after launch")
    rate = None
    if done_at:
        scan_ms = done_at - max(origin, started)
        print(f"  scan done                            {done_at - started:8.0f} ms after launch")
        if complete:
            rate = len(complete) / (scan_ms / 1000)
            print(f"  rate from the page's start           {rate:8.1f} photos/s")
    gaps = watch.get("gaps") or []
    if gaps:
        print(f"drawing during the scan: {len(gaps)} frames, gap p50 {percentile(gaps, 0.5):.1f} ms,"
              f" p95 {percentile(gaps, 0.95):.1f} ms, max {max(gaps):.1f} ms,"
              f" {sum(1 for g in gaps if g > 50)} gaps over 50 ms")
    presses = watch.get("presses") or []
    if with_keys:
        print(f"key to the next drawing of its result, during the scan ({rounds} rounds of keys):")
        print("\n".join(summary(presses, "scan")) or "    none")
        print("  after the scan:")
        print("\n".join(summary(presses, "after")) or "    none")
        if watch.get("missed"):
            print(f"  keys whose result never showed: {len(watch['missed'])} ({', '.join(sorted(set(watch['missed'])))})")
    print(f"   (load at the end {end_load})")
    return {"rate": rate, "presses": presses, "keys": with_keys}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0], epilog=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("make_shoot")
    parser.add_argument("--photos", type=int, default=2000)
    parser.add_argument("--megapixels", type=float, default=24)
    parser.add_argument("--shoot", help="the shoot folder: reused when it holds photos, else written there")
    parser.add_argument("--real", type=int, metavar="N", help="a shoot of N copies of the real camera files")
    parser.add_argument("--rounds", type=int, default=1000, help="at most this many rounds of keys in the scan")
    parser.add_argument("--repeat", type=int, default=1, help="runs of each kind (1)")
    parser.add_argument("--quiet-runs", type=int, default=1, help="runs without keys before each keyed one (1)")
    parser.add_argument("--nice-scan", type=int, default=None, metavar="N",
                        help="an experiment: every thread of the application but its main one at nice N")
    parser.add_argument("--idle-scan", action="store_true",
                        help="an experiment: the scan's threads and decoder helpers under SCHED_IDLE")
    options = parser.parse_args()
    # Stopped from outside, the bench still ends the display, the driver and the application.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    scratch = None
    shoot = options.shoot
    if shoot is None:
        scratch = tempfile.mkdtemp(prefix="shoot-timing-")
        shoot = os.path.join(scratch, "shoot")
    if not os.path.isdir(shoot) or photo_count(shoot) == 0:
        began = time.time()
        if options.real:
            real_shoot(shoot, options.real)
            print(f"copied {options.real} real camera files in {time.time() - began:.1f} s")
        else:
            subprocess.run([options.make_shoot, shoot, "--count", str(options.photos), "--megapixels",
                            str(options.megapixels)], check=True, stdout=subprocess.DEVNULL)
            print(f"wrote {options.photos} photos of {options.megapixels} MP in {time.time() - began:.1f} s")
    photos = photo_count(shoot)
    print(f"shoot: {shoot} ({photos} photos); processors for this process: {len(os.sched_getaffinity(0))}")

    runs = []
    for _ in range(options.repeat):
        for _ in range(options.quiet_runs):
            runs.append(run_once(options, shoot, photos, False))
        runs.append(run_once(options, shoot, photos, True))

    quiet = [r["rate"] for r in runs if not r["keys"] and r["rate"]]
    keyed = [r["rate"] for r in runs if r["keys"] and r["rate"]]
    presses = [p for r in runs for p in r["presses"]]
    print(f"== all runs (load now {load()})")
    if quiet or keyed:
        print(f"scan rate without keys {', '.join(f'{r:.1f}' for r in quiet) or '-'} photos/s;"
              f" with keys {', '.join(f'{r:.1f}' for r in keyed) or '-'} photos/s")
    if presses:
        print("key to the next drawing of its result, during the scan:")
        print("\n".join(summary(presses, "scan")) or "    none")
        print("  after the scan:")
        print("\n".join(summary(presses, "after")) or "    none")
    if scratch:
        subprocess.run(["rm", "-rf", scratch], check=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
