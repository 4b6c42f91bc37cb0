#!/usr/bin/env python3
"""The cache folder full, read-only or left with the leftovers of killed scans, in the real window.

Starts the application on a folder of generated photos with its cache folder on a tiny file system
of the test's own, and checks that:
  - with the cache full, and then mounted read-only, every photo still arrives and can be decided,
    without a picture, and one banner names the cache folder;
  - the loupe still shows the photo sharp: its preview comes as the picture itself;
  - with room again, the next opening makes every thumbnail and the banner is gone;
  - scans killed in the middle leave no temporary file in the cache once the folder is opened again.
Prints the photos shown with the cache full and the temporaries left after the kills, before and
after the next opening.

Mounting needs root (as CI runs); elsewhere the test says so and passes without checking.

Usage: cache_window_test.py PATH/TO/marlowen
With MARLOWEN_E2E_SHOTS set to a folder, pictures of the banner over the grid and over the loupe
are saved there in the dark theme, the light theme and in Hebrew.
"""
import ctypes
import os
import re
import signal
import sys
import tempfile
import time

import window_testing
from window_testing import ESCAPE, check, wait_until
from frame_window_test import photo_png
from shoot_window_test import application_pids

PHOTOS = 16
KILLS = 8
APP_FOLDER = "com.veltrane.marlowen"
TEMPORARY = re.compile(r"^\.[0-9a-f]{16}.*\.[0-9]+\.[0-9]+\.part$")
libc = ctypes.CDLL(None, use_errno=True)
MS_RDONLY = 1
MNT_DETACH = 2


def mount_tiny(folder, read_only):
    """A 64 KiB tmpfs at FOLDER, filled to the last byte (or mounted read-only); False where this
    process may not mount."""
    os.makedirs(folder, exist_ok=True)
    flags = MS_RDONLY if read_only else 0
    if libc.mount(b"tmpfs", folder.encode(), b"tmpfs", flags, b"size=64k,mode=0755") != 0:
        return False
    if not read_only:
        try:
            with open(os.path.join(folder, "filler"), "wb") as filler:
                while True:
                    filler.write(b"x" * 4096)
                    filler.flush()
        except OSError:
            pass
    return True


def unmount(folder):
    libc.umount2(folder.encode(), MNT_DETACH)


def temporaries(cache):
    found = 0
    for folder in ("thumbnails", "peak"):
        try:
            found += sum(1 for name in os.listdir(os.path.join(cache, folder)) if TEMPORARY.match(name))
        except OSError:
            pass
    return found


BANNER = "return document.querySelector('[data-testid=cache-banner]')?.textContent ?? null;"
THUMBS = "return [...document.querySelectorAll('[data-testid=grid] img')].filter((i) => i.naturalWidth > 0).length;"
LOUPE_PREVIEW = ("const image = document.querySelector('[data-testid=loupe-image]');"
                 "return image && image.dataset.kind === 'preview' && image.complete && image.naturalWidth > 0"
                 " ? image.getAttribute('src').slice(0, 23) : null;")


def check_loupe(window, session, what, shot=None):
    """Opens the loupe on the current frame, waits for its sharp preview and goes back to the grid."""
    session.keys("e")
    source = session.wait_for(LOUPE_PREVIEW, what=f"{what}: the loupe's preview")
    check(source == "data:image/jpeg;base64,", f"{what}: the preview comes as the picture itself ({source!r})")
    check(session.run(BANNER) is not None, f"{what}: the banner stays over the loupe")
    if shot:
        window.screenshot(shot)
    # Escape clears a selection first, then leaves the loupe.
    def in_grid():
        # The loupe stays in the page, hidden, once opened.
        if session.run("return !document.querySelector('[data-testid=loupe]')?.offsetParent;"):
            return True
        session.keys(ESCAPE)
        return False
    wait_until(in_grid, what=f"{what}: back to the grid")


