#!/usr/bin/env python3
"""A whole shoot culled in the real window, with a crash in the middle.

On a shoot written by make_shoot (bursts, an exposure bracket, a PNG, a HEIC, a JPEG named .NEF, a
corrupt photo, a video, a subfolder) plus a plain burst folder big enough that a group move takes a
while, with a private HOME, XDG_DATA_HOME, XDG_CACHE_HOME and trash:
  1. start on the folder: the scan runs to its end, every photo arrives, the corrupt one is
     skipped (and journalled so), the video counted, the bracket grouped as a protected series;
  2. cull by keys: verdicts, stars, labels, a series kept whole and one with the rest to Maybe, a
     survey of two frames, a group action undone (and redone);
  3. SIGKILL in the middle of a group move into _Rejected, restart: the interrupted moves are
     settled and reported, every decision made before the kill is back, no photo is lost or
     doubled (the tree and the content hashes);
  4. finish: keepers copied into _Selected, sidecars read back with exiv2, rejects moved into
     _Rejected, one sent to the trash that `gio trash --list` finds and `gio trash --restore`
     brings back;
  5. restart once more: theme, language and every decision are still there, and the warm open
     writes no cache file but those of the photo back from the trash (read afresh once).

The checks of what happened read the files, the session journal and the back end's answers; the
actions go through the page's keys and controls. Where a control the step needs is not on the page,
the step fails and does what it must through the back end's commands instead, so that the later
steps still have their state and their checks.

Usage: shoot_window_test.py PATH/TO/marlowen PATH/TO/make_shoot [--many N]
With MARLOWEN_E2E_SHOTS set to a folder, pictures of the screen are saved there.
"""
import argparse
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import window_testing as wt
from window_testing import PICTURE_SECONDS, WAIT_SECONDS, check, wait_settled, wait_until

# Where the views put what this test looks for. Each entry lists the selectors tried in turn.
SEL = {
    "topbar": ["[data-testid=topbar]"],
    "grid": ["[data-testid=grid]"],
    "tile": ["[data-testid=frame-tile]"],
    "stack_tile": ["[data-testid=stack-tile]"],
    "protected_mark": ["[data-testid=stack-tile] [data-testid=protected]"],
    "scan_strip": ["[data-testid=scan-strip]"],
    "status_bar": ["[data-testid=status-bar]"],
    "status_total": ["[data-testid=status-total]"],
    "status_videos": ["[data-testid=status-videos]"],
    "status_selected": ["[data-testid=status-selected]"],
    "current_name": ["[data-testid=status-current] > span[title]"],
    "sort": ["select[data-testid=sort-select]"],
    "count_keep": ["[data-testid=count-keep]"],
    "series_bar": ["[data-testid=series-bar]"],
    "series_keep_all": ["[data-testid=series-keep-all]"],
    "series_rest_maybe": ["[data-testid=series-rest-maybe]",
                          "[data-testid=series-strip] > div:last-child:not([dir]) > button:first-child"],
    "survey": ["[data-testid=survey]"],
    "survey_cell": ["[data-testid=survey-panel]"],
    "selection_bar": ["[data-testid=selection-bar]"],
    "selection_move": ["[data-testid=selection-move]"],
    "selection_undo": ["[data-testid=selection-undo]"],
    "export": ["[data-testid=export-button]"],
    "summary": ["[data-testid=summary]"],
    "summary_copy": ["[data-testid=summary-copy]"],
    "summary_xmp": ["[data-testid=summary-xmp]"],
    "summary_reject": ["[data-testid=summary-reject]"],
    "summary_result": ["[data-testid=summary-result]"],
    "summary_progress": ["[data-testid=summary-progress]"],
    "recycle_button": ["[data-testid=trash-button]"],
    "recycle_send": ["[data-testid=recycle-send]"],
    "recycle_done": ["[data-testid=recycle-done]"],
    "recycle_close": ["[data-testid=recycle-cancel]"],
    "settings_button": ["[data-testid=settings-button]"],
    "settings_light": ["[data-testid=theme-light]"],
    "settings_language": ["select[data-testid=language-select]"],
    "settings_close": ["[data-testid=settings-close]"],
}

FIND = """
const [lists] = arguments;
for (const list of lists) { const e = document.querySelector(list); if (e) return list; }
return null;
"""

# The frames of the page, in the order the grid draws them: id, name, verdict, stars, label.
TILES = """
const [selectors] = arguments;
let tiles = [];
for (const s of selectors) { tiles = [...document.querySelectorAll(s)]; if (tiles.length) break; }
return tiles.map((t) => {
  const r = t.getBoundingClientRect();
  const stripe = t.querySelector('[data-verdict]');
  return {id: t.dataset.id ?? null,
          verdict: t.dataset.verdict ?? (stripe ? stripe.dataset.verdict : null),
          stars: (t.querySelector('[data-testid=stars]')?.textContent ?? '').length,
          top: r.top, left: r.left};
}).sort((a, b) => a.top - b.top || a.left - b.left);
"""

TEXT = """
const [selectors] = arguments;
for (const s of selectors) { const e = document.querySelector(s); if (e) return e.textContent; }
return null;
"""

SET_SELECT = """
const [selectors, value] = arguments;
for (const s of selectors) {
  const e = document.querySelector(s);
  if (!e) continue;
  const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
  setter.call(e, value);
  e.dispatchEvent(new Event('change', {bubbles: true}));
  return true;
}
return false;
"""

