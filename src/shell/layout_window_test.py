#!/usr/bin/env python3
"""What lies over what in the real window, at 1,280 and 1,440 px wide.

Starts the application on a folder of generated photos and checks that:
  - with frames selected, the selection bar covers no control of the grid (nor its last row of
    tiles) and none of the loupe (the stars and colour labels of its rating bar, its strips);
  - the shell keeps the theme the page names (for the first frame of the next start);
  - the toolkit's own pop-up of a drop-down list (the sort) lines its entries up at the right in
    Hebrew and at the left in English, as the page reads;
  - in stacks mode every control of the top bar shows its whole text (none cut, hidden or pushed
    out of the header) at 1,280 px in each of the 20 languages, and at 1,440 px in English.
Prints, per language, the header's height (48 px on one line, more when it takes a second).

Usage: layout_window_test.py PATH/TO/marlowen
With MARLOWEN_E2E_SHOTS set to a folder, pictures are saved there: the loupe with a selection in the
dark and light themes and in Hebrew, the grid with a selection, the sort list opened in Hebrew and
English (dark), stacks mode at 1,440 and 1,280 px.
"""
import os
import sys
import tempfile
import time

import grid_photos
import window_testing
from window_testing import CTRL, ESCAPE, check, testid, wait_until

PHOTOS = 14
WIDTHS = (1280, 1440)
HEIGHT = 900

# Every control on screen that the selection bar's own box overlaps: buttons, lists, inputs, links
# and tiles outside the bar, each by its test id, label or text.
COVERED = """
const bar = document.querySelector('[data-testid=selection-bar]');
if (!bar) return null;
const b = bar.getBoundingClientRect();
const controls = document.querySelectorAll(
  'button, select, input, a[href], [role=button], [role=tab], [data-testid=frame-tile], [data-testid=stack-tile]');
const covered = [];
for (const el of controls) {
  if (bar.contains(el)) continue;
  const r = el.getBoundingClientRect();
  if (r.width === 0 || r.height === 0) continue;
  if (getComputedStyle(el).visibility === 'hidden') continue;
  const across = Math.min(b.right, r.right) - Math.max(b.left, r.left);
  const down = Math.min(b.bottom, r.bottom) - Math.max(b.top, r.top);
  if (across > 0.5 && down > 0.5) {
    covered.push(el.dataset.testid || el.getAttribute('aria-label') || el.textContent.trim().slice(0, 30));
  }
}
return {covered, bar: [b.left, b.top, b.right, b.bottom], width: innerWidth};
"""

# The header's controls whose text is not whole: hidden (sr-only), cut by its box, or lying outside
# the header; and the header's height.
TOP_BAR = """
const header = document.querySelector('[data-testid=topbar]');
const h = header.getBoundingClientRect();
const spans = [...header.querySelectorAll('button > span, label > span')].filter((s) => s.textContent.trim());
const selects = [...header.querySelectorAll('select')];
const bad = [];
for (const el of [...spans, ...selects]) {
  const r = el.getBoundingClientRect();
  const style = getComputedStyle(el);
  const hidden = r.width < 2 || style.position === 'absolute' && style.clip !== 'auto';
  const cut = el.scrollWidth > Math.ceil(el.clientWidth) + 1 && el.tagName !== 'SELECT';
  const outside = r.left < h.left - 0.5 || r.right > h.right + 0.5 || r.top < h.top - 0.5 || r.bottom > h.bottom + 0.5;
  if (hidden || cut || outside) bad.push((el.textContent || el.value).trim().slice(0, 30) + (hidden ? ' (hidden)' : cut ? ' (cut)' : ' (outside)'));
}
// A list shows its chosen entry whole when it is at least as wide as that text.
for (const select of selects) {
  const probe = document.createElement('span');
  probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap;font:' + getComputedStyle(select).font;
  probe.textContent = select.selectedOptions[0]?.textContent ?? '';
  document.body.appendChild(probe);
  const text = probe.getBoundingClientRect().width;
  probe.remove();
  if (select.clientWidth < text) bad.push(probe.textContent + ' (list cut)');
}
return {lang: document.documentElement.lang, width: innerWidth, height: Math.round(h.height),
        overflow: header.scrollWidth > header.clientWidth + 1, bad, count: spans.length + selects.length};
"""


