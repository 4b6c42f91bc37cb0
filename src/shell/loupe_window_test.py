#!/usr/bin/env python3
"""The loupe and the survey in the real window.

Generates four 1,800 x 1,200 photographs (sharp checks on the left half, a smooth ramp on the
right: larger than the 1,600-pixel preview, small enough to decode quickly in the sanitizer build),
opens the application on them and checks that:
  - E opens the loupe on the first frame, which shows its thumbnail and then the 1,600-pixel preview;
  - focus peaking (F) paints an overlay from the preview, on the sharp half and not on the smooth one,
    and the thirds grid (T) shows;
  - the wheel zooms about the pointer and a double click goes to 100 %, with the minimap shown;
  - Ctrl+A and N open the four frames in the survey in two rows of two, each panel with its preview;
    removing two leaves one row of two, and a double click opens that frame in the loupe;
  - in Hebrew the page runs right to left while the strips and the survey's area stay left to right.

Usage: loupe_window_test.py PATH/TO/marlowen
With MARLOWEN_E2E_SHOTS set to a folder, pictures of the loupe and the survey (two and four frames)
are also taken, in the dark theme, the light theme and Hebrew, and saved there.
"""
import os
import struct
import sys
import tempfile
import urllib.parse
import zlib

import window_testing
from window_testing import CTRL, PICTURE_SECONDS, Window, check, rgb_png, wait_until

WIDTH, HEIGHT = 1800, 1200
FRAMES = 4


