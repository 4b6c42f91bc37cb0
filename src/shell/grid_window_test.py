#!/usr/bin/env python3
"""The grid in the real window: a generated shoot is opened and its frames show as tiles with their
thumbnails; a click selects one frame, a Ctrl-click adds one, a rubber band drawn on the background
selects the frames it touches, a click on the background clears the selection, a decision and stars
given with the keys show on the frame's tile at once, and in stacks mode a burst shows as one stack
tile that a double click spreads out while an exposure bracket shows as protected. A real right
click on a tile that the grid's edge cuts opens the frame menu, which stays open. A screenshot's
"not a photo" pill shows its whole label beside the verdict chip, in every language, on a tile of
the default size and of the smallest (200 px).

Usage: grid_window_test.py PATH/TO/marlowen
With MARLOWEN_E2E_SHOTS set to a folder, pictures are saved there: grid-dark.png, grid-light.png,
grid-hebrew.png, grid-stacks.png, grid-series-open.png, with the pointer on a score chip and on a badge,
grid-score-card.png and grid-badge.png, and the not-a-photo tile as not-photo-{theme}-{language}.png
and not-photo-small-{theme}-{language}.png.
"""
import glob
import json
import os
import sys

import grid_photos
import window_testing
from window_testing import CTRL, PICTURE_SECONDS, SHIFT, check

COUNT = 30
BURST = 4
# A screenshot beside the photographs: flat, without a camera's name, so the scan calls it not a photo.
SCREEN = "screen.png"
FRAMES = COUNT + 1
# The not-a-photo label of every language of the page.
LOCALES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "src", "locales")

TILES = "return [...document.querySelectorAll('[data-testid=frame-tile]')]"
SELECTED = TILES + ".filter(t => t.dataset.selected).map(t => t.dataset.id).sort();"
# The number of tiles once every tile shows its thumbnail through asset://, else 0.
THUMBS_LOADED = """
const tiles = [...document.querySelectorAll('[data-testid=frame-tile]')];
const images = tiles.map(t => t.querySelector('img'));
return images.every(i => i && i.complete && i.naturalWidth > 0 && i.src.startsWith('asset://')) ? tiles.length : 0;
"""
# The middle of a tile, and the grid's box, in viewport coordinates.
TILE_CENTRE = """
const r = document.querySelector(`[data-testid=frame-tile][data-id="${arguments[0]}"]`).getBoundingClientRect();
return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
"""
GRID_BOX = """
const r = document.querySelector('[data-testid=grid]').getBoundingClientRect();
const first = document.querySelector('[data-tile]').getBoundingClientRect();
return {left: r.left, top: r.top, tileW: first.width, tileH: first.height, columns: +document.querySelector('[data-testid=grid]').dataset.columns};
"""


