#!/usr/bin/env python3
"""The real window, driven through WebDriver under a virtual display.

Starts Xvfb, then WebKitWebDriver inside a private D-Bus session, opens the application with
--automation, and checks through the W3C WebDriver endpoints that:
  - the embedded page loads from app://localhost/ and shows the application frame with its name;
  - ai_status round-trips through the bridge (the page's own call, and a raw message), and the
    bridge answers an unknown command and a bad argument with the back end's error text;
  - an asset:// URL inside the cache folder loads, and one outside it (directly, through "..",
    or through a link) does not;
  - `preview` of a photo of the open shoot answers a file in the cache folder that the page loads
    through asset://, and `preview` of a photo elsewhere is refused without a word on the file;
  - a navigation away from app:// is refused, whether asked by WebDriver or by the page;
  - the window is titled "Marlowen 0.1.0", opens at 1440 by 900 and keeps 1100 by 680 at least;
  - a first start is dark and left to right; the light theme and Hebrew, once stored, are in force
    after a restart, with the page running right to left;
  - started with a folder, the page opens it itself and the back end streams its frames.

Usage: window_e2e_test.py PATH/TO/marlowen
Every file the application writes goes below a temporary HOME. With MARLOWEN_E2E_SHOTS set to a
folder (and ImageMagick's `import` installed), pictures of the screen are saved there: dark.png,
light-hebrew.png and dark-hebrew.png.
"""
import os
import shutil
import subprocess
import sys
import time

from window_testing import (PICTURE_SECONDS, LOAD_IMAGE, TAP, TAP_CALL, Window, asset_url, check, png_bytes, report,
                            screenshot)

def check_window(env):
    """The window as the X server sees it: title set by the setup step, size and smallest size."""
    if shutil.which("xwininfo") is None or shutil.which("xprop") is None:
        print("skip window title and size: xwininfo or xprop missing")
        return
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True).stdout
    window = next((line.split()[0] for line in tree.splitlines() if '"Marlowen 0.1.0"' in line), None)
    check(window is not None, "the window is titled \"Marlowen 0.1.0\"")
    if window is None:
        return
    info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
    check("Width: 1440" in info and "Height: 900" in info, "the window opens at 1440 by 900")
    check("Map State: IsViewable" in info, "the window is shown")
    hints = subprocess.run(["xprop", "-id", window, "WM_NORMAL_HINTS"], env=env, capture_output=True,
                           text=True).stdout
    check("minimum size: 1100 by 680" in hints, "the window cannot be made smaller than 1100 by 680")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    window = Window(sys.argv[1])
    home, env = window.home, window.env
    cache = os.path.join(env["XDG_CACHE_HOME"], "com.veltrane.marlowen")
    os.makedirs(os.path.join(cache, "thumbnails"))
    inside = os.path.join(cache, "thumbnails", "inside.png")
    outside = os.path.join(home, "outside.png")
    for path in (inside, outside):
        with open(path, "wb") as out:
            out.write(png_bytes())
    os.symlink(outside, os.path.join(cache, "thumbnails", "link.png"))
    photo = os.path.join(home, "shoot", "frame.png")
    os.makedirs(os.path.dirname(photo))
    with open(photo, "wb") as out:
        out.write(png_bytes())

    shoot = os.path.join(home, "scan-shoot")
    os.makedirs(os.path.join(shoot, "sub"))
    for name in ("a.png", os.path.join("sub", "b.png")):
        with open(os.path.join(shoot, name), "wb") as out:
            out.write(png_bytes())

    try:
        with window:
            session = window.session()
            try:
                exercise(session, inside, outside, cache)
                check_window(env)
                check_first_start_look(session, env)
                choose_theme_and_language(session)
                window.wait_stored("yqm-theme", "light", "yqm-ui-language")
            finally:
                session.close()
            scanning = window.session([shoot])
            try:
                exercise_scan(scanning, shoot)
                exercise_preview(scanning, os.path.join(os.path.realpath(shoot), "a.png"), photo, cache)
            finally:
                scanning.close()
            second = window.session()
            try:
                second.wait_for("return document.readyState === 'complete';")
                check_theme_and_language_survive(second, env)
            finally:
                second.close()
    except RuntimeError as error:  # the display, the driver or a session did not start
        print(f"FAIL {error}")
        return 1
    return report()