def settle(session):
    """Waits until the page's fonts are in and it has drawn twice since the last change."""
    session.run_async("const done = arguments[0];"
                      "document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));")


def resize(session, width):
    session.driver.request("POST", f"/session/{session.id}/window/rect", {"width": width, "height": HEIGHT})
    return session.wait_for("return innerWidth === arguments[0];", what=f"the page to be {width} px wide",
                            args=(width,))


def set_language(session, code):
    """Picks CODE in the settings' language list, as a user does, and closes the settings."""
    session.run(f"{testid('settings-button')}.click();")
    session.wait_for(f"return {testid('language-select')} !== null;", what="the settings")
    session.run("const s = " + testid("language-select") + "; s.value = arguments[0];"
                "s.dispatchEvent(new Event('change', {bubbles: true}));", code)
    session.keys(ESCAPE)
    session.wait_for(f"return {testid('language-select')} === null && document.documentElement.lang === arguments[0];",
                     what=f"the page in {code} with the settings closed", args=(code,))


def remembered(home):
    """The theme the shell keeps beside the webview's storage, or None."""
    for folder, _, names in os.walk(home):
        if "theme" in names and os.path.basename(folder) == "webview":
            with open(os.path.join(folder, "theme"), encoding="utf-8") as kept:
                return kept.read()
    return None


def shot(window, name):
    time.sleep(0.4)  # transitions end
    window.screenshot(name)


def check_covered(session, where):
    settle(session)
    found = session.wait_for(COVERED, what="the selection bar")
    check(found is not None and not found["covered"],
          f"{where}: the selection bar covers no control {found and found['covered']}")


def exercise_selection(window, session):
    for width in WIDTHS:
        resize(session, width)
        session.keys(ESCAPE)
        session.run("document.activeElement?.blur();")
        session.keys("g")
        session.wait_for(f"return {testid('grid')} !== null;", what="the grid")
        session.keys(CTRL, "a")
        # The grid scrolled to its end: its last row is what the bar could cover.
        session.run(f"const g = {testid('grid')}; g.scrollTop = g.scrollHeight;")
        check_covered(session, f"grid at {width} px")
        if width == 1440:
            shot(window, "selection-grid-dark")
        session.keys("e")
        session.wait_for(f"return {testid('loupe-rating')} !== null && {testid('selection-bar')} !== null;",
                         what="the loupe with the selection bar")
        check_covered(session, f"loupe at {width} px")
        stars = session.run(f"return {testid('star-3')} !== null && document.querySelector('[data-testid=label-buttons] button') !== null;")
        check(bool(stars), f"loupe at {width} px: the rating bar's stars and labels are there")
    for look, language, name in (("light", None, "light"), ("dark", "he", "hebrew"), ("dark", "en", "dark")):
        session.set_look(look, language)
        # The page names its theme to the shell, which keeps it for the next start's first frame.
        check(bool(wait_until(lambda: remembered(window.home) == look, what=f"the shell to remember {look}")),
              f"the shell remembers the {look} theme for the next start")
        session.wait_for(f"return {testid('frame-tile')} !== null || {testid('loupe')} !== null;", what="frames")
        session.keys("e")
        session.keys(CTRL, "a")
        session.wait_for(f"return {testid('selection-bar')} !== null;", what="the selection bar")
        check_covered(session, f"loupe in {name}")
        shot(window, f"selection-loupe-{name}")


