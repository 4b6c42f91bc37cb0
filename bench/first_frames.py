#!/usr/bin/env python3
"""The window's first seconds, as `scripts/run FOLDER` starts it, under a virtual display.

Starts the application plainly (no WebDriver) on a folder and takes a picture of the screen every
INTERVAL seconds; prints, per picture, the time since the start and the colours at three places of
the window (the header, the middle of the work area and the footer), `none` while no window is
mapped yet. With --theme light the webview's storage is set to the light theme by a first run, as a
user who chose it has it.

Usage: first_frames.py PATH/TO/marlowen [--folder DIR] [--theme dark|light] [--count N] [--interval S]
With MARLOWEN_E2E_SHOTS set to a folder, the pictures are kept there (start-<theme>-<ms>.png).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "shell"))
import grid_photos  # noqa: E402
import window_testing  # noqa: E402
from window_testing import testid  # noqa: E402

PLACES = {"header": (700, 20), "work": (700, 450), "footer": (700, 885)}


def colours(env, picture):
    pixel_format = " ".join(f"%[pixel:p{{{x},{y}}}]" for x, y in PLACES.values())
    answer = subprocess.run(["convert", picture, "-format", pixel_format, "info:"], env=env, capture_output=True, text=True)
    return answer.stdout.split()


def store_light(window):
    session = window.session()
    session.wait_for(f"return {testid('footer')} !== null;", what="the page")
    session.set_look("light")
    window.wait_stored("yqm-theme", "light")
    window_testing.wait_until(lambda: any("light" in open(os.path.join(d, "theme")).read()
                                          for d, _, names in os.walk(window.home) if "theme" in names),
                              what="the shell to remember the light theme")
    session.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary")
    parser.add_argument("--folder")
    parser.add_argument("--theme", choices=("dark", "light"), default="dark")
    parser.add_argument("--count", type=int, default=14)
    parser.add_argument("--interval", type=float, default=0.25)
    options = parser.parse_args()
    folder = options.folder or os.path.join(tempfile.mkdtemp(prefix="marlowen-start-"), "shoot")
    if not options.folder:
        grid_photos.write_shoot(folder, 12, burst_size=1)
    keep = os.environ.get("MARLOWEN_E2E_SHOTS")
    pictures = keep or tempfile.mkdtemp(prefix="marlowen-start-shots-")
    os.makedirs(pictures, exist_ok=True)
    with window_testing.Window(options.binary) as window:
        if options.theme == "light":
            store_light(window)
            time.sleep(1.0)  # the automated window is gone
        app = subprocess.Popen([os.path.abspath(options.binary), folder], env=window.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        start = time.monotonic()
        try:
            print(f"{'ms':>6}  {'header':>8} {'work':>8} {'footer':>8}   (theme {options.theme}, load "
                  f"{open('/proc/loadavg').read().split()[0]})", flush=True)
            for _ in range(options.count):
                now = time.monotonic() - start
                name = os.path.join(pictures, f"start-{options.theme}-{int(now * 1000):05}.png")
                subprocess.run(["import", "-window", "root", name], env=window.env, check=False)
                found = colours(window.env, name)
                black = all(c in ("srgb(0,0,0)", "gray(0)", "black") for c in found)
                shown = ["none"] * 3 if black else [c.replace("srgb", "") for c in found]
                print(f"{int(now * 1000):6}  " + " ".join(f"{c:>8}" for c in shown), flush=True)
                if not keep:
                    os.remove(name)
                time.sleep(max(0.0, start + now + options.interval - time.monotonic()))
        finally:
            window_testing.stop(app)
    return 0


if __name__ == "__main__":
    sys.exit(main())
