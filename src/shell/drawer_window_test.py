#!/usr/bin/env python3
"""The side drawer in the real window, on a generated folder of photos.

Checks that the drawer shows while the folder is open and counts every frame; that the histogram
of the current frame is drawn on its canvas (its pixels are read back); that a filter row (a verdict
or a finding) filters the frames and the filter box counts them; that the star filter narrows them
to none and "Any" lifts it; and that "All to Reject" moves the filtered files into _Rejected only on
its second press, after which "Restore everything from _Rejected" brings every file back.

Usage: drawer_window_test.py PATH/TO/marlowen
With MARLOWEN_E2E_SHOTS set to a folder, pictures are saved there: drawer-dark.png,
drawer-filtered-dark.png, drawer-light.png and drawer-hebrew.png.
"""
import os
import shutil
import sys
import tempfile

import window_testing
from window_testing import PICTURE_SECONDS, check, click, rgb_png, testid, text_of, wait_settled, wait_until

FRAMES = 6


def write_png(path, width, height, pixel):
    """An 8-bit RGB PNG whose pixel (x, y) is pixel(x, y) -> (r, g, b)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    with open(path, "wb") as out:
        out.write(rgb_png(width, height, bytes(rows)))


def make_shoot(folder):
    """Six photos of different colour and detail: gradients crossed by a checker of varying pitch."""
    os.makedirs(folder)
    tints = [(255, 120, 60), (60, 200, 255), (200, 200, 200), (255, 60, 200), (90, 255, 90), (40, 40, 60)]
    for i, (r, g, b) in enumerate(tints):
        pitch = 2 + 3 * i

        def pixel(x, y, r=r, g=g, b=b, pitch=pitch):
            light = (x * 255 // 239) if ((x // pitch + y // pitch) % 2) else (y * 255 // 179)
            return (r * light // 255, g * light // 255, b * light // 255)
        write_png(os.path.join(folder, f"frame_{i + 1}.png"), 240, 180, pixel)


# Rows that count frames, in the order a test picks one to filter by: the verdicts, then the findings.
ROWS = ["keep", "maybe", "reject", "notPhoto", "faceUnclear", "eyesLookClosed", "croppedByJoint", "motionBlur",
        "defocus", "subjectSoft", "overexposed", "underexposed", "silhouette", "emptyFrame"]

# The drawer's counts per row.
COUNTS = """
const rows = [...arguments[0], "noPeople"];
return Object.fromEntries(rows.map((key) => [key,
  Number(document.querySelector(`[data-testid="filter-${key}-count"]`)?.textContent ?? -1)]));