def exercise(session, inside, outside, cache):
    check(session.url() == "app://localhost/index.html", "the window starts on app://localhost/index.html")
    state = session.wait_for(AI_STATE)
    check(state in ("ready", "off"), f"the page's own ai_status call is answered (state {state})")
    check(session.run("return document.querySelector('[data-testid=brand]')?.textContent;") == "Marlowen",
          "the top bar shows the application's name")
    check(session.run("return document.querySelector('[data-testid=empty-state]') !== null;"),
          "with no folder the work area invites to open one")
    check(session.run("return document.styleSheets.length;") >= 1, "the stylesheet is served")

    status = session.call("ai_status")
    check(status is not None and status["ok"], "a raw ai_status message is answered")
    if status:
        keys = status["keys"]
        check(keys == ["ready", "note", "runtime", "degraded"], f"AiStatus keys in order: {keys}")
        value = status["value"]
        check(value["ready"] or bool(value["note"]), f"ai_status says why the AI is off: {value}")
        banner = session.run("return document.querySelector('[data-testid=ai-banner]') !== null;")
        check(banner == (not value["ready"]) and state == ("ready" if value["ready"] else "off"),
              f"the AI banner shows exactly when the AI is off (banner {banner}, {value['ready']})")
    unknown = session.call("Ai_status")
    check(unknown is not None and not unknown["ok"] and unknown["error"] == "command Ai_status not found",
          f"an unknown command is rejected: {unknown}")
    bad = session.call("set_verdict", {"path": "/a", "verdict": "Keep"})
    check(bad is not None and not bad["ok"] and bad["error"].startswith("command set_verdict: argument verdict:"),
          f"a bad argument is rejected with the argument error: {bad}")
    # JSON.stringify writes a lone surrogate as "\ud800", which the back end's reader refuses: the
    # call is still answered, with the reader's reason.
    session.run(TAP)
    lone = session.run_async(TAP_CALL.replace(
        "const [cmd, args, done] = arguments;",
        "const [cmd, done] = arguments; const args = {path: '/a' + String.fromCharCode(0xD800), verdict: 'keep'};"),
        "set_verdict")
    check(lone is not None and not lone["ok"] and lone["error"].startswith("message could not be read: "),
          f"a message the reader refuses is answered with the reason: {lone}")
    locale = session.call("plugin:os|locale")
    check(locale is not None and locale["ok"], f"the shell answers its own locale command: {locale}")

    reveal = session.call("plugin:opener|reveal_item_in_dir", {"path": outside + ".missing"})
    check(reveal is not None and not reveal["ok"] and reveal["error"].startswith("путь не найден: "),
          f"revealing a missing file is refused: {reveal}")

    check(session.run_async(LOAD_IMAGE, asset_url(inside)) == "loaded", "asset:// serves a file in the cache folder")
    check(session.run_async(LOAD_IMAGE, asset_url(outside)) == "refused", "asset:// refuses a file outside it")
    check(session.run_async(LOAD_IMAGE, asset_url(cache + "/thumbnails/../../../outside.png")) == "refused",
          "asset:// refuses a way out through ..")
    check(session.run_async(LOAD_IMAGE, asset_url(cache + "/thumbnails/link.png")) == "refused",
          "asset:// refuses a link that leads outside")
    check(session.run_async(LOAD_IMAGE, "app://localhost/no/such/file.png") == "refused",
          "app:// answers an unknown path with an error")

    session.go("file:///etc/hostname", timeout=5)
    time.sleep(0.5)
    check(session.url() == "app://localhost/index.html", "a WebDriver navigation to file:// is refused")
    session.run("window.location.href = 'https://example.org/';")
    time.sleep(1.0)
    check(session.url() == "app://localhost/index.html", "a navigation by the page itself is refused")
    check(session.run("return window.open('app://localhost/index.html') === null;"), "no new window opens")


# The top bar's record of the page's own ai_status call: "checking" until it is answered.
AI_STATE = ("const e = document.querySelector('[data-testid=topbar]');"
            "return e && e.dataset.ai !== 'checking' ? e.dataset.ai : null;")


# The page's ground colour and writing direction as drawn, and whether a row of two boxes puts
# its first box on the left.
PAGE_LOOK = """
const root = document.documentElement;
const row = document.createElement("div");
row.style.display = "flex";
row.innerHTML = "<span>1</span><span>2</span>";
document.body.appendChild(row);
const [first, second] = row.children;
const firstOnLeft = first.getBoundingClientRect().left < second.getBoundingClientRect().left;
row.remove();
return {theme: root.getAttribute("data-theme"), dir: root.getAttribute("dir"), lang: root.getAttribute("lang"),
        ground: getComputedStyle(document.body).backgroundColor, direction: getComputedStyle(document.body).direction,
        firstOnLeft};
"""


