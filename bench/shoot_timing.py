#!/usr/bin/env python3
"""How the real window keeps up with a big shoot: run by hand, prints figures (not a test).

    bench/shoot_timing.py build/release/src/marlowen build/release/bench/make_shoot [--photos 2000]
                          [--megapixels 24] [--shoot DIR | --real 200] [--repeat 1] [--quiet-runs 1]
                          [--after-rounds 2] [--first-thumb N]

Writes N generated photos with make_shoot (or reuses --shoot DIR when it already holds photos, or
with --real N fills a temporary shoot with N copies of the real camera files of
../shared/fixtures/real beside the checkout, their mix of JPEG, HEIF and RAW kept), starts the application on them
under a virtual display with a private HOME (so a cold cache each time), and measures, per run:
  - the first thumbnail on screen (an <img> of a grid tile loaded and drawn), from the launch of
    the application and from the moment its page began to load (the window is there then);
  - the last frame, the end of the scan and the scan's rate in photos per second;
  - key presses while the scan runs and after it (--after-rounds): the Right arrow and the decisions
    (P or X) in the grid, the Left arrow and the decisions in the loupe, E into the loupe and G back,
    each timed inside the page from the key event's time stamp to the first animation frame after
    its result is in the page's tree (the cursor on another frame, the verdict by hand on the
    decided tile, the loupe on another frame, the loupe on screen with the cursor's frame, the grid
    on screen): p50, p95, max per kind, and of the key event's wait before the page's handler ran;
  - the gaps between the page's drawings while the scan runs;
  - what the page's thread did meanwhile: each delivery of the shell's messages and each timer
    callback with the microtasks it queued (the store's merge, then React's update of the views),
    "flush" being the store's batch timer (a timer of 80 ms), "timer" any other; the pictures
    loaded; each command's round trip; per slow key, what of that ran between its event and its
    drawing; per kind of key, its wait, its handler to its result in the tree and that to the
    drawing, a decision's part split at the back end's answer;
  - the processor time of every thread of the processes on the bench's processors while the scan
    ran (the decoder helpers, which end, under "ended children" of the process that started them);
  - the page's start: its navigation marks, the first calls it sent, the first placeholder's arrival.
A quiet run (no keys) comes first, --quiet-runs of them, then a run with keys; --repeat repeats the
whole. The scan's rate of the quiet runs beside that of the keyed runs is what the keys cost it.
The machine's load (/proc/loadavg) is printed at the start and the end of each run.
With --first-thumb N the bench makes N short runs that end at the first thumbnail on screen and
prints, per run, when the window was mapped, the page's start, the first picture's load and drawing.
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
             presses: [], missed: [], pending: null, gaps: [], last: null, tasks: [], loads: [],
             longtask: typeof PerformanceObserver !== 'undefined' &&
                       (PerformanceObserver.supportedEntryTypes || []).includes('longtask')};
  window.__keys = k;
  // What the page's thread does: each delivery of the shell's messages and each timer callback,
  // from its start to the end of the microtasks it queued (the store's subscribers render React's
  // updates of an outside store there), with what it carried.
  const task = (kind, began, detail) => {
    const sync = performance.now() - began;
    queueMicrotask(() => {
      const ms = performance.now() - began;
      if (ms >= 1 || kind !== 'timer') k.tasks.push({kind, at: began, ms, sync, phase: k.phase, ...detail});
    });
  };
  const delivery = Object.getOwnPropertyDescriptor(window, '__marlowenReceive');
  if (delivery && delivery.get) {
    const timed = (messages) => {
      const began = performance.now();
      let frames = 0, progress = 0, replies = 0;
      for (const m of messages) {
        const call = m.kind === 'reply' && k.sent.get(m.id);
        if (call) { k.sent.delete(m.id); k.calls.push({cmd: call.cmd, sent: call.at, ms: began - call.at, phase: k.phase}); }
        if (m.kind === 'reply') replies += 1;
        else if (m.event === 'scan-frame') frames += 1;
        else if (m.event === 'scan-progress') progress += 1;
      }
      try { delivery.get.call(window)(messages); } finally { task('receive', began, {frames, progress, replies}); }
    };
    Object.defineProperty(window, '__marlowenReceive', {configurable: true, get: () => timed,
                                                        set: (f) => delivery.set.call(window, f)});
  }
  // Each call's round trip to the back end, by command.
  k.calls = []; k.sent = new Map();
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.marlowen;
  if (channel) {
    const post = channel.postMessage.bind(channel);
    channel.postMessage = (text) => {
      try { const m = JSON.parse(text); k.sent.set(m.id, {cmd: m.cmd, at: performance.now()}); } catch (e) { /* not ours */ }
      return post(text);
    };
  }
  const plainTimeout = window.setTimeout;
  window.setTimeout = function (fn, ms, ...rest) {
    if (typeof fn !== 'function') return plainTimeout.call(window, fn, ms, ...rest);
    return plainTimeout.call(window, () => {
      const began = performance.now();
      try { fn(...rest); } finally { task(ms === 80 ? 'flush' : 'timer', began, {}); }
    }, ms);
  };
  document.addEventListener('load', (e) => {
    if (e.target instanceof HTMLImageElement) k.loads.push({at: performance.now(), phase: k.phase});
  }, true);
  if (k.longtask) {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) k.tasks.push({kind: 'longtask', at: e.startTime, ms: e.duration, phase: k.phase});
    }).observe({entryTypes: ['longtask']});
  }
  const q = (s) => document.querySelector(s);
  // The loupe on screen (a loupe kept in the page while the grid shows is not).
  const inLoupe = () => { const e = q('[data-testid=loupe]'); return !!e && e.offsetParent !== null; };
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
    if (e.key.toLowerCase() === 'e' && view === 'grid') {
      // The loupe on screen with the frame under the grid's cursor: its thumbnail, or its preview.
      kind = 'open';
      const img = cursorTile() && cursorTile().querySelector('img');
      const thumb = img ? img.getAttribute('src') : null;
      check = () => {
        if (!inLoupe()) return false;
        const shown = q('[data-testid=loupe-image]');
        return shown ? shown.dataset.kind === 'preview' || shown.getAttribute('src') === thumb : thumb === null;
      };
    } else if (e.key.toLowerCase() === 'g' && view === 'loupe') {
      kind = 'back';
      check = () => !inLoupe() && !!cursorTile() && !q('[data-testid=grid-column][data-hidden]');
    } else if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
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
    const name = kind === 'open' ? 'open loupe (E)' : kind === 'back' ? 'back to grid (G)' : `${view} ${kind}`;
    k.pending = {name, phase: k.phase, at, waited: handled - at, check, committed: null};
  }, true);
  new MutationObserver(() => {
    if (k.pending && k.pending.committed === null && k.pending.check()) k.pending.committed = performance.now();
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
    if (p && (p.committed !== null || p.check())) {
      const committed = p.committed ?? now;
      k.presses.push({name: p.name, phase: p.phase, ms: performance.now() - p.at, waited: p.waited,
                      at: p.at, handled: p.at + p.waited, committed, painted: performance.now()});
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
# has sent). E and G, which switch views, are timed on their own: to the loupe on screen with the
# cursor's frame, and to the grid on screen; "all" sums the keys within a view.
ROUND = ["grid arrow", "decide", "grid arrow", "decide", "e", wt.LEFT, "decide", wt.LEFT, "decide", "g"]
KEYS_IN_A_VIEW = ("grid arrow", "grid decision", "loupe arrow", "loupe decision")
KINDS = KEYS_IN_A_VIEW + ("open loupe (E)", "back to grid (G)")


def thread_times():
    """The processor time (ms) of every thread of the processes held to this bench's processors, by
    (process name, thread name and its scheduling, tid); a process's children that have ended (the
    decoder helpers) count under its own name as "ended children"."""
    mine = os.sched_getaffinity(0)
    ticks = 1000 / os.sysconf("SC_CLK_TCK")
    times = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.sched_getaffinity(int(entry)) != mine:
                continue
            with open(f"/proc/{entry}/comm") as source:
                process = source.read().strip()
            with open(f"/proc/{entry}/stat") as source:
                stat = source.read()
            fields = stat[stat.rindex(")") + 2:].split()
            times[(process, "ended children", -int(entry))] = (int(fields[13]) + int(fields[14])) * ticks
            for task in os.listdir(f"/proc/{entry}/task"):
                with open(f"/proc/{entry}/task/{task}/stat") as source:
                    stat = source.read()
                name = stat[stat.index("(") + 1:stat.rindex(")")]
                fields = stat[stat.rindex(")") + 2:].split()
                scheduling = "idle" if fields[38] == "5" else f"nice {fields[16]}"
                times[(process, f"{name} ({scheduling})", int(task))] = (int(fields[11]) + int(fields[12])) * ticks
        except (OSError, ValueError):
            continue
    return times


def busiest(before, after, seconds, count=12):
    """The threads that took the most processor time between two `thread_times`, grouped by name."""
    spent = {}
    for key, ms in after.items():
        process, name, _ = key
        spent[(process, name)] = spent.get((process, name), 0) + ms - before.get(key, 0)
    total = sum(spent.values())
    lines = [f"processor time while the scan ran ({seconds:.0f} s, {total / 1000:.0f} s of processor time):"]
    for (process, name), ms in sorted(spent.items(), key=lambda item: -item[1])[:count]:
        lines.append(f"    {process[:16]:16} {name[:26]:26} {ms / 1000:7.1f} s  {100 * ms / total:5.1f} %")
    return lines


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
    for name in (*KINDS, None):
        group = [p for p in chosen if p["name"] == name or name is None and p["name"] in KEYS_IN_A_VIEW]
        if not group:
            continue
        ms = [p["ms"] for p in group]
        waited = [p["waited"] for p in group]
        lines.append(f"    {name or 'all':16} {len(ms):3} presses: p50 {percentile(ms, 0.5):6.1f}  p95 "
                     f"{percentile(ms, 0.95):6.1f}  max {max(ms):6.1f} ms   (event to handler p95 "
                     f"{percentile(waited, 0.95):5.1f} ms)")
    return lines


def spread(values):
    return (f"p50 {percentile(values, 0.5):6.1f}  p95 {percentile(values, 0.95):6.1f}  max {max(values):6.1f} ms"
            if values else "none")


def roads(presses, calls):
    """Per kind of key, where its time went (p50 / p95): the wait for the handler, the handler to
    its result in the tree, that to the next drawing; for a decision, the handler's part split at the
    back end's answer (its set_verdict sent by the handler, where the page's tap saw the answer)."""
    lines = ["  per kind, ms p50 / p95: wait | handler to the tree | to the drawing"
             " [decisions: to the back end's answer | answer to the tree]"]
    verdicts = sorted((c["sent"], c["sent"] + c["ms"]) for c in calls if c["cmd"] == "set_verdict")
    pair = lambda values: f"{percentile(values, 0.5):4.0f} / {percentile(values, 0.95):4.0f}" if values else "   -"
    for name in KINDS:
        group = [p for p in presses if p["name"] == name]
        if not group:
            continue
        line = (f"    {name:16} {pair([p['handled'] - p['at'] for p in group])} | "
                f"{pair([p['committed'] - p['handled'] for p in group])} | {pair([p['painted'] - p['committed'] for p in group])}")
        if name.endswith("decision"):
            answer, rest = [], []
            for p in group:
                sent = next(((at, back) for at, back in verdicts if p["handled"] - 1 <= at <= p["committed"]), None)
                if sent:
                    answer.append(sent[1] - p["handled"])
                    rest.append(p["committed"] - sent[1])
            line += f"   [{pair(answer)} | {pair(rest)}, {len(answer)} of {len(group)} answers seen]"
        lines.append(line)
    return lines


def page_thread(watch):
    """What the page's thread did while the scan ran: the shell's deliveries and the timers, each
    with the microtasks it queued (React's updates of the store), the pictures loaded, and, per key,
    where its time went and what else ran meanwhile."""
    tasks = [t for t in watch.get("tasks") or [] if t["phase"] == "scan"]
    lines = [f"the page's thread during the scan (long task entries {'seen' if watch.get('longtask') else 'not offered'}):"]
    for kind in ("receive", "flush", "timer", "longtask"):
        group = [t for t in tasks if t["kind"] == kind]
        if not group:
            continue
        ms = [t["ms"] for t in group]
        extra = ""
        if kind == "receive":
            frames = [t["frames"] for t in group if t["frames"]]
            extra = (f"; {sum(frames)} frames in {len(frames)} deliveries (at most {max(frames)} in one),"
                     f" {sum(t['progress'] for t in group)} progress events") if frames else ""
        lines.append(f"    {kind:8} {len(ms):5} times, {spread(ms)}, {sum(ms):7.0f} ms in all{extra}")
        if kind in ("receive", "flush"):
            lines.append(f"    {'':8}  of which before the microtasks (the store's merge and the selectors):"
                         f" {spread([t['sync'] for t in group])}")
    calls = {}
    for call in watch.get("calls") or []:
        if call["phase"] == "scan":
            calls.setdefault(call["cmd"], []).append(call["ms"])
    for cmd, ms in sorted(calls.items(), key=lambda item: -len(item[1])):
        lines.append(f"    call {cmd[:22]:22} {len(ms):4} times, round trip {spread(ms)}")
    loads = [entry for entry in watch.get("loads") or [] if entry["phase"] == "scan"]
    lines.append(f"    pictures loaded during the scan: {len(loads)}")
    presses = [p for p in watch.get("presses") or [] if p["phase"] == "scan" and "handled" in p]
    if presses:
        lines.append("  a key's time, during the scan: event to handler " + spread([p["handled"] - p["at"] for p in presses]))
        lines.append("                                 handler to its result in the tree "
                     + spread([p["committed"] - p["handled"] for p in presses]))
        lines.append("                                 result to the next drawing " + spread([p["painted"] - p["committed"] for p in presses]))
        lines.extend(roads(presses, watch.get("calls") or []))
        slow = [p for p in presses if p["ms"] > 100]
        if slow:
            lines.append(f"  what ran between the event and the drawing of the {len(slow)} keys over 100 ms"
                         " (ms in all, per kind):")
            for p in slow:
                inside = {}
                for t in tasks:
                    if t["at"] < p["painted"] and t["at"] + t["ms"] > p["at"] - 1:
                        inside[t["kind"]] = inside.get(t["kind"], 0) + t["ms"]
                parts = ", ".join(f"{kind} {ms:.0f}" for kind, ms in sorted(inside.items()))
                lines.append(f"    {p['name']:15} {p['ms']:6.0f} ms (wait {p['handled'] - p['at']:5.0f}, to the tree"
                             f" {p['committed'] - p['handled']:5.0f}, to the drawing {p['painted'] - p['committed']:5.0f}):"
                             f" {parts or 'nothing timed'}")
    return lines


# The page's start and the first tile picture: what the page's own clocks kept (milliseconds after
# the page began), for a run that ends at the first thumbnail.
FIRST = """
const image = (e) => e.initiatorType === 'img' || e.name.startsWith('asset:');
return {origin: performance.timeOrigin, firstThumb: window.__keys.firstThumb, installed: window.__keys.installed,
        navigation: performance.getEntriesByType('navigation').map((e) => e.toJSON())[0] || null,
        paints: performance.getEntriesByType('paint').map((e) => [e.name, e.startTime]),
        pictures: performance.getEntriesByType('resource').filter(image).map((e) => [e.startTime, e.responseEnd]),
        calls: window.__keys.calls};
"""


def watch_maps(env, mapped):
    """Appends to MAPPED the time (Unix ms) of each window mapped on the display of ENV."""
    watcher = subprocess.Popen(["xev", "-root", "-event", "substructure"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    def read():
        for line in watcher.stdout:
            if line.startswith("MapNotify"):
                mapped.append(time.time() * 1000)
    threading.Thread(target=read, daemon=True).start()
    return watcher


def first_thumb_once(options, shoot):
    """One start of the application, up to its first thumbnail on screen; answers its figures."""
    with wt.Window(os.path.abspath(options.binary)) as window:
        mapped = []
        watcher = watch_maps(window.env, mapped)
        time.sleep(0.2)
        started = time.time() * 1000
        session = window.session([shoot])
        session.wait_for("return document.readyState !== 'loading';", 60)
        session.run(WATCH)
        session.wait_for("return window.__keys.firstThumb !== null;", 120)
        page = session.run(FIRST)
        session.close()
        watcher.terminate()
    origin = page["origin"]
    shown = mapped[0] if mapped else None
    navigation = page.get("navigation") or {}
    pictures = sorted(end for _, end in page.get("pictures") or [] if end)
    # A picture drawn before the watch began is timed by its load (the drawing follows within a frame).
    late = page["firstThumb"] <= page["installed"] + 20
    drawn = origin + pictures[0] if late and pictures else page["firstThumb"]
    marks = [(name, navigation.get(name)) for name in ("responseEnd", "domContentLoadedEventEnd", "loadEventEnd")]
    marks += [tuple(p) for p in page.get("paints") or []]
    calls = sorted(page.get("calls") or [], key=lambda call: call["sent"])[:3]
    print(f"  launch -> window mapped {shown - started if shown else float('nan'):6.0f}, page began"
          f" {origin - started:6.0f}, first thumbnail {drawn - started:6.0f} ms"
          f" (from the window {drawn - shown if shown else float('nan'):5.0f}, from the page {drawn - origin:5.0f};"
          f" first picture loaded {pictures[0] if pictures else float('nan'):5.0f}{', watch late' if late else ''})"
          f"  load {load()}")
    print("      page: " + ", ".join(f"{name} {at:.0f}" for name, at in marks if at)
          + "".join(f", {c['cmd']} {c['sent']:.0f}-{c['sent'] + c['ms']:.0f}" for c in calls))
    return drawn - started, (drawn - shown) if shown else None, drawn - origin


def run_once(options, shoot, photos, with_keys):
    print(f"-- run {'with keys' if with_keys else 'without keys'} (load {load()})")
    with wt.Window(os.path.abspath(options.binary)) as window:
        started = time.time() * 1000
        session = window.session([shoot])
        session.wait_for("return document.readyState === 'complete';")
        session.run(wt.TAP)
        session.run(WATCH)
        cpu_before, cpu_began = thread_times(), time.time()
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
        cpu_lines = busiest(cpu_before, thread_times(), time.time() - cpu_began)
        events = session.run("return window.__tap.events.filter((e) => e.event === 'scan-frame' || "
                             "e.event === 'scan-progress' && e.payload.phase === 'done')"
                             ".map((e) => ({event: e.event, at: e.at, analyzing: !!(e.payload && e.payload.analyzing), "
                             "phase: e.payload && e.payload.phase}));")
        if with_keys:
            # The same keys with the scan over, to tell the page's own cost from the scan's.
            session.run("window.__keys.phase = 'after';")
            session.keys("g")
            for _ in range(options.after_rounds):
                press_round(session, lambda: False)
            time.sleep(0.5)
        watch = session.run("const k = window.__keys; return {firstThumb: k.firstThumb, origin: k.origin,"
                            " installed: k.installed, presses: k.presses, missed: k.missed, gaps: k.gaps,"
                            " tasks: k.tasks, loads: k.loads, longtask: k.longtask, calls: k.calls,"
                            " navigation: performance.getEntriesByType('navigation').map((e) => e.toJSON())[0] || null,"
                            " paints: performance.getEntriesByType('paint').map((e) => [e.name, e.startTime])};")
        session.close()

    complete = [e["at"] for e in events if e["event"] == "scan-frame" and not e.get("analyzing")]
    placeholders = [e["at"] for e in events if e["event"] == "scan-frame" and e.get("analyzing")]
    done_at = next((e["at"] for e in events if e.get("phase") == "done"), None)
    print(f"frames received: {len(complete)} complete of {photos} photos")
    origin = watch["origin"]
    if placeholders:
        print(f"  first placeholder (thumbnail written) {placeholders[0] - started:8.0f} ms after launch")
    navigation = watch.get("navigation") or {}
    marks = [(name, navigation.get(name)) for name in ("responseEnd", "domInteractive", "domContentLoadedEventEnd",
                                                       "loadEventEnd")] + [tuple(p) for p in watch.get("paints") or []]
    print("  the page's start (ms after it began): " + ", ".join(f"{name} {at:.0f}" for name, at in marks if at))
    first_calls = sorted(watch.get("calls") or [], key=lambda call: call["sent"])[:4]
    if first_calls:
        print("  the first calls (sent, answered, ms after the page began): "
              + ", ".join(f"{c['cmd']} {c['sent']:.0f}-{c['sent'] + c['ms']:.0f}" for c in first_calls))
    if placeholders:
        print(f"  first placeholder arrived                                      {placeholders[0] - origin:6.0f} ms after the page began")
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
    print("\n".join(page_thread(watch)))
    print("\n".join(cpu_lines))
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
    parser.add_argument("--after-rounds", type=int, default=2, help="rounds of keys after the scan (2)")
    parser.add_argument("--repeat", type=int, default=1, help="runs of each kind (1)")
    parser.add_argument("--quiet-runs", type=int, default=1, help="runs without keys before each keyed one (1)")
    parser.add_argument("--nice-scan", type=int, default=None, metavar="N",
                        help="an experiment: every thread of the application but its main one at nice N")
    parser.add_argument("--idle-scan", action="store_true",
                        help="an experiment: the scan's threads and decoder helpers under SCHED_IDLE")
    parser.add_argument("--first-thumb", type=int, default=0, metavar="N",
                        help="N short runs, each ending at the first thumbnail on screen")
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

    if options.first_thumb:
        figures = [first_thumb_once(options, shoot) for _ in range(options.first_thumb)]
        for index, name in enumerate(("the launch", "the window mapped", "the page began")):
            values = sorted(f[index] for f in figures if f[index] is not None)
            if values:
                print(f"first thumbnail from {name}: median {percentile(values, 0.5):.0f},"
                      f" range {values[0]:.0f}-{values[-1]:.0f} ms")
        print(f"(load now {load()})")
        if scratch:
            subprocess.run(["rm", "-rf", scratch], check=False)
        return 0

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