def pointer(session, steps, held=()):
    """Runs pointer STEPS (("move", x, y), ("down",), ("up",)) with the modifier keys HELD down."""
    moves = []
    for step in steps:
        if step[0] == "move":
            moves.append({"type": "pointerMove", "duration": 0, "x": int(step[1]), "y": int(step[2]), "origin": "viewport"})
        else:
            moves.append({"type": "pointer" + step[0].capitalize(), "button": 0})
    keys = [{"type": "keyDown", "value": k} for k in held]
    keys += [{"type": "pause", "duration": 0}] * (len(moves) - len(keys))
    keys += [{"type": "keyUp", "value": k} for k in reversed(held)]
    moves += [{"type": "pause", "duration": 0}] * (len(keys) - len(moves))
    sources = [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": moves}]
    if held:
        sources.append({"type": "key", "id": "kb", "actions": keys})
    session.driver.request("POST", f"/session/{session.id}/actions", {"actions": sources})
    session.driver.request("DELETE", f"/session/{session.id}/actions")


# Brings a tile fully into view the way a photographer scrolls to it: the grid follows the cursor's
# frame, which may have landed anywhere in the rating order while the folder was being read.
SHOW_TILE = """
const t = document.querySelector(`[data-testid=frame-tile][data-id="${arguments[0]}"]`);
const area = document.querySelector('[data-testid=grid]');
const r = t.getBoundingClientRect(), a = area.getBoundingClientRect();
if (r.top < a.top) area.scrollTop -= a.top - r.top + 12;
else if (r.bottom > a.bottom) area.scrollTop += r.bottom - a.bottom + 12;
"""


def click(session, frame_id, held=(), double=False):
    session.run(SHOW_TILE, frame_id)
    session.run_async("requestAnimationFrame(() => requestAnimationFrame(arguments[0]));")
    x, y = session.run(TILE_CENTRE, frame_id)
    steps = [("move", x, y), ("down",), ("up",)]
    pointer(session, steps + [("down",), ("up",)] if double else steps, held)


def write_screen(path):
    """A white page with a few dark lines of "text": most of it flat, no EXIF."""
    rows = []
    for y in range(160):
        ink = 20 <= y % 24 < 26 and y < 140
        rows.append(b"\0" + b"".join(bytes((30, 30, 30) if ink and 16 <= x < 200 - (y // 24) * 20 else (250, 250, 250))
                                      for x in range(240)))
    with open(path, "wb") as out:
        out.write(window_testing.rgb_png(240, 160, b"".join(rows)))


def not_photo_labels():
    labels = {}
    for path in sorted(glob.glob(os.path.join(LOCALES, "*", "translation.json"))):
        with open(path, encoding="utf-8") as source:
            labels[os.path.basename(os.path.dirname(path))] = json.load(source)["reasons"]["notPhoto"]["label"]
    return labels


# For each label given, put in place of the pill's own: whether it is cut, leaves the tile, meets the
# verdict chip or takes more than two lines. Answers the labels that do any of it, and the tile's width.
NOT_PHOTO_FITS = """
const [texts] = arguments;
const pill = document.querySelector('[data-testid=frame-tile] [data-testid=not-photo]');
if (!pill) return null;
const label = pill.lastElementChild;
const tile = pill.closest('[data-testid=frame-tile]');
const verdict = tile.querySelector('[data-testid=verdict-chip]').getBoundingClientRect();
const box = tile.getBoundingClientRect();
const kept = [...label.childNodes];
const wrong = [];
for (const text of texts) {
  label.textContent = text;
  const p = pill.getBoundingClientRect(), l = label.getBoundingClientRect();
  const lines = Math.round(l.height / parseFloat(getComputedStyle(label).lineHeight));
  const cut = label.scrollWidth > label.clientWidth + 1 || label.scrollHeight > label.clientHeight + 1
    || l.left < p.left - 0.5 || l.right > p.right + 0.5;
  const out = p.left < box.left || p.right > box.right;
  const meets = p.left < verdict.right && p.top < verdict.bottom;
  if (cut || out || meets || lines > 2) wrong.push({text, cut, out, meets, lines});
}
label.replaceChildren(...kept);
return {wrong, tile: Math.round(box.width)};
"""
# The grid scrolled to the not-a-photo tile; true once it is drawn.
SHOW_NOT_PHOTO = """
const grid = document.querySelector('[data-testid=grid]');
const pill = grid.querySelector('[data-testid=not-photo]');
if (pill) { pill.closest('[data-tile]').scrollIntoView({block: 'nearest'}); return true; }
grid.scrollTop = grid.scrollTop > 0 ? 0 : grid.scrollHeight;
return false;
"""
# Narrows the grid so that its tiles take their smallest width, 200 px in two columns (null: as it was).
NARROW_GRID = """
const grid = document.querySelector('[data-testid=grid]');
grid.style.width = '';
if (arguments[0]) grid.style.width = (434 + grid.offsetWidth - grid.clientWidth) + 'px';
"""


def not_photo_fits(session, window, theme, language):
    """The pill on the not-a-photo tile, at the default tile size and at the smallest."""
    labels = not_photo_labels()
    for small in (False, True):
        session.run(NARROW_GRID, small)
        if small:
            session.wait_for("return document.querySelector('[data-testid=grid]').dataset.columns === '2';",
                             what="the grid narrowed to two columns")
        check(session.wait_for(SHOW_NOT_PHOTO, what="the not-a-photo tile to be drawn"),
              f"the not-a-photo tile is drawn ({language})")
        result = session.run(NOT_PHOTO_FITS, list(labels.values()))
        wrong = result and result["wrong"]
        check(result is not None and wrong == [],
              f"the not-a-photo pill shows its whole label beside the verdict chip in every language on a tile "
              f"{result and result['tile']} px wide ({theme}, {language}): {wrong}")
        window.screenshot(f"not-photo-{'small-' if small else ''}{theme}-{language}")
    session.run(NARROW_GRID, False)
    session.wait_for("return document.querySelector('[data-testid=grid]').dataset.columns !== '2';",
                     what="the grid back to its width")


def ids(first, last):
    return [f"IMG_{n:05d}.png" for n in range(first, last + 1)]


def set_look(session, theme, language):
    session.set_look(theme, language)
    session.wait_scanned(FRAMES)
    session.wait_for(THUMBS_LOADED, PICTURE_SECONDS, "every tile to show its thumbnail")


def selected_is(session, expected, what):
    """Waits until the selected frames are EXPECTED, and answers them."""
    session.wait_for(SELECTED.replace("return ", "const s = ", 1) + "return JSON.stringify(s) === arguments[0];",
                     what=what, args=(json.dumps(sorted(expected), separators=(",", ":")),))
    return session.run(SELECTED)


def centre_of(session, selector):
    return session.run("const e = document.querySelector(arguments[0]); if (!e) return null;"
                       "const r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];", selector)


def show_cards(session, window):
    """Pictures of the score card and of a badge's explanation, with the pointer on them."""
    chip = centre_of(session, "[data-testid=frame-tile] [data-testid=score-chip]")
    if chip:
        pointer(session, [("move", *chip)])
        check(session.wait_for("return document.querySelector('[data-testid=score-popover]') !== null;"),
              "the score card opens while the pointer is on the score chip")
        window.screenshot("grid-score-card")
    badge = centre_of(session, "[data-testid=frame-tile] [data-badge]")
    if badge:
        pointer(session, [("move", *badge)])
        window.screenshot("grid-badge")


# The first tile that the grid's bottom edge cuts, and a point on its visible part.
CUT_TILE = """
const grid = document.querySelector('[data-testid=grid]').getBoundingClientRect();
for (const t of document.querySelectorAll('[data-testid=frame-tile]')) {
  const r = t.getBoundingClientRect();
  if (r.top < grid.bottom - 20 && r.bottom > grid.bottom + 1)
    return {id: t.dataset.id, x: Math.round(r.left + r.width / 2), y: Math.round((r.top + grid.bottom) / 2)};
}
return null;
"""
# Every drawn _Rejected and _Selected whose underscore does not stand left of its first letter.
REORDERED_FOLDER_NAMES = """
const wrong = [];
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  for (const m of n.data.matchAll(/_(Rejected|Selected)/g)) {
    const at = (start) => { const r = document.createRange(); r.setStart(n, start); r.setEnd(n, start + 1); return r.getBoundingClientRect(); };
    const underscore = at(m.index), letter = at(m.index + 1);
    if (underscore.width > 0 && underscore.left > letter.left) wrong.push(n.data);
  }
}
return wrong;
"""
# After five painted frames: whether the frame menu is still open, and where the grid is scrolled.
MENU_AFTER_FRAMES = """
const done = arguments[0];
let n = 0;
const step = () => n++ < 5 ? requestAnimationFrame(step) : done({
  menu: document.querySelector('[data-testid=frame-menu]') !== null,
  scrollTop: document.querySelector('[data-testid=grid]').scrollTop});
requestAnimationFrame(step);
"""


def right_click_cut_tile(session, window):
    """A real right click, through the display's pointer, on a tile that the grid's edge cuts, with
    nothing scrolled first: the menu opens there and stays open, the grid stays where it was."""
    pointer = window_testing.XPointer.open(window.env["DISPLAY"])
    if pointer is None:
        print("skip: the right click on a cut tile needs libX11 and libXtst")
        return
    try:
        # From the top of the grid, as a photographer who has scrolled nowhere sees it.
        session.run("document.querySelector('[data-testid=grid]').scrollTop = 0;")
        session.run_async("requestAnimationFrame(() => requestAnimationFrame(arguments[0]));")
        cut = session.run(CUT_TILE)
        check(cut is not None, "the grid's bottom edge cuts a row of tiles")
        if cut is None:
            return
        before = session.run("return document.querySelector('[data-testid=grid]').scrollTop;")
        pointer.move(cut["x"], cut["y"])
        pointer.click(3)
        opened = session.wait_for("return document.querySelector('[data-testid=frame-menu]') !== null;")
        check(bool(opened), f"a right click on the cut tile {cut['id']} opens the frame menu")
        after = session.run_async(MENU_AFTER_FRAMES)
        check(after["menu"] and after["scrollTop"] == before,
              f"the menu stays open and the grid does not scroll ({before} -> {after})")
        check(session.run("return document.querySelector('[data-testid=frame-menu]')?.dataset.group === undefined"
                          " && [...document.querySelectorAll('[data-testid=frame-tile]')].filter(t => t.dataset.selected)"
                          ".map(t => t.dataset.id).join();") == cut["id"],
              "the menu is for the cut tile, selected alone")
        session.keys(window_testing.ESCAPE)
        session.wait_for("return document.querySelector('[data-testid=frame-menu]') === null;")
        pointer.move(5, 5)
    finally:
        pointer.close()


def exercise(session, window):
    # The end of the scan: the grid is up and the scan strip has gone.
    session.wait_scanned(FRAMES)
    session.wait_for(f"return (() => {{{THUMBS_LOADED}}})() === {FRAMES};", PICTURE_SECONDS,
                     f"the {FRAMES} tiles to show their thumbnails")
    count = session.run(THUMBS_LOADED)
    check(count == FRAMES, f"the grid shows the {FRAMES} frames of the folder with their thumbnails ({count})")
    # The series come in shortly after the scan: the frames of a burst then carry the duplicate badge.
    session.wait_for("return document.querySelector('[data-testid=frame-tile] [data-badge=duplicate]') !== null;",
                     what="the series to arrive (a burst's frames marked as duplicates)")
    names = session.run(TILES + ".map(t => t.dataset.id);")
    check(sorted(names) == sorted(ids(1, COUNT) + [SCREEN]), "every file is a tile, named by its id")
    right_click_cut_tile(session, window)

    first, second = names[0], names[5]
    click(session, first)
    check(selected_is(session, [first], "a click to select one frame") == [first], "a click selects the one frame")
    click(session, second, held=(CTRL,))
    check(selected_is(session, [first, second], "a Ctrl-click to add a frame") == sorted([first, second]),
          "a Ctrl-click adds a frame to the selection")
    check(session.wait_for("return document.activeElement.dataset.testid === 'grid';"),
          "after a click the keyboard focus is on the grid's scroll area, so the paging keys scroll it")

    box = session.run(GRID_BOX)
    # A band from the background under the first row, across the first two tiles of the second row.
    x0 = box["left"] + 12 + 20
    y0 = box["top"] + 12 + box["tileH"] + 5
    x1 = box["left"] + 12 + box["tileW"] + 10 + 20
    y1 = y0 + 40
    pointer(session, [("move", x0, y0), ("down",), ("move", x0 + 3, y0 + 3), ("move", x1, y1 - 20), ("move", x1, y1)])
    check(session.wait_for("return document.querySelector('[data-testid=rubber-band]') !== null;"),
          "a drag on the background draws the band")
    pointer(session, [("up",)])
    columns = box["columns"]
    expected = sorted(names[columns:columns + 2])
    got = selected_is(session, expected, "the band to select the frames it touches")
    check(got == expected, f"the band selects the frames it touches ({got}, expected {expected})")
    check(session.wait_for("return document.querySelector('[data-testid=rubber-band]') === null;"),
          "the band disappears at the release")
    window.screenshot("grid-dark")
    if os.environ.get("MARLOWEN_E2E_SHOTS"):
        show_cards(session, window)

    pointer(session, [("move", x0, y0), ("down",), ("up",)])
    check(selected_is(session, [], "a click on the background to clear the selection") == [],
          "a click on the background clears the selection")

    # A decision and stars on the current frame redraw its tile. The frame is one of the first
    # burst, whose stack then counts one frame decided by hand.
    target = "IMG_00003.png"
    click(session, target)
    selected_is(session, [target], f"a click to select {target}")
    session.keys("3")
    session.keys(SHIFT, "4")
    shown = session.wait_for(
        "const t = document.querySelector(`[data-testid=frame-tile][data-id=\"" + target + "\"]`);"
        "const stars = t && t.querySelector('[data-testid=stars]');"
        "return t && t.querySelector('[data-testid=human-mark]') && stars && stars.textContent === '★★★★'"
        " ? t.querySelector('[data-testid=verdict-chip]').dataset.verdict : null;")
    check(shown == "reject", f"Reject and four stars by key show on the tile, marked as the user's decision ({shown})")

    for theme, language, shot in (("light", "en", "grid-light"), ("dark", "he", "grid-hebrew"),
                                  ("dark", "ar", "grid-arabic"), ("light", "ar", "grid-arabic-light")):
        set_look(session, theme, language)
        third = session.run(TILES + "[2].dataset.id;")
        click(session, third)
        selected_is(session, [third], f"a click to select {third}")
        check(session.run("return document.querySelector('[data-testid=grid]').getAttribute('dir');") == "ltr",
              f"the grid runs left to right ({theme}, {language})")
        if language == "he":
            bar = session.wait_for(f"return {window_testing.testid('selection-move')} !== null;")
            wrong = session.run(REORDERED_FOLDER_NAMES)
            check(bool(bar) and wrong == [],
                  f"in Hebrew _Rejected on the selection bar reads left to right ({wrong})")
        window.screenshot(shot)
        not_photo_fits(session, window, theme, language)
    set_look(session, "dark", "en")

    session.keys("s")
    # After a reload the series are grouped again as the frames come back, a part of a burst first.
    first_stack = "const s = document.querySelector('[data-testid=stack-tile]'); "
    session.wait_for(first_stack + f"return s?.dataset.count === '{BURST}';", what=f"a stack tile of {BURST} frames")
    stack = session.run(first_stack + "return s && s.dataset.count;")
    check(stack == str(BURST), f"in stacks mode a burst is one stack tile of {BURST} frames ({stack})")
    note = session.run("const n = document.querySelector('[data-testid=stack-tile] [data-testid=human-count]');"
                       "return n && n.textContent;")
    check(note == "1 decided by hand", f"the burst's stack counts the frame decided by hand ({note})")
    key = session.run("return document.querySelector('[data-testid=stack-tile]').dataset.key;")
    x, y = session.run("const r = document.querySelector('[data-testid=stack-tile]').getBoundingClientRect();"
                       "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")
    pointer(session, [("move", x, y), ("down",), ("up",)])
    check(session.wait_for("return document.querySelector('[data-testid=stack-tile]').dataset.selected === 'true';"),
          "a click on a stack selects it")
    window.screenshot("grid-stacks")
    pointer(session, [("move", x, y), ("down",), ("up",), ("down",), ("up",)])
    members = session.wait_for("return document.querySelector(`[data-key=\"" + key + "\"]`) === null && "
                               "document.querySelectorAll('[data-testid=frame-tile] [data-testid=candidate-mark]').length;")
    check(members == 3, f"a double click spreads the series out, with its three candidates marked ({members})")
    check(session.run("return [...document.querySelectorAll('[data-testid=stack-tile]')].some("
                      "s => s.dataset.count === '3' && s.querySelector('[data-testid=protected]'));"),
          "an exposure bracket is a protected stack of three")
    window.screenshot("grid-series-open")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    with window_testing.Window(sys.argv[1]) as window:
        shoot = os.path.join(window.home, "shoot")
        grid_photos.write_shoot(shoot, COUNT, burst_every=5, burst_size=BURST, bracket_every=5)
        write_screen(os.path.join(shoot, SCREEN))
        session = window.session([shoot])
        try:
            exercise(session, window)
        finally:
            session.close()
    return window_testing.report()


if __name__ == "__main__":
    sys.exit(main())