def check_first_start_look(session, env):
    """A first start with nothing stored: dark theme, left to right."""
    look = session.run(PAGE_LOOK)
    check(look["theme"] == "dark" and look["ground"] == "rgb(14, 16, 19)",
          f"a first start is drawn in the dark theme: {look}")
    check(look["dir"] == "ltr" and look["firstOnLeft"], f"a first start runs left to right: {look}")
    screenshot(env, "dark")


def choose_theme_and_language(session):
    """Stores the light theme and Hebrew the way the settings store them."""
    session.run("localStorage.setItem('yqm-theme', 'light'); localStorage.setItem('yqm-ui-language', 'he');")


def check_theme_and_language_survive(session, env):
    """After a restart the stored theme and language are in force from the start, and Hebrew mirrors rows."""
    look = session.wait_for(AI_STATE) and session.run(PAGE_LOOK)
    check(bool(look) and look["theme"] == "light" and look["ground"] == "rgb(231, 233, 237)",
          f"the light theme survives a restart: {look}")
    check(bool(look) and look["lang"] == "he" and look["dir"] == "rtl" and look["direction"] == "rtl",
          f"Hebrew survives a restart and turns the page right to left: {look}")
    check(bool(look) and not look["firstOnLeft"], f"in Hebrew a row runs from the right: {look}")
    screenshot(env, "light-hebrew")
    session.run("document.documentElement.setAttribute('data-theme', 'dark');")
    time.sleep(0.3)
    screenshot(env, "dark-hebrew")


def exercise_preview(session, photo, elsewhere, cache):
    """The loupe's road: `preview` answers a JPEG in the cache, which the page shows through asset://;
    a photo outside the open shoot gets the one refusal."""
    reply = session.call("preview", {"path": elsewhere}) or {}
    check(reply.get("ok") is False and reply.get("error") == f"{elsewhere}: не кадр открытой съёмки",
          f"preview of a photo outside the open shoot is refused: {reply}")
    reply = session.call("preview", {"path": photo}) or {}
    check(reply.get("ok") is True, f"preview of a photo is answered: {reply}")
    if not reply.get("ok"):
        return
    path = reply["value"]
    check(os.path.dirname(path) == os.path.join(cache, "thumbnails") and path.endswith(".jpg"),
          f"the preview lies in the cache's thumbnails: {path}")
    check(session.run_async(LOAD_IMAGE, asset_url(path)) == "loaded", "the page loads the preview through asset://")


def exercise_scan(session, shoot):
    """Started with a folder: the page opens it itself; opened again, the back end streams its frames
    and phases through "done"."""
    # The tap goes in with the test's first call, once the page's own open of the folder has
    # finished; it records every event from then on, whichever calls the page makes meanwhile.
    opened_by_page = session.wait_for(
        "const t = document.querySelector('[data-testid=status-total]');"
        "return t && document.querySelector('[data-testid=scan-strip]') === null ? t.textContent : null;",
        PICTURE_SECONDS, "the scan of the folder of the command line to end")
    check(bool(opened_by_page) and opened_by_page.split()[-1] == "2",
          f"the page opens the folder of the command line and shows its two frames: {opened_by_page}")
    startup = session.call("startup_folder")
    check(startup is not None and startup["ok"] and startup["value"] == shoot,
          f"startup_folder answers the folder of the command line: {startup}")
    reply = session.call("open_folder", {"path": shoot}) or {}
    check(reply.get("ok") is True and reply["value"]["root"] == os.path.realpath(shoot),
          f"open_folder answers the canonical root: {reply}")
    done = session.wait_for(
        "return window.__tap.events.some(e => e.event === 'scan-progress' && e.payload.phase === 'done');",
        PICTURE_SECONDS, "the second scan to reach done")
    check(bool(done), "the scan reaches its phase done")
    events = session.run("return window.__tap.events;") or []
    phases = []
    for event in events:
        if event["event"] == "scan-progress" and (not phases or phases[-1] != event["payload"]["phase"]):
            phases.append(event["payload"]["phase"])
    check(phases == ["collecting", "analyzing", "done"], f"the phases arrive in order: {phases}")
    complete = sorted(e["payload"]["id"] for e in events
                      if e["event"] == "scan-frame" and not e["payload"]["analyzing"])
    check(complete == ["a.png", "sub/b.png"], f"both frames arrive complete: {complete}")


if __name__ == "__main__":
    sys.exit(main())
