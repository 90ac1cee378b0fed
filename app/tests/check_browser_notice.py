#!/usr/bin/env python3
"""Runs the launcher in a window (under a virtual X server) on a machine
without a web browser, leaves the splash screen with a touch, touches "More"
on the main menu's screen (850, 358) and writes a later frame to PNG. The
browser launcher xdg-open is found on PATH only: PATH holds a folder with
a stand-in xdg-open that fails as xdg-open does when no browser takes the
address (exit status 3), or no xdg-open at all, or one that succeeds.

Without a browser the overlay says so where tools/sampledata/samplemovies.py
places the notice: a panel (24, 40, 72) at (132, 195), 760 x 170, its line
in the accent colour (250, 200, 40) in (152, 215, 720, 44) and the address
in white under it. With a browser no notice shows.

usage: check_browser_notice.py NITROLANE ROOT WORKDIR
"""
import os
import shutil
import stat
import subprocess
import sys

from PIL import Image

from check_main_menu_shot import ink


def run(program, root, workdir, name, opener_status):
    """One run with PATH holding only a folder with a stand-in xdg-open that
    exits with opener_status (None: no xdg-open); the picture of frame 100."""
    bin_dir = os.path.join(workdir, name)
    shutil.rmtree(bin_dir, ignore_errors=True)
    os.makedirs(bin_dir)
    if opener_status is not None:
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\nexit %d\n" % opener_status)
        os.chmod(opener, stat.S_IRWXU)
    png = os.path.join(workdir, name + ".png")
    if os.path.exists(png):
        os.remove(png)
    env = dict(os.environ, PATH=bin_dir)
    command = [program, "--frames", "110", "--fixed-step", "--touch", "30", "500", "300", "--touch", "78", "850",
               "358", "--shot", "100", png, "--root", root]
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=120,
                            env=env)
    if result.returncode != 0 or not os.path.exists(png):
        print(result.stderr)
        return None
    return Image.open(png).convert("RGB")


def notice_shows(image):
    return (ink(image, (152, 215, 720, 44), (250, 200, 40)) > 400 and
            ink(image, (140, 200, 560, 160), (24, 40, 72), 6) > 560 * 160 // 2)


def main(argv):
    program, root, workdir = argv[1:4]
    os.makedirs(workdir, exist_ok=True)
    failures = []
    for name, status, expected in (("failing_opener", 3, True), ("no_opener", None, True),
                                   ("working_opener", 0, False)):
        image = run(program, root, workdir, name, status)
        if image is None:
            failures.append("%s: the launcher did not run" % name)
        elif notice_shows(image) != expected:
            failures.append("%s: the notice %s" % (name, "is missing" if expected else "shows with a browser"))
        elif expected and ink(image, (152, 269, 720, 36), (255, 255, 255)) < 100:
            failures.append("%s: the notice has no address" % name)
    print("\n".join(failures) or "the missing browser is said on screen")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