"""

# The histogram canvas read back: its size and how many of its pixels are drawn, in which colours.
HISTOGRAM = """
const canvas = document.querySelector('[data-testid="histogram-canvas"]');
if (!canvas || canvas.dataset.ready !== "true") return null;
const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
let drawn = 0, red = 0, green = 0, blue = 0;
for (let i = 0; i < data.length; i += 4) {
  if (data[i + 3] === 0) continue;
  drawn += 1;
  if (data[i] > 0) red += 1;
  if (data[i + 1] > 0) green += 1;
  if (data[i + 2] > 0) blue += 1;
}
const box = canvas.getBoundingClientRect();
return {width: canvas.width, height: canvas.height, shownHeight: box.height, drawn, red, green, blue};
"""


def settled_counts(session):
    """The counts once the scan has ended, every frame is counted and nothing changed for a second
    and a half (the series, which set the proposed verdicts, come in shortly after the scan)."""
    session.wait_scanned(FRAMES)
    return wait_settled(lambda: session.run(COUNTS, ROWS), f"the drawer's counts to settle on {FRAMES} frames",
                        ready=lambda c: c["keep"] + c["maybe"] + c["reject"] == FRAMES)


def files_in(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".png")) if os.path.isdir(folder) else []


def exercise(session, window, shoot):
    shown = session.wait_for(f"return {testid('drawer')} !== null;")
    check(bool(shown), "the drawer shows while the folder is open")
    if not shown:
        return
    counts = settled_counts(session)
    check(counts["keep"] + counts["maybe"] + counts["reject"] == FRAMES and counts["noPeople"] == FRAMES,
          f"the drawer counts every frame: {counts}")

    histogram = session.wait_for("return (() => {" + HISTOGRAM + "})();", PICTURE_SECONDS, "the histogram to be drawn")
    check(bool(histogram) and histogram["width"] == 256 and histogram["height"] == 80
          and histogram["shownHeight"] == 80, f"the histogram canvas is 256 x 80, shown 80 high: {histogram}")
    check(bool(histogram) and histogram["drawn"] > 1000 and min(histogram["red"], histogram["green"],
                                                               histogram["blue"]) > 0,
          f"the histogram is drawn in red, green and blue: {histogram}")
    window.screenshot("drawer-dark")

    # A row that narrows the frames when there is one (which rows match depends on the analysis).
    narrowing = [key for key in ROWS if 0 < counts[key] < FRAMES]
    row = narrowing[0] if narrowing else max(("keep", "maybe", "reject"), key=lambda key: counts[key])
    expected = counts[row]
    check(text_of(session, "filter-actions") is None, "no filter box while no filter is on")
    click(session, f"filter-{row}")
    preview = session.wait_for(f"return {testid('filter-preview')}?.querySelector('b')?.textContent;")
    check(preview == str(expected), f"the {row} row filters the frames to {expected} of {FRAMES}: {preview}")
    check(session.wait_for(f"return {testid('filter-' + row)}.getAttribute('aria-pressed') === 'true';"),
          "the pressed row says so")
    if session.run("return document.querySelector('[data-testid=grid]') !== null;"):
        tiles = session.wait_for(f"const n = document.querySelectorAll('[data-testid=frame-tile]').length;"
                                 f"return n === {expected} ? n : null;")
        check(tiles == expected, f"the grid shows the {expected} frames under the filter: {tiles}")
    else:
        print("skip the grid's tiles: no grid on the page")
    window.screenshot("drawer-filtered-dark")

    click(session, "min-stars-1")
    none = session.wait_for(f"return {testid('filter-preview')}?.querySelector('b')?.textContent === '0';")
    check(bool(none) and session.run(f"return {testid('all-to-reject')}.disabled;"),
          "one star and up leaves no frame, and All to Reject is disabled")
    click(session, "min-stars-any")
    back = session.wait_for(f"const b = {testid('filter-preview')}?.querySelector('b')?.textContent;"
                            f"return b === '{expected}' && {testid('min-stars-any')}.disabled ? b : null;")
    check(back == str(expected),
          f"Any lifts the star filter and is then disabled: {back}")

    rejected = os.path.join(shoot, "_Rejected")
    click(session, "all-to-reject")
    armed = session.wait_for(f"const t = {testid('all-to-reject')}.textContent; return t.startsWith('Sure?') ? t : null;",
                             what="the first press to arm All to Reject")
    check(armed == f"Sure? {expected} pcs." and files_in(rejected) == [],
          f"the first press only arms the button: {armed}")
    click(session, "all-to-reject")
    message = session.wait_for(f"return {testid('filter-message')}?.textContent;")
    check(message == f"Moved to _Rejected: {expected}.", f"the move reports its count: {message}")
    check(len(files_in(rejected)) == expected and len(files_in(shoot)) == FRAMES - expected,
          f"{expected} files lie in _Rejected: {files_in(rejected)}")

    click(session, "restore-all")
    restored = session.wait_for(f"return {testid('filter-actions')} === null;")
    check(bool(restored), "the restore reloads the folder, which clears the filter")
    wait_until(lambda: len(files_in(shoot)) == FRAMES, what=f"the {FRAMES} files to be back in the shoot")
    check(len(files_in(shoot)) == FRAMES and files_in(rejected) == [],
          f"every file is back in its place: {files_in(shoot)}")
    counts = settled_counts(session)
    check(counts["keep"] + counts["maybe"] + counts["reject"] == FRAMES, f"the reload counts every frame: {counts}")
    message = session.wait_for(f"return {testid('restore-message')}?.textContent;")
    check(message == f"Restored to their places: {expected}."
          and bool(session.wait_for(f"return {testid('restore-all')} === null;")),
          f"the restore's result stands, and nothing is left to restore: {message}")


def look(session, window, theme, language, name):
    """Stores the theme and the language, reloads the page and takes a picture of the drawer."""
    session.set_look(theme, language)
    ready = session.wait_for("return (() => {" + HISTOGRAM + "})();", PICTURE_SECONDS, "the histogram to be drawn")
    check(bool(ready), f"after a reload in {theme}/{language} the drawer draws its histogram again")
    side = session.run(f"const box = {testid('drawer')}.getBoundingClientRect();"
                       "return {left: box.left, right: box.right, width: innerWidth};")
    if language == "he":
        check(side["left"] < side["width"] / 2, f"in Hebrew the drawer stands at the left: {side}")
    else:
        check(side["right"] >= side["width"] - 1, f"the drawer stands at the right: {side}")
    window.screenshot(name)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    work = tempfile.mkdtemp(prefix="marlowen-drawer-")
    shoot = os.path.join(work, "shoot")
    try:
        make_shoot(shoot)
        with window_testing.Window(sys.argv[1]) as window:
            session = window.session([shoot])
            try:
                exercise(session, window, shoot)
                look(session, window, "light", "en", "drawer-light")
                look(session, window, "dark", "he", "drawer-hebrew")
            finally:
                session.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return window_testing.report()


if __name__ == "__main__":
    sys.exit(main())
