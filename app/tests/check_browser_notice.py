#!/usr/bin/env python3
"""Runs the launcher in a window (under a virtual X server) on a machine
without a web browser, leaves the splash screen with a touch, touches "More"
on the main menu's screen (850, 358) and checks a frame drawn after the game
knew how the browser launcher ended. The browser launcher xdg-open is found
on PATH only: PATH holds a folder with a stand-in xdg-open that fails as
xdg-open does when no browser takes the address (exit status 3, after a
moment spent looking for one), or no xdg-open at all, or one that succeeds.

Without a browser the overlay says so where tools/sampledata/samplemovies.py
places the notice: a panel (24, 40, 72) at (132, 195), 760 x 170, its line
in the accent colour (250, 200, 40) in (152, 215, 720, 44) and the address
in white under it. With a browser no notice shows.

The launcher ends late and in its own time, so the frame checked is not a
fixed one: the check waits until the game has reaped the launcher (its
process is gone; without one the game knew at the touch), then takes a frame
drawn after that, and the game's trace must have shown the notice
("showNotice") exactly when a notice is expected.

usage: check_browser_notice.py NITROLANE ROOT WORKDIR
"""
import os
import shutil
import stat
import sys

from PIL import Image

from check_main_menu_shot import ink
from window_check import Deadline, Failure, every_frame_shot, running

# The three runs, below the CTest entry's time-out (600 s).
DEADLINE = 540
# A stand-in xdg-open that says where it runs (its process id, which the
# game reaps once it has ended), waits a little and ends with a status.
OPENER = "#!/bin/sh\necho $$ > \"%s\"\n/bin/sleep %s\nexit %d\n"


def launcher_pid(started):
    """The stand-in's process id once it has written it, else ""."""
    try:
        with open(started) as f:
            return f.read().strip()
    except FileNotFoundError:
        return ""


def run(program, root, workdir, name, opener_status, deadline):
    """One run with PATH holding only a folder with a stand-in xdg-open that
    exits with opener_status (None: no xdg-open); the picture of a frame
    drawn after the game knew how the launcher ended."""
    bin_dir = os.path.join(workdir, name)
    shutil.rmtree(bin_dir, ignore_errors=True)
    os.makedirs(bin_dir)
    started = os.path.join(bin_dir, "started")
    if opener_status is not None:
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write(OPENER % (started, "2" if opener_status else "0.2", opener_status))
        os.chmod(opener, stat.S_IRWXU)
    frames = os.path.join(bin_dir, "frames")
    env = dict(os.environ, PATH=bin_dir)
    # Frames are counted (--fixed-step): the two touches land on the same
    # pages on any machine. A picture every five frames from frame 80.
    command = [program, "--trace", "--frames", "20000", "--fixed-step", "--touch", "30", "500", "300",
               "--touch", "78", "850", "358", "--root", root] + every_frame_shot(80, 20000, 5, frames, "frame")
    with running(command, frames, env) as game:
        trace = game.output
        # "More" reached the page: the launcher was asked for the address.
        deadline.wait(lambda: trace.seen("StateStack::HandleTouch 2 850 358 "), name + ": took the touch on More",
                      game.alive)
        if opener_status is not None:
            # The launcher has ended and the game has reaped it: the game
            # knows how it ended (without one, it knew at the touch).
            deadline.wait(lambda: launcher_pid(started), name + ": started the launcher", game.alive)
            pid = launcher_pid(started)
            deadline.wait(lambda: not os.path.exists("/proc/" + pid), name + ": reaped the launcher", game.alive)
        png = game.shot_after(trace.mark(), deadline, name + ": drew a frame after it")
        image = Image.open(png).convert("RGB")
        image.load()
        return image, trace.seen("showNotice")


def notice_shows(image):
    return (ink(image, (152, 215, 720, 44), (250, 200, 40)) > 400 and
            ink(image, (140, 200, 560, 160), (24, 40, 72), 6) > 560 * 160 // 2)


def main(argv):
    program, root, workdir = argv[1:4]
    os.makedirs(workdir, exist_ok=True)
    deadline = Deadline(DEADLINE)
    failures = []
    try:
        for name, status, expected in (("failing_opener", 3, True), ("no_opener", None, True),
                                       ("working_opener", 0, False)):
            image, told = run(program, root, workdir, name, status, deadline)
            if notice_shows(image) != expected or told != expected:
                failures.append("%s: the notice %s" % (name, "is missing" if expected else "shows with a browser"))
            elif expected and ink(image, (152, 269, 720, 36), (255, 255, 255)) < 100:
                failures.append("%s: the notice has no address" % name)
    except Failure as failure:
        failures.append(str(failure))
    print("ran in %.1f s" % deadline.elapsed())
    print("\n".join(failures) or "the missing browser is said on screen")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
