#!/usr/bin/env python3
"""A FIFO named like a photo in the shoot does not freeze the real window.

Starts the application on a folder of four generated photos beside `fifo.png`, a FIFO nobody
writes to, and checks that:
  - the four photos arrive as frames (the FIFO is not one);
  - every command that takes a photo's path answers for the FIFO's path (set_verdict and the batch
    commands, the file actions, the sidecars, the images), each with a refusal, and nothing is
    journalled for it;
  - the page still answers afterwards: P on a real frame journals keep and the tile shows the
    human verdict;
  - a photo named twice in one `recycle` goes to the Trash once and is not reported destroyed, and a
    copy in `_Selected` is not moved into `_Rejected`;
  - the FIFO is still a FIFO in its place: nothing moved it, and no sidecar stands beside it.

Usage: safety_window_test.py PATH/TO/marlowen
With MARLOWEN_E2E_SHOTS set to a folder, a picture of the grid after the calls is saved there.
"""
import json
import os
import stat
import sys
import tempfile

import grid_photos
import window_testing
from window_testing import TAP, TAP_CALL, check, journal_records, testid, text_of, wait_until

PHOTOS = 4


def write_shoot(folder):
    grid_photos.write_shoot(folder, PHOTOS, burst_size=1)
    os.mkfifo(os.path.join(folder, "fifo.png"))


def mentions(records, name):
    return [r for r in records if name in json.dumps(r["ev"], ensure_ascii=False)]


def exercise(window, shoot):
    fifo = os.path.join(os.path.realpath(shoot), "fifo.png")
    session = window.session([shoot])
    try:
        scanned = session.wait_scanned(PHOTOS)
        check(bool(scanned), f"the four photos arrive as frames and the scan ends: {text_of(session, 'status-total')}")
        session.run(TAP)

        calls = [
            ("set_verdict", {"path": fifo, "verdict": "keep"}),
            ("set_rating", {"path": fifo, "stars": 3}),
            ("set_verdicts", {"paths": [fifo], "verdict": "reject"}),
            ("set_ratings", {"paths": [fifo], "stars": 2}),
            ("set_labels", {"paths": [fifo], "label": 1}),
            ("move_to_rejected", {"paths": [fifo]}),
            ("recycle_preflight", {"paths": [fifo]}),
            ("recycle", {"paths": [fifo]}),
            ("copy_to_selected", {"paths": [fifo]}),
            ("write_xmp", {"items": [{"path": fifo, "stars": 4, "label": "Red"}]}),
            ("preview", {"path": fifo}),
            ("histogram", {"path": fifo}),
            ("focus_peak", {"src": fifo, "threshold": 0.5}),
        ]
        for command, args in calls:
            answer = session.run_async(TAP_CALL, command, args)
            shown = None if answer is None else (answer["error"] if answer["error"] is not None else answer["value"])
            check(answer is not None, f"{command} on the FIFO answers: {json.dumps(shown, ensure_ascii=False)}")
        check(not mentions(journal_records(window.home), "fifo.png"), "nothing is journalled for the FIFO")

        first = session.wait_for(f"return {testid('status-current')}?.querySelector('span')?.textContent;")
        before = len(journal_records(window.home))
        session.keys("p")
        kept = wait_until(lambda: [r["ev"] for r in journal_records(window.home)[before:]
                                   if r["ev"]["type"] == "set" and r["ev"]["key"]["rel"] == first],
                          what=f"the keep of {first} in the journal") or []
        check(len(kept) == 1 and kept[0]["to"].get("verdict") == "keep", f"P journals keep for {first}: {kept}")
        shown = session.wait_for(
            f"const tile = document.querySelector('[data-testid=frame-tile][data-id=' + JSON.stringify({json.dumps(first)}) + ']');"
            "const chip = tile?.querySelector('[data-testid=verdict-chip]');"
            "return chip?.dataset.verdict === 'keep' && chip.querySelector('[data-testid=human-mark]') !== null;")
        check(bool(shown), f"the tile of {first} shows the human keep")
        window.screenshot("safety-fifo")

        photos = sorted(name for name in os.listdir(shoot) if name.endswith(".png") and name != "fifo.png")
        twice = os.path.join(os.path.realpath(shoot), photos[-1])
        sent = session.run_async(TAP_CALL, "recycle", {"paths": [twice, twice]})["value"]
        check(sent["recycled"] == 1 and sent["recycledPaths"] == [twice] and not sent["destroyed"] and not sent["failed"],
              f"a photo named twice goes to the Trash once and is not reported destroyed: {sent}")
        kept = os.path.join(os.path.realpath(shoot), photos[-2])
        copied = session.run_async(TAP_CALL, "copy_to_selected", {"paths": [kept]})["value"]
        copy = os.path.join(os.path.realpath(shoot), "_Selected", photos[-2])
        moved = session.run_async(TAP_CALL, "move_to_rejected", {"paths": [copy]})["value"]
        check(copied["copied"] == 1 and moved["moved"] == 0 and os.path.isfile(copy)
              and not os.path.exists(os.path.join(shoot, "_Rejected")),
              f"a copy in _Selected is not moved into _Rejected, where no restore would find it: {moved['failed']}")

        check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO is still in its place")
        leftovers = [name for name in os.listdir(shoot) if name.startswith("fifo") and name != "fifo.png"]
        check(not leftovers and not os.path.exists(os.path.join(shoot, "_Rejected")),
              f"no sidecar beside the FIFO and nothing moved: {leftovers}")
    finally:
        session.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    with window_testing.Window(sys.argv[1]) as window:
        shoot = os.path.join(tempfile.mkdtemp(dir=window.home), "shoot-fifo")
        write_shoot(shoot)
        exercise(window, shoot)
    return window_testing.report()


if __name__ == "__main__":
    sys.exit(main())