def list_alignment(rows):
    """The side at which the lines of text of a pop-up list (ROWS of pixels) line up, "left" or
    "right"; None when neither clearly does. In each row the ink is what differs from the row's own
    ground (the highlighted entry has another); the border is left out."""
    lines, line = [], None
    for row in rows[2:-2]:
        inner = row[2:-2]
        ground = max(set(inner), key=inner.count)
        ink = [i for i, p in enumerate(inner) if max(abs(a - b) for a, b in zip(p, ground)) > 60]
        if ink:
            line = [ink[0], ink[-1]] if line is None else [min(line[0], ink[0]), max(line[1], ink[-1])]
        elif line is not None:
            lines.append(line)
            line = None
    if line is not None:
        lines.append(line)
    if len(lines) < 3:
        return None
    spread_left = max(l for l, _ in lines) - min(l for l, _ in lines)
    spread_right = max(r for _, r in lines) - min(r for _, r in lines)
    if spread_left * 3 < spread_right:
        return "left"
    if spread_right * 3 < spread_left:
        return "right"
    return None


def exercise_drop_down(window, session):
    """A real click on the sort list opens the toolkit's pop-up, laid out as the page's language reads."""
    pointer = window_testing.XPointer.open(window.env["DISPLAY"])
    if pointer is None:
        print("skip: the sort list's pop-up needs libX11 and libXtst")
        return
    try:
        for language, side in (("he", "right"), ("en", "left")):
            session.set_look("dark", language)
            session.wait_for(f"return {testid('sort-select')} !== null && !{testid('sort-select')}.disabled;",
                             what="the sort list")
            settle(session)
            r = session.run(f"const r = {testid('sort-select')}.getBoundingClientRect();"
                            "return [r.left, r.top, r.right, r.bottom];")
            pointer.move((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
            pointer.click(1)
            box = wait_until(pointer.popup, 10, "the sort list's pop-up")
            time.sleep(0.5)  # drawn
            shot(window, f"sort-list-dark-{language}")
            found = box and list_alignment(pointer.pixels(*box))
            check(found == side, f"{language}: the sort list's pop-up lines its entries up at the {side} ({found})")
            session.keys(ESCAPE)
            wait_until(lambda: pointer.popup() is None, 10, "the pop-up to close")
            # The list keeps the focus, and would take the next keys as the first letters of its entries.
            session.run("document.activeElement?.blur();")
            pointer.move(5, 5)
    finally:
        pointer.close()


def exercise_top_bar(window, session, codes):
    session.keys(ESCAPE)
    session.keys("g")
    if not session.run(f"return {testid('stacks-toggle')}.getAttribute('aria-pressed') === 'true';"):
        session.keys("s")
    session.wait_for(f"return {testid('gap-select')} !== null;", what="stacks mode")
    resize(session, 1440)
    settle(session)
    m = session.run(TOP_BAR)
    check(not m["bad"] and not m["overflow"], f"en at 1440 px in stacks mode: every label of the top bar is whole {m['bad']}")
    shot(window, "stacks-1440-en")
    resize(session, 1280)
    print(f"{'lang':6} {'header':>6} controls", flush=True)
    for code in codes:
        set_language(session, code)
        settle(session)
        m = session.run(TOP_BAR)
        print(f"{code:6} {m['height']:6} {m['count']}", flush=True)
        check(not m["bad"] and not m["overflow"], f"{code} at 1280 px in stacks mode: every label of the top bar is whole {m['bad']}")
        if code in ("en", "de", "he", "ar"):
            shot(window, f"stacks-1280-{code}")
    set_language(session, "en")
    session.keys("s")


def main(binary):
    shoot = os.path.join(tempfile.mkdtemp(prefix="marlowen-layout-"), "shoot")
    grid_photos.write_shoot(shoot, PHOTOS, burst_size=1)
    with window_testing.Window(binary) as window:
        session = window.session([shoot])
        session.wait_scanned(PHOTOS)
        session.run(f"{testid('settings-button')}.click();")
        session.wait_for(f"return {testid('language-select')} !== null;", what="the settings")
        codes = session.run("return [..." + testid("language-select") + ".options].map((o) => o.value);")
        session.keys(ESCAPE)
        exercise_selection(window, session)
        exercise_drop_down(window, session)
        exercise_top_bar(window, session, codes)
        session.close()
    return window_testing.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
