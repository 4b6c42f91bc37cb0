#!/usr/bin/env python3
"""The application frame in the real window.

Starts the application on a folder of twelve generated photos and checks that:
  - the frames arrive (the status bar counts them, the grid shows them) and the scan strip goes away
    when the scan is done;
  - the arrow keys move the current frame, in the status bar and in the grid;
  - P then Ctrl+Z leaves the decisions of the journal as they were;
  - Shift+3 then Shift+6 on one frame keeps both the stars and the label in the journal;
  - the settings dialog switches the theme and the language, and Escape closes it;
  - with no folder, the empty state stands in the work area with Export and Trash disabled;
  - the page keeps the browser's context menu for text fields only, and cancels a drop on the window.

Usage: frame_window_test.py PATH/TO/marlowen
With MARLOWEN_E2E_SHOTS set to a folder, pictures of the frame are saved there in the dark theme,
the light theme and in Hebrew.
"""
import json
import os
import sys
import tempfile
import time

import window_testing
from window_testing import (CTRL, ESCAPE, LEFT, PICTURE_SECONDS, RIGHT, SHIFT, check, click, journal_records, rgb_png,
                            testid, text_of, wait_settled, wait_until)

PHOTOS = 12


def photo_png(width, height, seed):
    """An RGB picture: a gradient with a bright block whose place depends on SEED."""
    rows = bytearray()
    bx, by = (seed * 37) % (width - 40), (seed * 23) % (height - 30)
    for y in range(height):
        rows.append(0)
        for x in range(width):
            if bx <= x < bx + 40 and by <= y < by + 30:
                rows += bytes((240, 230, 200))
            else:
                rows += bytes(((x * 255 // width + seed * 20) % 256, y * 255 // height, (seed * 50) % 256))
    return rgb_png(width, height, bytes(rows))


def write_shoot(folder):
    os.makedirs(folder)
    for i in range(PHOTOS):
        with open(os.path.join(folder, f"IMG_{i + 1:04}.png"), "wb") as out:
            out.write(photo_png(160, 120, i))


def decisions_in_force(records):
    """Replays the decision history with its undo cursor: the decision in force per file."""
    history, cursor = [], 0
    for record in records:
        event = record["ev"]
        if event["type"] == "set":
            history = history[:cursor] + [event]
            cursor += 1
        elif event["type"] == "undo":
            cursor = max(0, cursor - 1)
        elif event["type"] == "redo":
            cursor = min(len(history), cursor + 1)
    force = {}
    for event in history[:cursor]:
        force[event["key"]["rel"]] = event["to"]
    return force


def wait_for_records(home, count):
    wait_until(lambda: len(journal_records(home)) >= count, what=f"{count} records in the journal")
    return journal_records(home)


def set_language(session, code):
    session.run("const s = " + testid("language-select") + "; s.value = arguments[0];"
                "s.dispatchEvent(new Event('change', {bubbles: true}));", code)


def shots(window, session, name):
    """Pictures of the same screen in dark, light and Hebrew (dark), back to dark English after."""
    time.sleep(0.5)  # the last change's transitions end
    window.screenshot(f"{name}-dark")
    session.set_look("light", None)
    time.sleep(1.0)  # the pictures come in
    window.screenshot(f"{name}-light")
    session.set_look("dark", "he")
    time.sleep(1.0)
    window.screenshot(f"{name}-hebrew")
    session.set_look("dark", "en")


# Which events the page cancels: a context menu on each kind of element, and a drag over and a drop.
PAGE_RULES = """
const cancelled = (target, type, make) => {
  const event = make(type);
  target.dispatchEvent(event);
  return event.defaultPrevented;
};
const menu = (type) => new MouseEvent(type, {bubbles: true, cancelable: true});
const drag = (type) => new DragEvent(type, {bubbles: true, cancelable: true});
const make = (html) => {
  const holder = document.createElement("div");
  holder.innerHTML = html;
  document.body.appendChild(holder);
  return holder.firstElementChild;
};
const answer = {
  text: cancelled(make("<input type=text>"), "contextmenu", menu),
  area: cancelled(make("<textarea></textarea>"), "contextmenu", menu),
  editable: cancelled(make("<div contenteditable=true>x</div>"), "contextmenu", menu),
  range: cancelled(make("<input type=range>"), "contextmenu", menu),
  button: cancelled(document.querySelector("[data-testid=open-folder]"), "contextmenu", menu),
  ground: cancelled(document.body, "contextmenu", menu),
  dragover: cancelled(document.body, "dragover", drag),
  drop: cancelled(document.body, "drop", drag),
};
return answer;
"""


# The grid's tiles: how many, and the id of the one marked as current.
GRID_LOOK = """
const grid = document.querySelector("[data-testid=grid]");
if (!grid) return null;
const tiles = grid.querySelectorAll("[data-testid=frame-tile]");
return {tiles: tiles.length, cursor: grid.querySelector("[data-testid=frame-tile][data-cursor]")?.dataset.id ?? null,
        order: [...tiles].map((t) => t.dataset.id).join()};
"""
GRID_LOOK_CURSOR = ("return document.querySelector('[data-testid=grid] [data-testid=frame-tile][data-cursor]')"
                    "?.dataset.id === NAME;")


def exercise_empty(window):
    session = window.session()
    try:
        check(bool(session.wait_for(f"return {testid('empty-state')} !== null;")),
              "with no folder the work area shows the empty state")
        check(session.run(f"return {testid('status-bar')} === null && {testid('footer')} !== null;"),
              "with no folder there is no status bar, and the footer is there")
        check(session.run(f"return {testid('export-button')}.disabled && {testid('trash-button')}.disabled;"),
              "with no folder Export and Trash are disabled")
        rules = session.run(PAGE_RULES)
        check(rules == {"text": False, "area": False, "editable": False, "range": True, "button": True,
                        "ground": True, "dragover": True, "drop": True},
              f"the browser's menu stays for text fields only, and a drop is cancelled: {rules}")
        session.reload()
        session.wait_for(f"return {testid('empty-state')} !== null;")
        if os.environ.get("MARLOWEN_E2E_SHOTS"):
            shots(window, session, "empty")
    finally:
        session.close()


def exercise_folder(window, shoot):
    home = window.home
    session = window.session([shoot])
    try:
        total = session.wait_for(
            f"const t = {testid('status-total')}; const strip = {testid('scan-strip')};"
            f"return t && strip === null && t.textContent.includes('{PHOTOS}') ? t.textContent : null;",
            PICTURE_SECONDS, f"the scan to end with {PHOTOS} frames")
        check(bool(total), f"the twelve frames arrive and the scan strip goes when the scan is done: {total}")
        check(text_of(session, "brand-folder") == "·" + os.path.basename(shoot), "the brand names the folder")

        # The series come in after the scan and may order the frames anew: the keys wait for the
        # grid to keep its order and its current frame.
        grid = wait_settled(lambda: session.run(GRID_LOOK), "the grid to settle on every frame with one marked",
                            ready=lambda g: g is not None and g["tiles"] == PHOTOS and g["cursor"] is not None)
        first = session.wait_for(f"return {testid('status-current')}?.querySelector('span')?.textContent;")
        check(grid is not None and grid["tiles"] == PHOTOS and grid["cursor"] == first,
              f"the grid shows the twelve frames with the current one marked: {grid}")
        # The current frame is the first to arrive, which the sort by score may put last, where
        # Right has nowhere to go: then the keys start from the frame before it.
        if grid is not None and first == grid["order"].split(",")[-1]:
            session.keys(LEFT)
            first = session.wait_for(f"const n = {testid('status-current')}.querySelector('span').textContent;"
                                     "return n !== arguments[0] ? n : null;", what="Left to leave the last frame",
                                     args=(first,))
        session.keys(RIGHT)
        second = session.wait_for(
            f"const n = {testid('status-current')}.querySelector('span').textContent;"
            "return n !== arguments[0] ? n : null;", args=(first,))
        check(bool(second) and second != first, f"Right moves to the next frame: {first} -> {second}")
        moved = session.wait_for(GRID_LOOK_CURSOR.replace("NAME", json.dumps(second)))
        check(bool(moved), f"the grid marks the frame Right moved to: {second}")
        session.keys(LEFT)
        back = session.wait_for(
            f"const n = {testid('status-current')}.querySelector('span').textContent;"
            f"return n === {json.dumps(first)} ? n : null;")
        check(back == first, f"Left moves back: {back}")

        before = journal_records(home)
        session.keys("p")
        after_keep = wait_for_records(home, len(before) + 1)
        kept = [r["ev"] for r in after_keep[len(before):] if r["ev"]["type"] == "set"]
        check(len(kept) == 1 and kept[0]["key"]["rel"] == first and kept[0]["to"].get("verdict") == "keep",
              f"P journals keep for the current frame: {kept}")
        session.keys(CTRL, "z")
        after_undo = wait_for_records(home, len(after_keep) + 1)
        check(decisions_in_force(after_undo) == decisions_in_force(before),
              "P then Ctrl+Z leaves the decisions of the journal as they were")
        check(bool(session.wait_for(f"return {testid('undo-button')}.disabled;")),
              "after the undo there is nothing left to undo")

        # The keep moved the cursor on; the undo may bring it back, in its own time.
        session.keys(LEFT)
        current = wait_settled(lambda: session.run(f"return {testid('status-current')}.querySelector('span').textContent;"),
                               "the current frame to settle after Left")
        count = len(journal_records(home))
        session.keys(SHIFT, "3")
        session.keys(SHIFT, "6")
        records = wait_for_records(home, count + 2)
        force = decisions_in_force(records).get(current, {})
        check(force.get("stars") == 3 and force.get("label") == 1,
              f"Shift+3 then Shift+6 keeps both the stars and the label in the journal: {force}")
        shown = session.wait_for(
            f"const c = {testid('status-current')};"
            "return c.querySelector('[data-testid=label-1]').getAttribute('aria-pressed') === 'true'"
            " && c.querySelector('[data-testid=star-3] svg').getAttribute('fill') === 'currentColor';")
        check(bool(shown), "the status bar shows three stars and the red label")

        if os.environ.get("MARLOWEN_E2E_SHOTS"):
            shots(window, session, "frame")

        click(session, "settings-button")
        check(bool(session.wait_for(f"return {testid('settings-dialog')} !== null;")), "the gear opens the settings")
        reviewed = text_of(session, "session-reviewed")
        check(reviewed is not None and f"/{PHOTOS} ·" in reviewed, f"the settings show how far the cull is: {reviewed}")
        click(session, "theme-light")
        check(bool(session.wait_for("return document.documentElement.dataset.theme === 'light'"
                                    " && localStorage.getItem('yqm-theme') === 'light';")),
              "the settings switch to the light theme and store it")
        click(session, "theme-dark")
        session.wait_for("return document.documentElement.dataset.theme === 'dark';")
        set_language(session, "he")
        look = session.wait_for("return document.documentElement.dir === 'rtl' ? "
                                f"{testid('settings-dialog')}.getAttribute('aria-label') : null;")
        check(bool(look) and look != "Settings", f"the settings switch the page to Hebrew, right to left: {look}")
        if os.environ.get("MARLOWEN_E2E_SHOTS"):
            window.screenshot("settings-hebrew-dark")
            click(session, "theme-light")
            time.sleep(0.3)
            window.screenshot("settings-hebrew-light")
            click(session, "theme-dark")
        set_language(session, "en")
        session.wait_for("return document.documentElement.dir === 'ltr';")
        if os.environ.get("MARLOWEN_E2E_SHOTS"):
            time.sleep(0.3)
            window.screenshot("settings-dark")
            click(session, "theme-light")
            time.sleep(0.3)
            window.screenshot("settings-light")
            click(session, "theme-dark")
        session.keys(ESCAPE)
        check(bool(session.wait_for(f"return {testid('settings-dialog')} === null;")), "Escape closes the settings")
    finally:
        session.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    with window_testing.Window(sys.argv[1]) as window:
        exercise_empty(window)
        shoot = os.path.join(tempfile.mkdtemp(dir=window.home), "shoot-frame")
        write_shoot(shoot)
        exercise_folder(window, shoot)
    return window_testing.report()


if __name__ == "__main__":
    sys.exit(main())