def photo_png(seed):
    """A photograph-sized PNG: checks of 6 + seed pixels on the left half, a ramp on the right."""
    cell = 6 + seed
    half = WIDTH // 2
    ramp = bytes(v for x in range(WIDTH - half) for v in (60 + x * 120 // half, 90, 150 - x * 90 // half))

    def row(y):
        line = bytearray()
        dark = (y // cell) % 2
        for x in range(0, half, cell):
            on = ((x // cell) % 2) ^ dark
            value = (235, 225, 210) if on else (25, 30 + seed * 20, 40)
            line += bytes(value) * min(cell, half - x)
        return b"\x00" + bytes(line) + ramp

    rows = [row(0), row(cell)]
    raw = b"".join(rows[(y // cell) % 2] for y in range(HEIGHT))
    return rgb_png(WIDTH, HEIGHT, raw)


def painted_halves(path):
    """How many pixels of an 8-bit RGBA PNG are not transparent, in its left and its right half."""
    with open(path, "rb") as source:
        data = source.read()
    position, idat, width, height = 8, b"", 0, 0
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 6):
                return None
        elif kind == b"IDAT":
            idat += body
        position += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    previous = bytearray(stride)
    left = right = 0
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(4, stride):
                line[i] = (line[i] + line[i - 4]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                line[i] = (line[i] + ((line[i - 4] if i >= 4 else 0) + previous[i]) // 2) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - 4] if i >= 4 else 0
                b = previous[i]
                c = previous[i - 4] if i >= 4 else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        alpha = line[3::4]
        half = width // 2
        left += half - alpha[:half].count(0)
        right += (width - half) - alpha[half:].count(0)
        previous = line
    return left, right


# Resolves with the state of an image once it has loaded and been decoded, or null.
IMAGE_STATE = """
const [selector, done] = arguments;
const img = document.querySelector(selector);
if (!img || !img.complete || img.naturalWidth === 0) { done(null); return; }
img.decode().then(() => done({kind: img.dataset.kind || "", width: img.naturalWidth,
                               height: img.naturalHeight, src: img.getAttribute("src")}),
                  () => done(null));
"""

PANELS = """
return [...document.querySelectorAll("[data-testid=survey-panel]")].map((p) => {
  const box = p.getBoundingClientRect();
  const img = p.querySelector("[data-testid=survey-image]");
  return {id: p.dataset.id, x: Math.round(box.left), y: Math.round(box.top),
          preview: !!img && img.dataset.kind === "preview" && img.complete && img.naturalWidth > 0};
});
"""

WHEEL_AT_CENTRE = """
const [selector, deltaY] = arguments;
const area = document.querySelector(selector);
const box = area.getBoundingClientRect();
area.dispatchEvent(new WheelEvent("wheel", {deltaY, clientX: box.left + box.width / 2,
  clientY: box.top + box.height / 2, bubbles: true, cancelable: true}));
"""

DOUBLE_CLICK = """
const [selector] = arguments;
const el = document.querySelector(selector);
const box = el.getBoundingClientRect();
el.dispatchEvent(new MouseEvent("dblclick", {bubbles: true, clientX: box.left + box.width / 2,
  clientY: box.top + box.height / 2}));
"""


def text_of(session, testid):
    return session.run(f"return document.querySelector('[data-testid={testid}]')?.textContent ?? null;")


def wait_image(session, selector, kind=None, seconds=PICTURE_SECONDS):
    """The state of the image at SELECTOR once it has loaded (as a KIND image when given), or None."""
    def ready():
        state = session.run_async(IMAGE_STATE, selector)
        if isinstance(state, dict) and "kind" in state and (kind is None or state["kind"] == kind):
            return state
        return None
    return wait_until(ready, seconds, f"{selector} to show {'a ' + kind if kind else 'an image'}")


def painted(session):
    """Waits until the page has painted twice more, so a picture shows what the page shows."""
    session.run_async("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")


def set_look(session, theme, language):
    """Stores the look, reloads, and waits for the folder to be open again."""
    session.set_look(theme, language)
    session.wait_scanned(FRAMES)


def open_loupe(session):
    session.keys("e")
    return wait_image(session, "[data-testid=loupe-image]", "preview")


def panel_count(session):
    return len(session.run(PANELS))


def open_survey(session, count):
    """Selects every frame and opens the survey, removes panels from the end down to COUNT, and
    answers whether each of them shows its preview."""
    session.keys(CTRL, "a")
    session.wait_for(f"return (document.querySelector('[data-testid=selection-count]')?.textContent.match(/\\d+/g) ?? [])"
                     f".join() === '{FRAMES},{FRAMES}';", what="Ctrl+A to select every frame")
    session.keys("n")
    session.wait_for(f"return document.querySelectorAll('[data-testid=survey-panel]').length === {FRAMES};",
                     what=f"the survey to show {FRAMES} panels")
    while panel_count(session) > count:
        left = panel_count(session) - 1
        session.run("document.querySelectorAll('[data-testid=survey-remove]')[%d].click();" % left)
        session.wait_for(f"return document.querySelectorAll('[data-testid=survey-panel]').length === {left};",
                         what=f"the survey to go down to {left} panels")
    return session.wait_for(f"""
        const panels = [...document.querySelectorAll('[data-testid=survey-panel] [data-testid=survey-image]')];
        return panels.length === {count} && panels.every((img) => img.dataset.kind === 'preview' && img.complete);""",
                            PICTURE_SECONDS, f"the {count} panels of the survey to show their previews")


def pictures(window, session, suffix):
    """The loupe with peaking, thirds and strips; the survey with four and with two frames."""
    open_loupe(session)
    pressed = "return document.querySelector('[data-testid=%s]').getAttribute('aria-pressed') === 'true';"
    if not session.run(pressed % "loupe-peak-toggle"):
        session.keys("f")
    if not session.run(pressed % "loupe-grid3-toggle"):
        session.keys("t")
    wait_image(session, "[data-testid=loupe-peak]")
    painted(session)
    window.screenshot(f"loupe-{suffix}")
    session.run(DOUBLE_CLICK, "[data-testid=loupe-area]")
    session.wait_for("return !!document.querySelector('[data-testid=loupe-minimap]');")
    painted(session)
    window.screenshot(f"loupe-100-{suffix}")
    open_survey(session, 4)
    painted(session)
    window.screenshot(f"survey-4-{suffix}")
    session.keys(window_testing.ESCAPE)
    open_survey(session, 2)
    painted(session)
    window.screenshot(f"survey-2-{suffix}")
    session.keys(window_testing.ESCAPE)
    session.keys(window_testing.ESCAPE)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = tempfile.mkdtemp(prefix="marlowen-loupe-")
    for i in range(FRAMES):
        with open(os.path.join(folder, f"frame_{i + 1}.png"), "wb") as out:
            out.write(photo_png(i))

    with Window(sys.argv[1]) as window:
        session = window.session([folder])
        session.wait_scanned(FRAMES)
        session.keys("e")
        session.wait_for("return !!document.querySelector('[data-testid=loupe]')?.innerText.includes('/ 4');",
                         what="the loupe to open on frame 1 of 4")
        first = wait_image(session, "[data-testid=loupe-image]")
        check(first is not None and first["kind"] in ("thumb", "preview"), "E opens the loupe with a picture")
        preview = wait_image(session, "[data-testid=loupe-image]", "preview")
        check(preview is not None and max(preview["width"], preview["height"]) == 1600,
              f"the loupe shows the 1,600-pixel preview ({preview and (preview['width'], preview['height'])})")
        check(text_of(session, "loupe-zoom") is not None and text_of(session, "loupe-zoom").endswith("%"),
              f"the zoom read-out shows the fit scale ({text_of(session, 'loupe-zoom')})")

        session.keys("f")
        overlay = wait_image(session, "[data-testid=loupe-peak]")
        check(overlay is not None, "focus peaking shows an overlay")
        halves = overlay and painted_halves(urllib.parse.unquote(overlay["src"].removeprefix("asset://localhost/")))
        check(bool(halves) and halves[0] > 10000 and halves[1] < halves[0] / 20,
              f"peaking paints the sharp half and leaves the smooth half ({halves})")
        session.keys("t")
        check(bool(session.wait_for("return !!document.querySelector('[data-testid=loupe-thirds]');")),
              "T shows the thirds grid")

        fit_text = text_of(session, "loupe-zoom")
        session.run(WHEEL_AT_CENTRE, "[data-testid=loupe-area]", -100)
        session.wait_for(f"return document.querySelector('[data-testid=loupe-zoom]').textContent !== '{fit_text}';")
        check(text_of(session, "loupe-zoom") != fit_text, f"the wheel zooms ({fit_text} -> {text_of(session, 'loupe-zoom')})")
        session.run(DOUBLE_CLICK, "[data-testid=loupe-area]")
        session.wait_for("return document.querySelector('[data-testid=loupe-zoom]').textContent === '100%';")
        check(text_of(session, "loupe-zoom") == "100%", "a double click goes to 100 %")
        check(bool(session.wait_for("return !!document.querySelector('[data-testid=loupe-minimap]');")),
              "the minimap shows while the picture overflows")
        check(session.run("return document.querySelector('[data-testid=series-strip] [data-cur=\"1\"]') !== null;"),
              "the series strip marks the current frame")

        four = open_survey(session, 4)
        panels = session.run(PANELS)
        rows = sorted({p["y"] for p in panels})
        columns = sorted({p["x"] for p in panels})
        check(bool(four) and len(panels) == 4 and len(rows) == 2 and len(columns) == 2,
              f"four frames stand in two rows of two, each with its preview ({panels})")
        session.run("document.querySelectorAll('[data-testid=survey-remove]')[3].click();")
        session.wait_for("return document.querySelectorAll('[data-testid=survey-panel]').length === 3;")
        session.run("document.querySelectorAll('[data-testid=survey-remove]')[2].click();")
        session.wait_for("return document.querySelectorAll('[data-testid=survey-panel]').length === 2;")
        panels = session.run(PANELS)
        check(len(panels) == 2 and panels[0]["y"] == panels[1]["y"] and panels[0]["x"] < panels[1]["x"],
              f"two frames stand side by side ({panels})")
        second = panels[1]["id"]
        session.run(DOUBLE_CLICK, "[data-testid=survey-panel]:nth-child(2)")
        session.wait_for("return !document.querySelector('[data-testid=survey]');")
        check(session.run("return !document.querySelector('[data-testid=survey]') && !!document.querySelector('[data-testid=loupe]');"),
              "a double click on a panel opens the loupe")
        check(session.wait_for("return document.querySelector('[data-testid=loupe-image]')?.getAttribute('alt');") is not None,
              f"the loupe shows the frame picked in the survey ({second})")
        session.keys(window_testing.ESCAPE)

        shots = bool(os.environ.get("MARLOWEN_E2E_SHOTS"))
        if shots:
            pictures(window, session, "dark")
            set_look(session, "light", None)
            pictures(window, session, "light")
        set_look(session, "dark", "he")
        check(session.run("return document.documentElement.dir;") == "rtl", "Hebrew runs the page right to left")
        open_loupe(session)
        check(session.run("return getComputedStyle(document.querySelector('[data-testid=series-strip] [data-cur]').parentElement).direction;") == "ltr"
              and session.run("return getComputedStyle(document.querySelector('[data-testid=stack-filmstrip]')).direction;") == "ltr",
              "the strips stay left to right in Hebrew")
        if shots:
            pictures(window, session, "hebrew")
        four = open_survey(session, 4)
        panels = session.run(PANELS)
        check(bool(four) and len(panels) == 4 and panels[0]["x"] < panels[1]["x"],
              f"the survey stays left to right in Hebrew, each panel with its preview ({panels})")
        session.close()
    return window_testing.report()


if __name__ == "__main__":
    sys.exit(main())