def check_full_cache(window, shoot, cache, read_only):
    what = "read-only" if read_only else "full"
    if not mount_tiny(cache, read_only):
        return False
    try:
        session = window.session([shoot])
        session.wait_scanned(PHOTOS)
        banner = session.wait_for(BANNER, what="the cache banner")
        check(cache in banner, f"{what}: the banner names the cache folder ({banner!r})")
        count = session.run("return document.querySelectorAll('[data-testid=cache-banner]').length;")
        check(count == 1, f"{what}: one banner ({count})")
        shown = session.run("return document.querySelector('[data-testid=status-total] b')?.textContent;")
        print(f"photos shown with the cache {what}: {shown} of {PHOTOS}")
        # A frame is decided by key as ever: P keeps the current one (or takes the keep back).
        culled = "return document.querySelector('[data-testid=status-culled] b')?.textContent;"
        before = session.run(culled)
        session.keys("p")
        session.wait_for(culled[:-1] + " !== arguments[0];", args=(before,), what=f"{what}: a frame decided by key")
        if read_only:
            check_loupe(window, session, what)
        else:
            window.screenshot("cache-full-dark")
            check_loupe(window, session, what, "cache-full-loupe-dark")
            session.set_look("light")
            session.wait_scanned(PHOTOS)
            session.wait_for(BANNER, what="the banner in the light theme")
            window.screenshot("cache-full-light")
            check_loupe(window, session, f"{what}, light", "cache-full-loupe-light")
            session.set_look("dark", "he")
            session.wait_scanned(PHOTOS)
            session.wait_for(BANNER, what="the banner in Hebrew")
            window.screenshot("cache-full-hebrew")
            check_loupe(window, session, f"{what}, Hebrew", "cache-full-loupe-hebrew")
            session.set_look("dark", "en")
        session.close()
    finally:
        unmount(cache)
    return True


def main():
    binary = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="marlowen-cache-") as scratch, window_testing.Window(binary) as window:
        shoot = os.path.join(scratch, "shoot")
        os.makedirs(shoot)
        for i in range(PHOTOS):
            with open(os.path.join(shoot, f"IMG_{i + 1:04}.png"), "wb") as out:
                out.write(photo_png(160, 120, i))
        cache = os.path.join(window.env["XDG_CACHE_HOME"], APP_FOLDER)

        if not check_full_cache(window, shoot, cache, read_only=False):
            print("skipped: cannot mount a small file system here (needs root)")
            return 0
        check_full_cache(window, shoot, cache, read_only=True)

        # Room again: every thumbnail is made, and no banner.
        session = window.session([shoot])
        session.wait_scanned(PHOTOS)
        wait_until(lambda: session.run(THUMBS) == PHOTOS, seconds=window_testing.PICTURE_SECONDS,
                   what="every thumbnail drawn")
        check(session.run(BANNER) is None, "no banner once the cache has room")
        session.close()

        # Scans killed in the middle: a fresh cache each time, so each scan writes.
        left = 0
        thumbnails = os.path.join(cache, "thumbnails")
        for kill in range(KILLS):
            for name in os.listdir(thumbnails):
                if not TEMPORARY.match(name):
                    os.remove(os.path.join(thumbnails, name))
            session = window.session([shoot])
            session.wait_for("return document.querySelector('[data-testid=scan-strip]') !== null"
                             " || document.querySelector('[data-testid=status-total] b') !== null;",
                             what="the scan to start")
            time.sleep(0.05 * kill)
            for pid in application_pids(binary, window.home):
                os.kill(pid, signal.SIGKILL)
            try:
                session.close()
            except Exception:  # the application is gone already
                pass
            wait_until(lambda: not application_pids(binary, window.home), what="the killed application to be gone")
            left = temporaries(cache)
        # Our sweep takes a killed writer's temporaries once they are ten seconds old.
        time.sleep(11)
        session = window.session([shoot])
        session.wait_scanned(PHOTOS)
        after = wait_until(lambda: temporaries(cache) == 0 and "swept", what="the temporaries swept")
        print(f"cache temporaries after {KILLS} kills: {left} before the next opening, "
              f"{temporaries(cache) if after else '?'} after it")
        session.close()
    return window_testing.report()


if __name__ == "__main__":
    sys.exit(main())
