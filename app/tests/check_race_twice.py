#!/usr/bin/env python3
"""Runs the launcher's race ("--race --ai", headless) twice, each in a fresh
root folder with the sample data set, writes the same frames to PNG and
checks that the two runs drew them alike, pixel for pixel: what a frame
shows hangs on the frames before it, never on the wall clock, the heap or
the threads.

usage: check_race_twice.py NITROLANE SAMPLE_DATA WORK_DIR
"""
import os
import shutil
import subprocess
import sys
import time

from PIL import Image, ImageChops

FRAMES = 600
SHOTS = (240, 420, 600)
# Both runs together, below the CTest entry's time-out (600 s).
DEADLINE = 540


def run(program, data, root, name):
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(data, os.path.join(root, "app", "native", "data"))
    os.makedirs(os.path.join(root, "data"))
    command = [program, "--headless", "--race", "--ai", "--frames", str(FRAMES), "--root", root]
    for frame in SHOTS:
        command += ["--shot", str(frame), os.path.join(root, "%s-%d.png" % (name, frame))]
    return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)


def main(argv):
    program, data, work = argv[1:4]
    start = time.time()
    roots = [os.path.join(work, name) for name in ("first", "second")]
    runs = [run(program, data, root, name) for root, name in zip(roots, ("first", "second"))]
    failures = []
    for process in runs:
        try:
            _, errors = process.communicate(timeout=max(1, start + DEADLINE - time.time()))
        except subprocess.TimeoutExpired:
            for late in runs:
                late.kill()
                late.wait()
            print("the runs did not end within %d s" % DEADLINE)
            return 1
        if process.returncode != 0:
            failures.append("exit %d: %s" % (process.returncode, errors[-2000:]))
    print("ran in %.1f s" % (time.time() - start))
    if failures:
        print("\n".join(failures))
        return 1
    for frame in SHOTS:
        pictures = [Image.open(os.path.join(root, "%s-%d.png" % (name, frame))).convert("RGB")
                    for root, name in zip(roots, ("first", "second"))]
        difference = ImageChops.difference(*pictures)
        changed = sum(1 for pixel in difference.getdata() if pixel != (0, 0, 0))
        if changed:
            failures.append("frame %d: %d pixels differ" % (frame, changed))
    print("\n".join(failures) or "both runs drew the same frames")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