SCAN_DONE = "return window.__tap.events.some((e) => e.event === 'scan-progress' && e.payload.phase === 'done');"

PHOTO_SUFFIXES = (".jpg", ".jpeg", ".png", ".heic", ".nef")


def read_bytes(path):
    with open(path, "rb") as source:
        return source.read()


def digest(path):
    return hashlib.sha256(read_bytes(path)).hexdigest()


def tree(root):
    """Every file below ROOT: relative path ('/') to its content hash."""
    answer = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            answer[os.path.relpath(path, root).replace(os.sep, "/")] = digest(path)
    return answer


def cache_listing(cache):
    answer = {}
    for folder, _, files in os.walk(cache):
        for name in files:
            path = os.path.join(folder, name)
            info = os.stat(path)
            answer[path] = (info.st_size, info.st_mtime_ns)
    return answer


def frame_id(rel):
    """Linux names are case-sensitive: the frame id is the relative path in its exact case."""
    return rel


class Journal:
    """The shoot's session journal as the back end left it on disk."""

    def __init__(self, data_home):
        self.base = os.path.join(data_home, "Veltrane", "Marlowen", "sessions")

    def records(self):
        records = []
        if not os.path.isdir(self.base):
            return records
        for name in sorted(os.listdir(self.base)):
            path = os.path.join(self.base, name, "journal.jsonl")
            if not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8") as lines:
                for line in lines:
                    text = line.rstrip("\n").rsplit("\t", 1)[0]
                    try:
                        records.append(json.loads(text))
                    except json.JSONDecodeError:
                        break
        return records

    def decisions(self):
        """Frame id to (verdict, stars, label): the history up to its undo cursor, latest wins."""
        history, cursor = [], 0
        for record in self.records():
            event = record.get("ev", {})
            kind = event.get("type")
            if kind == "set":
                history = history[:cursor] + [event]
                cursor += 1
            elif kind == "undo" and cursor > 0:
                cursor -= 1
            elif kind == "redo" and cursor < len(history):
                cursor += 1
        answer = {}
        for event in history[:cursor]:
            to = event.get("to", {})
            answer[frame_id(event["key"]["rel"])] = (to.get("verdict"), to.get("stars", 0), to.get("label"))
        return answer

    def of_type(self, kind):
        return [r["ev"] for r in self.records() if r.get("ev", {}).get("type") == kind]


