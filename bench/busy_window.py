#!/usr/bin/env python3
"""One long file action in the real window: how long the call takes, and whether the window went on
drawing and answering meanwhile.

Makes a shoot of a few photographs and COUNT small files in its folder `bulk` (not photographs, so
the scan passes them over), opens it in the application under a virtual display, waits for the
scan, then sends one call (move_to_rejected by default, or recycle) with the COUNT paths through the
page's bridge. Until the answer arrives it keeps the page drawing (requestAnimationFrame), records
the longest gap between two frames, and every 0.2 s times a round trip of WebDriver (which the
window's main thread serves) and a `counts` call, which waits behind the long one on the serial
queue. Prints the call's time, its answer's counts, the frames drawn, the longest frame gap and the
slowest WebDriver round trip.

    python3 bench/busy_window.py build/release/src/marlowen
    python3 bench/busy_window.py build/release/src/marlowen --count 10000 --command recycle

A figure, not a test: it passes or fails nothing.
"""
import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "shell"))

import grid_photos  # noqa: E402
import window_testing  # noqa: E402

SCAN_DONE = "return window.__tap.events.some((e) => e.event === 'scan-progress' && e.payload.phase === 'done');"

# Sends the long call and keeps counting animation frames until its answer is in.
START = """
const [cmd, paths] = arguments;
const id = 900001;
window.__busy = {frames: 0, maxGap: 0, sent: Date.now(), answered: null, reply: null};
let last = performance.now();
requestAnimationFrame(function tick(now) {
  const busy = window.__busy;
  busy.frames++;
  busy.maxGap = Math.max(busy.maxGap, now - last);
  last = now;
  const r = window.__tap.replies[id];
  if (r && busy.answered === null) {
    busy.answered = r.at;
    const v = r.m.value || {};
    busy.reply = {ok: !!r.m.ok, error: r.m.error || null, moved: v.moved, recycled: v.recycled,
                  failed: (v.failed || []).length, firstFailure: (v.failed || [])[0] || null};
    return;
  }
  requestAnimationFrame(tick);
});
window.webkit.messageHandlers.marlowen.postMessage(JSON.stringify({id, cmd, args: {paths}}));
return true;
"""

STATE = "const b = window.__busy; return {frames: b.frames, maxGap: b.maxGap, ms: Date.now() - b.sent, " \
        "answered: b.answered === null ? null : b.answered - b.sent, reply: b.reply};"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--count", type=int, default=100000)
    parser.add_argument("--command", choices=("move_to_rejected", "recycle"), default="move_to_rejected")
    parser.add_argument("--limit", type=float, default=1800, help="seconds to wait for the answer")
    args = parser.parse_args()

    with window_testing.Window(args.binary) as window:
        shoot = os.path.join(window.home, "shoot")
        grid_photos.write_shoot(shoot, 20, width=96, height=64)
        bulk = os.path.join(shoot, "bulk")
        os.makedirs(bulk)
        paths = []
        for index in range(args.count):
            path = os.path.join(bulk, f"f{index:06}.dat")
            with open(path, "wb") as out:
                out.write(b"bulk %d\n" % index)
            paths.append(path)
        session = window.session([shoot])
        session.wait_for("return !!window.__marlowenReceive;", 60)
        session.run(window_testing.TAP)
        if not session.wait_for(SCAN_DONE, 300):
            print("the scan did not finish")
            return 1

        started = time.time()
        session.run(START, args.command, paths)
        sent_s = time.time() - started
        slowest_probe = 0.0
        slowest_counts = 0.0
        probes = 0
        state = None
        while time.time() - started < args.limit:
            before = time.time()
            state = session.run(STATE)
            slowest_probe = max(slowest_probe, time.time() - before)
            probes += 1
            if state["answered"] is not None:
                break
            time.sleep(0.2)
        # A decision call queued behind the long one answers after it, in call order.
        counts = session.run_async(window_testing.TAP_CALL, "counts", {})
        slowest_counts = counts["ms"] if counts else None
        load = os.getloadavg()
        print(f"{args.command} of {args.count} paths in the real window (load {load[0]:.1f} {load[1]:.1f} {load[2]:.1f})")
        print(f"  sending the call (page to bridge)  {sent_s:9.2f} s")
        if state is None or state["answered"] is None:
            print(f"  no answer within {args.limit:.0f} s")
        else:
            print(f"  answer after                      {state['answered'] / 1000:9.2f} s  {state['reply']}")
        if state is not None:
            seconds = max(state["ms"], 1) / 1000
            print(f"  animation frames meanwhile        {state['frames']:9d}  ({state['frames'] / seconds:.1f} per s)")
            print(f"  longest gap between frames        {state['maxGap']:9.0f} ms")
        print(f"  WebDriver round trips meanwhile   {probes:9d}, slowest {slowest_probe * 1000:.0f} ms")
        print(f"  counts right after                {slowest_counts} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
