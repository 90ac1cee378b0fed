#!/usr/bin/env python3
"""Runs the launcher in a window under a virtual X server (or headless), with a
scripted touch on the splash screen, writes a frame of the main menu to PNG
and checks the menu overlay's ink where tools/sampledata/samplemovies.py
places it: the "Online" and "Info" panels (24, 40, 72) at (664, 10) and
(904, 10), 110 x 40, with white labels, and the title "Nitrolane" in the
accent colour (250, 200, 40) at (140, 14).

usage: check_main_menu_shot.py NITROLANE ROOT PNG [--headless]
"""
import os
import subprocess
import sys
import time

from PIL import Image


def ink(image, box, colour, tolerance=40):
    x0, y0, w, h = box
    count = 0
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            p = image.getpixel((x, y))
            if all(abs(p[i] - colour[i]) <= tolerance for i in range(3)):
                count += 1
    return count


def main(argv):
    program, root, png = argv[1:4]
    # Frames are counted, so the game's time runs on a fixed step of 1/60 s a
    # frame (as it always does headless): frame 70 is the same moment of the
    # game on a fast machine and on a slow one.
    command = [program, "--frames", "80", "--fixed-step", "--touch", "30", "500", "300", "--shot", "70", png,
               "--root", root]
    if "--headless" in argv:
        command.insert(1, "--headless")
    start = time.time()
    run = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=120)
    print("ran in %.1f s, exit %d" % (time.time() - start, run.returncode))
    if run.returncode != 0 or not os.path.exists(png):
        print(run.stderr)
        return 1
    image = Image.open(png).convert("RGB")
    failures = []
    for name, x in (("Online", 664), ("Info", 904)):
        if ink(image, (x, 10, 110, 40), (24, 40, 72)) < 110 * 40 // 2:
            failures.append("no %s panel" % name)
        if ink(image, (x, 10, 110, 40), (255, 255, 255)) < 60:
            failures.append("no %s label" % name)
    if ink(image, (140, 14, 400, 40), (250, 200, 40)) < 150:
        failures.append("no title")
    print("\n".join(failures) or "the main menu shows")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
