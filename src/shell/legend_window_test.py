#!/usr/bin/env python3
"""The key legend and the language list in every language, in the real window at its default size.

Starts the application with no folder, opens the settings and, for each of the 20 languages, checks
that every hint of the footer's key legend lies whole inside the footer (nothing cut off or scrolled
away) and that the legend keeps to one 36-pixel line at the default width. Prints, per language, the
width the legend takes on one line and the footer's lines.

Also checks that an installed font covers every character of every language's own name, so that the
settings' language list draws no empty boxes.

Usage: legend_window_test.py PATH/TO/marlowen
With MARLOWEN_E2E_SHOTS set to a folder, a picture of the settings' language list with all 20 names
is saved there (languages.png).
"""
import subprocess
import sys

import window_testing
from window_testing import check, click, testid

DEFAULT_WIDTH = 1440

# The footer's box, the width its hints take on one line, and every hint that is not whole inside it.
MEASURE = """
const footer = document.querySelector('[data-testid="footer"]');
const box = footer.getBoundingClientRect();
const style = getComputedStyle(footer);
const hints = [...footer.children];
const gap = parseFloat(style.columnGap) || 0;
const oneLine = hints.reduce((sum, hint) => sum + hint.getBoundingClientRect().width, 0)
  + gap * (hints.length - 1) + parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
const tops = new Set(hints.map((hint) => Math.round(hint.getBoundingClientRect().top)));
const cut = hints.filter((hint) => {
  const r = hint.getBoundingClientRect();
  return r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5
    || hint.scrollWidth > Math.ceil(r.width) + 1;
}).map((hint) => hint.textContent);
return {lang: document.documentElement.lang, viewport: innerWidth, width: box.width, height: box.height,
        oneLine: Math.round(oneLine), lines: tops.size, cut, scrolls: footer.scrollWidth > footer.clientWidth + 1};
"""


def measure(session):
    """MEASURE once the page's fonts have loaded and it has drawn twice more since the last change."""
    session.run_async("const done = arguments[0];"
                      "document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));")
    return session.run(MEASURE)


def set_language(session, code):
    session.run("const s = " + testid("language-select") + "; s.value = arguments[0];"
                "s.dispatchEvent(new Event('change', {bubbles: true}));", code)


def uncovered(names):
    """The characters of NAMES that no installed font has (fontconfig decides what the window draws)."""
    missing = []
    for char in sorted(set("".join(names)) - {" "}):
        found = subprocess.run(["fc-list", f":charset={ord(char):x}", "family"], capture_output=True, text=True)
        if not found.stdout.strip():
            missing.append(char)
    return missing


def show_language_list(window, session):
    """A picture of the language list with all its names at once (drawn as a list box in the page)."""
    select = testid("language-select")
    session.run(f"{select}.size = 20; {select}.style.height = 'auto';")
    shown = session.wait_for(f"return {select}.getBoundingClientRect().height > 200;")
    check(bool(shown), "the language list opens as a list box with every name")
    window.screenshot("languages")
    session.run(f"{select}.size = 0; {select}.style.height = '';")


def main(binary):
    with window_testing.Window(binary) as window:
        session = window.session()
        ready = session.wait_for(f"return {testid('footer')} !== null && {testid('settings-button')} !== null;")
        check(bool(ready), "the window shows the footer and the settings button")
        click(session, "settings-button")
        check(bool(session.wait_for(f"return {testid('language-select')} !== null;")), "the settings dialog opens")
        codes = session.run("return [..." + testid("language-select") + ".options].map((o) => o.value);")
        check(len(codes) == 20, f"the language list holds 20 languages ({len(codes)})")
        print(f"{'lang':6} {'one line':>8} {'footer':>7} lines", flush=True)
        for code in codes:
            set_language(session, code)
            session.wait_for(f"return document.documentElement.lang === '{code}';")
            m = measure(session)
            print(f"{m['lang']:6} {m['oneLine']:8} {round(m['width']):7} {m['lines']:5}", flush=True)
            check(m["lang"] == code, f"{code}: the page switched language")
            check(m["viewport"] == DEFAULT_WIDTH, f"{code}: the window is {DEFAULT_WIDTH} px wide ({m['viewport']})")
            check(not m["cut"] and not m["scrolls"], f"{code}: every key hint is whole inside the footer {m['cut']}")
            check(m["lines"] == 1 and round(m["height"]) == 36,
                  f"{code}: the legend keeps to one 36-pixel line ({m['lines']} lines, {m['height']} px)")
        set_language(session, "en")
        session.wait_for("return document.documentElement.lang === 'en';")
        # A narrower window wraps the legend instead of cutting it: the footer as wide as the
        # narrowest window (1,100 px) in the longest language.
        set_language(session, "bg")
        session.wait_for("return document.documentElement.lang === 'bg';")
        session.run(testid("footer") + ".style.width = '1100px';")
        m = measure(session)
        check(not m["cut"] and m["lines"] == 2, f"bg at 1,100 px: the legend wraps onto two lines, whole ({m['lines']}, {m['cut']})")
        session.run(testid("footer") + ".style.width = '';")
        set_language(session, "en")
        session.wait_for("return document.documentElement.lang === 'en';")
        names = session.run("return [..." + testid("language-select") + ".options].map((o) => o.textContent);")
        missing = uncovered(names)
        check(not missing, f"a font covers every language's own name {missing}")
        show_language_list(window, session)
        session.close()
    return window_testing.report()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
