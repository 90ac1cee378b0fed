#!/usr/bin/env python3
"""Runs the launcher in a window under a virtual X server (or headless), with a
scripted touch on the splash screen, writes a frame of the main menu to PNG
and checks the menu overlay's ink where tools/sampledata/samplemovies.py
places it: the "Online" and "Info" panels (24, 40, 72) at (664, 10) and
(904, 10), 110 x 40, with white labels, and the title "Nitrolane" in the
accent colour (250, 200, 40) at (140, 14).

The frame checked is one the game drew after its trace said that it took the
touch and that the camera's way into the main menu ended.

usage: check_main_menu_shot.py NITROLANE ROOT PNG [--headless]
"""
import os
import shutil
import sys

from PIL import Image

from window_check import Deadline, Failure, every_frame_shot, running

# Below the CTest entry's time-out (600 s).
DEADLINE = 540


def ink(image, box, colour, tolerance=40):
    x0, y0, w, h = box
    count = 0
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            p = image.getpixel((x, y))
            if all(abs(p[i] - colour[i]) <= tolerance for i in range(3)):
                count += 1
    return count


def main_menu_shot(program, root, png, headless):
    """Writes to png a frame of the main menu after a touch on the splash."""
    deadline = Deadline(DEADLINE)
    frames = os.path.splitext(png)[0] + "-frames"
    # Frames are counted, so the game's time runs on a fixed step of 1/60 s a
    # frame (as it always does headless): frame 30 is the same moment of the
    # game on a fast machine and on a slow one. A picture every ten frames
    # from frame 40; the check takes the first one after the main menu came.
    command = [program, "--trace", "--frames", "3000", "--fixed-step", "--touch", "30", "500", "300",
               "--root", root] + every_frame_shot(40, 3000, 10, frames, "menu")
    if headless:
        command.insert(1, "--headless")
    with running(command, frames) as game:
        trace = game.output
        deadline.wait(lambda: trace.seen("StateStack::HandleTouch 0 500 300 "), "took the touch on the splash",
                      game.alive)
        touched = trace.first("StateStack::HandleTouch 0 500 300 ")
        deadline.wait(lambda: trace.seen("OnTransitionCamAnimEnd", touched), "ended the way into the main menu",
                      game.alive)
        shutil.copyfile(game.shot_after(trace.first("OnTransitionCamAnimEnd", touched), deadline,
                                        "drew the main menu"), png)
        print("ran in %.1f s" % deadline.elapsed())


def main(argv):
    program, root, png = argv[1:4]
    try:
        main_menu_shot(program, root, png, "--headless" in argv)
    except Failure as failure:
        print(failure)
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