class Shoot:
    """One run of the application on the shoot, driven by keys where the page allows."""

    def __init__(self, window, folder, args=None):
        self.window = window
        self.folder = folder
        self.session = window.session([folder] if args is None else args)
        # The tap goes in as soon as the application's page is there, before its script has asked
        # for the folder: the scan's first events come while the page is still loading.
        self.session.wait_for("if (location.protocol !== 'app:') return false;\n" + wt.TAP + "\nreturn true;",
                              what="the application's page, to tap its messages")
        self.session.wait_for("return document.readyState === 'complete';")

    def js(self, script, *args):
        """Runs SCRIPT in the page; None when the driver answers an error instead of a value."""
        value = self.session.run(script, *args)
        if isinstance(value, dict) and "error" in value and "stacktrace" in value:
            return None
        return value

    def find(self, key, wait=False):
        """The selector that finds KEY's element on the page, waiting for it when WAIT."""
        if not wait:
            return self.js(FIND, SEL[key])
        return wait_until(lambda: self.js(FIND, SEL[key]), WAIT_SECONDS, f"{key} on the page")

    def has(self, key, wait=False):
        return self.find(key, wait) is not None

    def gone(self, key):
        """Waits until KEY's element has left the page; answers whether it did."""
        return bool(wait_until(lambda: self.js(FIND, SEL[key]) is None, WAIT_SECONDS, f"{key} to leave the page"))

    def text(self, key):
        return self.js(TEXT, SEL[key])

    def number(self, key):
        text = self.text(key) or ""
        digits = "".join(c if c.isdigit() else " " for c in text).split()
        return int(digits[-1]) if digits else None

    def tiles(self):
        return self.js(TILES, SEL["tile"]) or []

    def settle(self):
        """Waits until every decision and file action the page has sent has reached the journal:
        `counts` runs on the same serial queue in the back end, after them."""
        self.call("counts")

    def call(self, cmd, args=None):
        """Sends one command through the page's bridge, as the page would: {ok, value, error}."""
        reply = self.session.call(cmd, args)
        if reply is None:
            raise RuntimeError(f"{cmd}: no reply")
        return reply

    def click(self, key):
        """A pointer click on the element through WebDriver (the element's centre)."""
        selector = self.find(key)
        if selector is None:
            return False
        found = self.session.driver.request("POST", f"/session/{self.session.id}/element",
                                            {"using": "css selector", "value": selector})
        element = next(iter(found.get("value", {}).values()), None) if found else None
        if element is None:
            return False
        self.session.driver.request("POST", f"/session/{self.session.id}/element/{element}/click", {})
        return True

    def click_tile(self, fid, modifier=None, selectors=None, double=False):
        """Clicks the tile of frame FID (or the stack tile keyed by it), with CTRL or SHIFT held,
        twice when DOUBLE."""
        box = self.js("""
const [selectors, id] = arguments;
for (const s of selectors) for (const t of document.querySelectorAll(s)) {
  const ids = [t.dataset.key ?? t.dataset.id];
  if (ids.includes(id)) {
    t.scrollIntoView({block: 'center'});
    const r = t.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
  }
}
return null;""", selectors or SEL["tile"], fid)
        if box is None:
            return False
        press = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        pointer = [{"type": "pointerMove", "x": box[0], "y": box[1], "origin": "viewport"},
                   {"type": "pause", "duration": 0}] + press * (2 if double else 1)
        actions = [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": pointer}]
        if modifier:
            held = [{"type": "keyDown", "value": modifier}] + [{"type": "pause", "duration": 0}] * (len(pointer) - 1) + \
                   [{"type": "keyUp", "value": modifier}]
            actions.insert(0, {"type": "key", "id": "kb", "actions": held})
        self.session.driver.request("POST", f"/session/{self.session.id}/actions", {"actions": actions})
        self.session.driver.request("DELETE", f"/session/{self.session.id}/actions")
        return True

    def keys(self, *keys):
        self.session.keys(*keys)
        time.sleep(0.05)

    def wait_scanned(self, total):
        """Waits until the scan strip has gone and the status bar counts TOTAL photos."""
        return bool(self.session.wait_scanned(total))

    def goto(self, rel):
        """Moves the cursor with the arrow keys until the status bar names REL's file."""
        name = os.path.basename(rel)
        for direction in (wt.RIGHT, wt.LEFT):
            last = None
            while True:
                current = (self.text("current_name") or "").strip()
                if current == name:
                    return True
                if current == last:
                    break
                last = current
                self.keys(direction)
        return False

    def scroll_grid(self, to_end):
        """Scrolls the grid's scrolling box to its start or its end, as the wheel would."""
        self.session.run("""
const [selectors, toEnd] = arguments;
let box = null;
for (const s of selectors) { box = document.querySelector(s); if (box) break; }
while (box && box.scrollHeight <= box.clientHeight) box = box.parentElement;
if (box) box.scrollTop = toEnd ? box.scrollHeight : 0;""", SEL["tile"], to_end)
        time.sleep(0.3)

    def close(self):
        try:
            self.session.close()
        except Exception:  # the application may be gone already
            pass


def wait(what, view):
    """A control the step needs is not on the page: the step goes on through the back end, and the
    test fails, since every view of a cull is in the window."""
    check(False, f"{what}: not on the page ({view}); done through the back end instead")


def application_pids(binary, home):
    """The application processes started under this test's HOME."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink(f"/proc/{entry}/exe")
            with open(f"/proc/{entry}/environ", "rb") as source:
                environ = source.read().split(b"\0")
        except OSError:
            continue
        if exe == os.path.realpath(binary) and f"HOME={home}".encode() in environ:
            pids.append(int(entry))
    return pids


class Run:
    def __init__(self, binary, make_shoot, many):
        self.binary = binary
        self.make_shoot = make_shoot
        self.many = many

    # ---- the shoot ----
    def write_shoot(self, home):
        self.shoot = os.path.join(home, "shoot")
        made = subprocess.run([self.make_shoot, self.shoot, "--small"], capture_output=True, text=True, check=True)
        self.manifest = json.loads(made.stdout)
        plain = subprocess.run([self.make_shoot, os.path.join(self.shoot, "many"), "--small", "--count", str(self.many)],
                               capture_output=True, text=True, check=True)
        self.many_manifest = json.loads(plain.stdout)
        # The JPEG named .NEF is refused by the RAW road and read as the JPEG it is: only the corrupt
        # photo is skipped.
        self.skipped = sorted(self.manifest["corrupt"])
        self.photos = [p["path"] for p in self.manifest["photos"] if p["path"] not in self.skipped] + \
                      ["many/" + p["path"] for p in self.many_manifest["photos"]]
        self.paths = {frame_id(rel): os.path.join(self.shoot, rel) for rel in self.photos}
        self.expected = {}  # frame id -> (verdict, stars, label) the test decided
        self.original = tree(self.shoot)

    def expect(self, rel, verdict=None, stars=None, label=None, *, clear_label=False):
        fid = frame_id(rel)
        old = self.expected.get(fid, (None, 0, None))
        self.expected[fid] = (verdict or old[0], old[1] if stars is None else stars,
                              None if clear_label else (old[2] if label is None else label))

    def check_decisions(self, journal, what):
        """Waits until the journal holds every decision the test made, and checks that it does."""
        def differing():
            decided = journal.decisions()
            return [(fid, decided.get(fid), want) for fid, want in self.expected.items()
                    if tuple(decided.get(fid, (None, 0, None))) != tuple(want)]
        wait_until(lambda: not differing(), what=f"{what}: the decisions in the journal")
        wrong = differing()
        check(not wrong, f"{what}: the journal holds every decision made ({len(self.expected)} frames)"
              + (f"; differ: {wrong[:4]}" if wrong else ""))

    def present(self):
        """The number of photos in their places (those moved into _Rejected are not scanned)."""
        return sum(1 for rel in self.photos if os.path.exists(self.paths[frame_id(rel)]))

    def check_tiles(self, app, what):
        """The tiles on screen show the verdicts and stars decided for their frames."""
        shown = [t for t in app.tiles() if t["id"] in self.expected and os.path.exists(self.paths[t["id"]])]
        wrong = [(t["id"], t["verdict"], t["stars"]) for t in shown
                 if (self.expected[t["id"]][0] and t["verdict"] != self.expected[t["id"]][0])
                 or t["stars"] != self.expected[t["id"]][1]]
        check(shown and not wrong, f"{what}: the tiles show the decisions ({len(shown)} decided frames on screen)"
              + (f"; differ: {wrong[:4]}" if wrong else ""))

    # ---- step 1 ----
    def step_open(self, window, journal):
        app = Shoot(window, self.shoot)
        # With its frame the page opens the folder it is started on; the placeholder page does not.
        ui = app.has("topbar", wait=True)
        total = len(self.photos)
        if ui:
            check(app.wait_scanned(total), f"the scan runs to its end and the status bar counts every photo ({total})")
            if app.has("status_videos"):
                check(app.number("status_videos") == len(self.manifest["videos"]),
                      "the status bar counts the video, not analysed")
            else:
                wait("the video count on screen", "a test id on the status bar's video count (status-videos)")
        else:
            wait("step 1 on screen", "the frame (no top bar on the page)")
            opened = app.call("open_folder", {"path": self.shoot})
            check(opened["ok"], f"open_folder answers the root ({opened.get('error')})")
            check(bool(app.session.wait_for(SCAN_DONE, PICTURE_SECONDS)), "the scan runs to \"done\"")
        # What the page received, when the tap was in place before the scan began.
        events = app.js("return window.__tap.events;") or []
        if any(e["event"] == "scan-progress" and e["payload"]["phase"] == "collecting" for e in events):
            self.check_events(app, events)
        else:
            wait("the scan's events", "a tap set before the page opened the folder (it opened it first)")
        if app.has("grid"):
            app.keys("s")
            self.check_stacks(app)
            window.screenshot("1-stacks")
            app.keys("s")
        else:
            wait("series as stacks on screen", "the grid")
        skipped_records = sorted(os.path.relpath(e.get("path", ""), self.shoot) for e in journal.of_type("skipped"))
        check(skipped_records == self.skipped, f"the journal records the skipped files ({skipped_records})")
        window.screenshot("1-opened")
        return app, ui

    def check_events(self, app, events):
        total = len(self.photos)
        frames = {e["payload"]["id"]: e["payload"] for e in events
                  if e["event"] == "scan-frame" and not e["payload"]["analyzing"]}
        missing = sorted(set(self.paths) - set(frames))
        check(not missing, f"every photo arrives as a complete frame ({len(frames)} of {total}); missing {missing[:5]}")
        skipped = {os.path.relpath(e["payload"]["path"], self.shoot): e["payload"]["error"] for e in events
                   if e["event"] == "scan-skipped"}
        check(sorted(skipped) == self.skipped, f"the corrupt photo is skipped, the JPEG named .NEF is not ({skipped})")
        videos = [e["payload"]["count"] for e in events if e["event"] == "scan-videos"]
        check(videos == [len(self.manifest["videos"])], f"the video is counted ({videos})")
        timed = [{"id": f["id"], "takenMs": f["takenMs"], "exposureBiasEv": f["exposureBiasEv"], "phash": f["phash"]}
                 for f in frames.values()]
        groups = app.call("group_series", {"frames": timed, "gapMs": 10000, "maxDist": 90})["value"] or []
        bracket = sorted(frame_id(p) for p in self.manifest["bracket"])
        check(any(sorted(g["ids"]) == bracket and g["protected"] for g in groups),
              "the exposure bracket is one protected series")
        bursts = [sorted(frame_id(p) for p in b) for b in self.manifest["bursts"]]
        check(all(any(sorted(g["ids"]) == b for g in groups) for b in bursts),
              f"every burst is one series ({[g['ids'] for g in groups if len(g['ids']) > 1][:6]})")

    def check_stacks(self, app):
        # The grouping follows the frames as they arrive: the last answer may come after the scan.
        bursts = {frame_id(b[0]): len(b) for b in self.manifest["bursts"] + [self.manifest["bracket"]]}
        seen = {}

        def complete():
            # Only the rows in view are on the page: walk the grid from its top, a screenful at a time.
            seen["stacks"] = app.session.run_async("""
const [tiles, grid, done] = arguments;
const scroller = document.querySelector(grid);
const found = {};
const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
(async () => {
  for (let top = 0; scroller; top += Math.max(1, scroller.clientHeight)) {
    scroller.scrollTop = top;
    await frame();
    for (const t of document.querySelectorAll(tiles)) {
      found[t.dataset.key] = Number(t.dataset.count);
      if (t.querySelector("[data-testid=protected]")) found.protected = t.dataset.key;
    }
    if (top + scroller.clientHeight >= scroller.scrollHeight) break;
  }
  if (scroller) scroller.scrollTop = 0;
  done(found);
})();""", SEL["stack_tile"][0], SEL["grid"][0])
            return seen["stacks"] and all(seen["stacks"].get(k) == n for k, n in bursts.items())
        wait_until(complete, what="every burst and the bracket as a stack")
        stacks = seen["stacks"]
        check(bool(stacks) and all(stacks.get(k) == n for k, n in bursts.items()),
              f"every burst and the bracket stand as one stack each ({stacks})")
        check(bool(stacks) and stacks.get("protected") == frame_id(self.manifest["bracket"][0]),
              "in stacks mode the exposure bracket is one stack marked protected")

    # ---- step 2 ----
    def step_cull(self, app, ui, journal):
        m = self.manifest
        b1, b2, b3 = m["bursts"][0], m["bursts"][1], m["bursts"][2]
        if not (ui and app.has("current_name", wait=True)):
            wait("step 2 by keys", "the frame's key map, the status bar and the grid")
            self.cull_by_bridge(app)
            self.check_decisions(journal, "step 2 (through the back end)")
            return
        app.session.run(SET_SELECT, SEL["sort"], "name")
        app.session.wait_for("return document.querySelector(arguments[0][0])?.value === 'name';",
                             what="the grid sorted by name", args=(SEL["sort"],))

        # Verdicts: P, X, U and the digits; a verdict moves the cursor on.
        check(app.goto(b1[0]), f"the arrows reach {b1[0]}")
        for key, verdict, rel in (("p", "keep", b1[0]), ("x", "reject", b1[1]), ("u", "maybe", b1[2]),
                                  ("3", "reject", b1[3])):
            app.keys(key)
            self.expect(rel, verdict)
        # Stars and labels: Shift and a digit.
        app.goto(b2[0])
        app.keys(wt.SHIFT, "5")
        self.expect(b2[0], stars=5)
        app.keys(wt.SHIFT, "6")
        self.expect(b2[0], label=1)
        app.keys(wt.SHIFT, "8")
        self.expect(b2[0], label=3)
        app.keys(wt.RIGHT)
        app.keys(wt.SHIFT, "3")
        self.expect(b2[1], stars=3)
        app.keys(wt.SHIFT, "9")
        self.expect(b2[1], label=4)
        app.keys(wt.SHIFT, "9")  # the same label again clears it
        self.expect(b2[1], clear_label=True)
        self.check_decisions(journal, "verdicts, stars and labels by keys")
        if app.has("grid"):
            self.check_tiles(app, "verdicts and stars by keys")

        # Series: stacks on, burst 3 kept whole from the series bar, burst 2's rest to Maybe.
        app.keys("s")
        if app.has("stack_tile", wait=True):
            self.open_stack(app, b3)
            if app.click("series_keep_all"):
                for rel in b3:
                    self.expect(rel, "keep")
            else:
                wait("Keep All", "the series bar")
            app.keys(wt.ESCAPE)
            self.open_stack(app, b2)
            app.goto(b2[0])
            app.keys("e")
            before = journal.decisions()
            if app.click("series_rest_maybe"):
                wait_until(lambda: journal.decisions() != before, what="the rest of the series to go to Maybe in the journal")
                app.settle()
                after = journal.decisions()
                changed = {fid for fid in set(after) | set(before) if after.get(fid) != before.get(fid)}
                burst = {frame_id(rel) for rel in b2}
                check(changed and changed < burst and all(after[fid][0] == "maybe" for fid in changed),
                      f"the rest of the series goes to Maybe, its candidates are left alone ({sorted(changed)})")
                for fid in changed:
                    self.expect(fid, "maybe")
            else:
                wait("the rest of a series to Maybe", "the loupe's series strip")
            app.keys("g")
            app.keys(wt.ESCAPE)
        else:
            wait("series by Keep All and rest to Maybe", "the grid's stacks and the series bar")
        app.keys("s")
        self.check_decisions(journal, "series settled")

        # A survey of two frames: a click and a Ctrl+click, then N; N closes it again.
        if app.click_tile(frame_id(b3[0])) and app.click_tile(frame_id(b3[1]), wt.CTRL):
            app.keys("n")
            opened = app.has("survey", wait=True)
            cells = wait_until(lambda: app.js("const n = document.querySelectorAll(arguments[0]).length; return n === 2 ? n : null;",
                                              ",".join(SEL["survey_cell"])), what="the survey's two panels") if opened else 0
            check(opened and cells == 2, f"N opens the survey of the two selected frames ({cells} cells)")
            app.window.screenshot("2-survey")
            app.keys("n")
            check(app.gone("survey"), "N closes the survey")
            app.keys(wt.ESCAPE)
        else:
            wait("the survey of two frames", "the grid's click selection and the survey view")

        # A group action and its undo: Ctrl+A, Shift+2 on everything, then the selection bar's Undo.
        before = journal.decisions()
        app.keys(wt.CTRL, "a")
        app.keys(wt.SHIFT, "2")
        wait_until(lambda: all(journal.decisions().get(fid, (None, 0))[1] == 2 for fid in self.paths),
                   what="Shift+2 on every frame in the journal")
        rated = journal.decisions()
        check(all(rated.get(fid, (None, 0))[1] == 2 for fid in self.paths), "Ctrl+A and Shift+2 give every frame 2 stars")
        if app.click("selection_undo"):
            wait_until(lambda: journal.decisions() == before, what="the group action undone in the journal")
            check(journal.decisions() == before, "the selection bar's Undo takes the group action back whole")
            # The page offers undo only; redo is the back end's command.
            n = len(self.paths)
            for _ in range(n):
                app.call("redo")
            check(journal.decisions() == rated, "redo puts the group action back")
            for _ in range(n):
                app.call("undo")
            check(journal.decisions() == before, "and undo takes it back again")
        else:
            wait("undo of a group action", "the selection bar")
            app.call("undo_many", {"n": len(self.paths)})
        app.keys(wt.ESCAPE)
        self.check_decisions(journal, "after the group action and its undo")
        window = app.window
        window.screenshot("2-culled")

    def open_stack(self, app, burst):
        """Opens the series of BURST with a double click on its stack tile (keyed by its first frame)."""
        app.click_tile(frame_id(burst[0]), selectors=SEL["stack_tile"], double=True)
        return app.has("series_bar", wait=True)

    def cull_by_bridge(self, app):
        m = self.manifest
        b1, b2, b3 = m["bursts"][0], m["bursts"][1], m["bursts"][2]
        for rel, verdict in ((b1[0], "keep"), (b1[1], "reject"), (b1[2], "maybe"), (b1[3], "reject")):
            app.call("set_verdict", {"path": self.paths[frame_id(rel)], "verdict": verdict})
            self.expect(rel, verdict)
        app.call("set_rating", {"path": self.paths[frame_id(b2[0])], "stars": 5, "label": 3})
        self.expect(b2[0], stars=5, label=3)
        app.call("set_rating", {"path": self.paths[frame_id(b2[1])], "stars": 3, "label": None})
        self.expect(b2[1], stars=3)
        app.call("set_verdicts", {"paths": [self.paths[frame_id(r)] for r in b3], "verdict": "keep"})
        for rel in b3:
            self.expect(rel, "keep")
        rest = [r for r in b2 if frame_id(r) not in self.expected or self.expected[frame_id(r)][0] is None]
        app.call("set_verdicts", {"paths": [self.paths[frame_id(r)] for r in rest], "verdict": "maybe"})
        for rel in rest:
            self.expect(rel, "maybe")

    # ---- step 3 ----
    def step_crash(self, window, app, ui, journal):
        many = ["many/" + p["path"] for p in self.many_manifest["photos"]]
        if ui and app.has("tile"):
            # The folder of many frames, selected from its first to its last tile, rejected with X.
            app.scroll_grid(False)
            app.click_tile(frame_id(many[0]))
            app.scroll_grid(True)
            app.click_tile(frame_id(many[-1]), wt.SHIFT)
            check(bool(wait_until(lambda: app.number("status_selected") == len(many), what=f"{len(many)} frames selected")),
                  f"a click and a Shift+click select the {len(many)} frames")
            app.keys("x")
        else:
            wait("rejecting a folder of frames by a selection and X", "the grid")
            app.call("set_verdicts", {"paths": [self.paths[frame_id(r)] for r in many], "verdict": "reject"})
        for rel in many:
            self.expect(rel, "reject")
        self.check_decisions(journal, "the frames to move are rejected")
        rejected = os.path.join(self.shoot, "_Rejected")
        moved_before_kill = []
        pids = application_pids(self.binary, window.home)
        check(len(pids) == 1, f"one application process under the test's HOME ({pids})")
        if not pids:
            return app

        journal_files = [p for p in (os.path.join(journal.base, d, "journal.jsonl") for d in os.listdir(journal.base))
                         if os.path.isfile(p)]

        def last_record(path):
            with open(path, "rb") as source:
                source.seek(max(0, os.path.getsize(path) - 2048))
                lines = source.read().splitlines()
            return lines[-1] if lines else b""

        def kill_when_moving():
            # Killed at once when the journal ends on an intent after the third file moved, that is
            # between the intent of a file and its done record; a little later at the latest.
            deadline = time.time() + 60
            while time.time() < deadline:
                try:
                    inside = len(os.listdir(os.path.join(rejected, "many")))
                except OSError:
                    inside = 0
                if inside >= 3 and (b'"type":"intent"' in last_record(journal_files[0]) or inside >= 60):
                    os.kill(pids[0], signal.SIGKILL)
                    moved_before_kill.append(inside)
                    return

        killer = threading.Thread(target=kill_when_moving)
        killer.start()
        paths = [self.paths[frame_id(r)] for r in many]
        if ui and app.has("tile") and app.has("selection_move"):
            unarmed = app.text("selection_move")
            app.click("selection_move")
            wait_until(lambda: app.text("selection_move") != unarmed, what="the first press to arm the move")
            app.click("selection_move")
        else:
            wait("the group move into _Rejected", "the selection bar (the move goes through move_to_rejected)")
            try:
                app.session.run("""
window.webkit.messageHandlers.marlowen.postMessage(JSON.stringify({id: 777001, cmd: 'move_to_rejected', args: {paths: arguments[0]}}));""",
                                paths)
            except Exception:
                pass
        killer.join()
        app.close()
        check(bool(moved_before_kill), "the application was killed in the middle of the move")
        wait_until(lambda: not application_pids(self.binary, window.home), what="the killed application to be gone")
        after_kill = tree(self.shoot)
        left = [r for r in many if r in after_kill]
        check(0 < len(left) < len(many),
              f"the kill left the move unfinished ({len(many) - len(left)} of {len(many)} moved)")

        # The moves the journal holds an intent for and no done record: what the reopen must settle.
        open_ops = {(e["op"], e["src"]): e for e in journal.of_type("intent")}
        for e in journal.of_type("done"):
            open_ops.pop((e.get("op"), e.get("src")), None)
        expected_notes = sorted(
            f'"{e["src"]}": ' + ("Completed" if not os.path.exists(e["src"]) and os.path.exists(e.get("dst") or "")
                                 else "NotStarted")
            for e in open_ops.values())
        # Restart on the folder: the page opens it, the back end settles the move the kill cut off,
        # and the window shows what it found.
        app = Shoot(window, self.shoot)
        shown = []
        if expected_notes:
            shown = app.session.wait_for(
                "const n = [...document.querySelectorAll('[data-testid=recovery-note]')].map((e) => e.textContent);"
                "return n.length ? n : null;", what="the recovery notes") or []
        check(sorted(shown) == expected_notes,
              f"the restarted window shows what the reopen settled: {shown} (expected {expected_notes})")
        window.screenshot("3-recovery")
        self.check_tree("after the crash and the recovery")
        self.check_decisions(journal, "after the crash")
        done = journal.of_type("done")
        intents = journal.of_type("intent")
        check(len(done) == len(intents), f"every intent has its done record ({len(intents)} intents, {len(done)} done)")
        if ui:
            check(app.wait_scanned(self.present()), "the restarted window counts the photos left in place")
            if app.has("grid"):
                self.check_tiles(app, "after the crash")
        else:
            app.session.wait_for(SCAN_DONE, PICTURE_SECONDS)
        window.screenshot("3-restarted")
        return app

    def check_tree(self, what):
        """Every photo is in the shoot once, at its place or in _Rejected, with its content; nothing
        else came in but copies in _Selected and sidecars."""
        now = tree(self.shoot)
        lost, doubled, damaged = [], [], []
        for rel, sha in self.original.items():
            places = [p for p in (rel, "_Rejected/" + rel) if p in now]
            if not places:
                lost.append(rel)
            elif len(places) > 1:
                doubled.append(rel)
            elif now[places[0]] != sha:
                damaged.append(rel)
        known = set(self.original) | {"_Rejected/" + rel for rel in self.original}
        strays = [rel for rel in now if rel not in known and not rel.startswith("_Selected/")
                  and not rel.endswith(".xmp")]
        check(not (lost or doubled or damaged or strays),
              f"{what}: no photo lost {lost[:3]}, doubled {doubled[:3]} or changed {damaged[:3]}, "
              f"no stray file {strays[:3]}")
        return now

    # ---- step 4 ----
    def step_finish(self, window, app, ui, journal):
        keep = sorted(rel for rel in self.photos if self.expected.get(frame_id(rel), (None,))[0] == "keep")
        rejects = sorted(rel for rel in self.photos if self.expected.get(frame_id(rel), (None,))[0] == "reject"
                         and not rel.startswith("many/"))
        keep_shown = None
        if ui and app.has("export", wait=True) and app.click("export") and app.has("summary", wait=True):
            # The summary refreshes the series, and with them the proposed verdicts.
            keep_shown = wait_settled(lambda: app.number("count_keep"), "the summary's keep count to settle")
            for action in ("summary_copy", "summary_xmp", "summary_reject"):
                # Two presses: the first arms the action. It has run when its result replaces the last.
                before = app.text("summary_result")
                app.has(action, wait=True)
                app.click(action)
                app.session.wait_for("return document.querySelector(arguments[0])?.dataset.armed === 'true';",
                                     what=f"the first press to arm {action}", args=(app.find(action),))
                app.click(action)
                wait_until(lambda: app.text("summary_result") not in (None, before), what=f"the result of {action}")
                check(app.text("summary_result") not in (None, before), f"the summary's {action[8:]} action reports its result")
            window.screenshot("4-summary")
            app.keys(wt.ESCAPE)
        else:
            wait("step 4 through the summary dialog", "the summary dialog")
            app.call("copy_to_selected", {"paths": [self.paths[frame_id(r)] for r in keep]})
            colour = {1: "Red", 2: "Yellow", 3: "Green", 4: "Blue"}
            by_verdict = {"keep": "Green", "reject": "Red"}
            items = []
            for rel in self.photos:
                if rel.startswith("many/") or not os.path.exists(self.paths[frame_id(rel)]):
                    continue
                verdict, stars, label = self.expected.get(frame_id(rel), (None, 0, None))
                items.append({"path": self.paths[frame_id(rel)], "stars": stars or None,
                              "label": colour.get(label) or by_verdict.get(verdict, "Yellow")})
            app.call("write_xmp", {"items": items})
            app.call("move_to_rejected", {"paths": [self.paths[frame_id(r)] for r in rejects]})
        now = tree(self.shoot)
        copied = sorted(rel for rel in now if rel.startswith("_Selected/"))
        names = {os.path.basename(r): r for r in self.photos}
        check(all(os.path.basename(r) in {os.path.basename(c) for c in copied} for r in keep)
              and (keep_shown is None or len(copied) == keep_shown),
              f"_Selected holds a copy of every keeper ({len(copied)} copies, {len(keep)} kept by hand,"
              f" {keep_shown} keep on screen)")
        check(all(os.path.basename(c) in names and now[c] == self.original[names[os.path.basename(c)]] for c in copied),
              "the copies have the originals' content")
        self.check_sidecar(self.manifest["bursts"][1][0])
        check(all("_Rejected/" + r in now for r in rejects), f"the rejects lie in _Rejected ({len(rejects)})")

        # One reject to the trash, found and restored by the desktop's own tool.
        target = next((r for r in self.photos if self.expected.get(frame_id(r), (None,))[0] == "maybe"), None)
        if target:
            if ui and app.goto(target):
                app.keys("x")
            else:
                app.call("set_verdict", {"path": self.paths[frame_id(target)], "verdict": "reject"})
            self.expect(target, "reject")
            wait_until(lambda: journal.decisions().get(frame_id(target), (None,))[0] == "reject",
                       what=f"the reject of {target} in the journal")
            if ui and app.click("recycle_button") and app.has("recycle_send", wait=True):
                app.click("recycle_send")
                check(app.has("recycle_done", wait=True), "the Trash dialog reports the frame sent")
                window.screenshot("4-trash")
                app.click("recycle_close")
            else:
                wait("the trash through its dialog", "the Trash dialog")
                app.keys(wt.ESCAPE)
                app.call("recycle", {"paths": [self.paths[frame_id(target)]]})
            gone = not os.path.exists(self.paths[frame_id(target)])
            check(gone, f"{target} left the shoot for the trash")
            if shutil.which("gio") is None or not os.path.exists("/usr/libexec/gvfsd-trash"):
                print("skip the desktop's trash tool: gio or its trash backend is missing (libglib2.0-bin, gvfs)")
                return app
            listed = self.gio(window, "gio trash --list")
            line = next((l for l in listed.splitlines() if l.endswith("\t" + self.paths[frame_id(target)])), None)
            check(line is not None, "gio trash --list finds it with its original path")
            if line:
                self.gio(window, f"gio trash --restore '{line.split(chr(9))[0]}'")
                check(os.path.isfile(self.paths[frame_id(target)]) and
                      digest(self.paths[frame_id(target)]) == self.original[target],
                      "gio trash --restore puts it back, unchanged")
                self.moved_back = self.paths[frame_id(target)]
        return app

    def gio(self, window, command):
        env = dict(window.env)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        done = subprocess.run(["timeout", "60", "dbus-run-session", "--", "sh", "-c", command], env=env,
                              capture_output=True, text=True)
        return done.stdout

    def check_sidecar(self, rel):
        """The photo's sidecar, read back by exiv2, carries the stars and the label decided."""
        sidecar = self.paths[frame_id(rel)] + ".xmp"
        check(os.path.isfile(sidecar), f"the sidecar of {rel} exists")
        if not os.path.isfile(sidecar):
            return
        if shutil.which("exiv2") is None:
            print("skip reading the sidecar with exiv2: the exiv2 tool is missing (package exiv2)")
            return
        lines = subprocess.run(["exiv2", "-px", sidecar], capture_output=True, text=True).stdout.splitlines()
        value = {line.split()[0]: line.split()[-1] for line in lines if line.strip()}
        stars, label = self.expected[frame_id(rel)][1:]
        check(value.get("Xmp.xmp.Rating") == str(stars), f"exiv2 reads {stars} stars from the sidecar of {rel}")
        colour = {1: "Red", 2: "Yellow", 3: "Green", 4: "Blue"}.get(label)
        check(colour is None or value.get("Xmp.xmp.Label") == colour,
              f"exiv2 reads the label {colour} from the sidecar of {rel}")

    # ---- step 5 ----
    def step_persist(self, window, app, ui, journal):
        if ui and app.click("settings_button") and app.has("settings_light", wait=True):
            app.click("settings_light")
            app.session.run(SET_SELECT, SEL["settings_language"], "de")
            app.click("settings_close")
        else:
            wait("theme and language from the settings dialog", "the settings dialog")
            app.session.run("localStorage.setItem('yqm-theme', 'light'); localStorage.setItem('yqm-ui-language', 'de');")
        window.wait_stored("yqm-theme", "light", "yqm-ui-language")
        app.close()
        cache = os.path.join(window.env["XDG_CACHE_HOME"], "com.veltrane.marlowen", "thumbnails")
        cold = cache_listing(cache)
        again = Shoot(window, self.shoot, args=[] if not ui else None)
        if ui:
            again.wait_scanned(self.present())
        else:
            again.call("open_folder", {"path": self.shoot})
            again.session.wait_for(SCAN_DONE, PICTURE_SECONDS)
        look = again.js("return [document.documentElement.dataset.theme ?? document.documentElement.className,"
                        " document.documentElement.lang];") or [None, None]
        check("light" in (look[0] or "") and look[1] == "de", f"the light theme and German are in force after a restart ({look})")
        warm = cache_listing(cache)
        written = sorted(set(warm.items()) - set(cold.items()))
        # A photo that went to the trash and came back changed its inode's change time, so it alone
        # is read afresh: its one analysis entry and its pictures are all the warm open may write.
        moved_back = getattr(self, "moved_back", None)
        analyses = [path for path, _ in written if path.endswith(".analysis")]
        afresh = [path for path in analyses if moved_back and moved_back.encode() in read_bytes(path)]
        check(analyses == afresh and len(afresh) <= 1 and (afresh or not written),
              f"the warm open writes no cache file but the entries of the photo back from the trash"
              f" ({[w[0] for w in written[:3]]})")
        self.check_decisions(journal, "after the last restart")
        if again.has("grid"):
            self.check_tiles(again, "after the last restart")
        window.screenshot("5-restarted")
        again.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary")
    parser.add_argument("make_shoot")
    parser.add_argument("--many", type=int, default=300, help="photos of the folder moved as one group (300)")
    options = parser.parse_args()
    run = Run(os.path.abspath(options.binary), os.path.abspath(options.make_shoot), options.many)
    with wt.Window(run.binary) as window:
        os.makedirs(os.path.join(window.env["XDG_DATA_HOME"], "Trash"), exist_ok=True)
        run.write_shoot(window.home)
        journal = Journal(window.env["XDG_DATA_HOME"])
        app, ui = run.step_open(window, journal)
        run.step_cull(app, ui, journal)
        app = run.step_crash(window, app, ui, journal)
        app = run.step_finish(window, app, ui, journal)
        run.step_persist(window, app, ui, journal)
    return wt.report()


if __name__ == "__main__":
    sys.exit(main())
