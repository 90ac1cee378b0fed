#!/usr/bin/env python3
"""Two game windows on one desktop, each racing ("--race --ai") in its own
root folder: the window that does not have the keyboard focus keeps racing.

Runs under a virtual X server (xvfb-run). The first window starts, then the
second; the keyboard focus is given to the second, as a player's click
would. From then on the first window must go on drawing its race: it writes
two more of its pictures ("--shot"), and they differ. A window that stopped
when it lost the focus writes none while the focused one writes on, and the
check fails once the focused one is far ahead; every wait of the check
counts against one deadline below the CTest entry's time-out.
The second window must race as well.

usage: check_two_windows.py NITROLANE SAMPLE_DATA WORK_DIR
"""
import os
import shutil
import subprocess
import sys
import time

from PIL import Image, ImageChops

from window_check import Deadline, Failure, X, every_frame_shot

# Pictures every SHOT_EVERY frames; game time runs on frames (--fixed-step),
# so the race moves on by the same amount between two pictures on any machine.
SHOT_EVERY = 30
# Far more frames than the check needs: the first window must still be
# racing when the check looks at it, however long the second one took to
# load beside it; the check ends both windows when it is done.
LAST_FRAME = 30000
# The whole check, below the CTest entry's time-out (900 s).
DEADLINE = 840
# From this picture on the race moves (the ones before show it loading).
RACE_MOVES = 5
# A window that wrote no picture while the other one wrote this many has
# stopped (each one's pictures come every SHOT_EVERY of its frames).
OTHER_AHEAD = 20


def start(program, data, root, name):
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(data, os.path.join(root, "app", "native", "data"))
    os.makedirs(os.path.join(root, "data"))
    command = [program, "--race", "--ai", "--fixed-step", "--frames", str(LAST_FRAME), "--root", root]
    command += every_frame_shot(SHOT_EVERY, LAST_FRAME, SHOT_EVERY, root, name)
    log = open(os.path.join(root, "console.txt"), "w")
    return subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)


def pictures(root, name):
    return sorted(f for f in os.listdir(root) if f.startswith(name + "-") and f.endswith(".png"))


def differ(first, second):
    a = Image.open(first).convert("RGB")
    b = Image.open(second).convert("RGB")
    return ImageChops.difference(a, b).getbbox() is not None


def console_tail(root):
    with open(os.path.join(root, "console.txt")) as log:
        return log.read()[-1500:]


class Windows:
    def __init__(self, program, data, work, deadline):
        self.program, self.data, self.deadline = program, data, deadline
        self.roots = {name: os.path.join(work, name) for name in ("first", "second")}
        self.processes = {}

    def start(self, name):
        self.processes[name] = start(self.program, self.data, self.roots[name], name)

    def pictures(self, name):
        return pictures(self.roots[name], name)

    def wait(self, name, count, what, other=None):
        """Waits for the window's picture number count; a failure says what
        the window was doing. A window whose pictures stopped coming while
        the other one (when given) wrote OTHER_AHEAD more of its own has
        stopped: both race on the same cores, frame by frame."""
        others = len(self.pictures(other)) if other else 0
        ahead = lambda: other is not None and len(self.pictures(other)) >= others + OTHER_AHEAD
        try:
            self.deadline.wait(lambda: len(self.pictures(name)) >= count or ahead(), what,
                               lambda: all(p.poll() is None for p in self.processes.values()))
            if len(self.pictures(name)) < count:
                raise Failure("never %s: the %s window wrote %d pictures meanwhile" % (what, other, OTHER_AHEAD))
        except Failure as failure:
            raise Failure("%s (%d pictures of the %s window):\n%s" %
                          (failure, len(self.pictures(name)), name, console_tail(self.roots[name])))

    def races_on(self, name, index, what, other=None):
        """The window wrote its pictures number index and index + 1 and they
        differ. The newest picture may be half written, so the one after
        them must be there too."""
        self.wait(name, index + 3, what, other)
        pair = [os.path.join(self.roots[name], n) for n in self.pictures(name)[index:index + 2]]
        if not differ(*pair):
            raise Failure("%s: the same picture twice: %s" % (what, " ".join(pair)))

    def focus_second(self):
        """Gives the second window the keyboard focus, as a player's click
        would, once its window is there; again until the X server says it
        has it."""
        x = X()
        try:
            def focused():
                window = x.window_of(self.processes["second"].pid)
                return bool(window) and x.focus(window)
            self.deadline.wait(focused, "gave the keyboard focus to the second window",
                               lambda: self.processes["second"].poll() is None)
        finally:
            x.close()

    def stop(self):
        for process in self.processes.values():
            if process.poll() is None:
                process.terminate()
        for process in self.processes.values():
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def check(program, data, work):
    windows = Windows(program, data, work, Deadline(DEADLINE))
    try:
        windows.start("first")
        # The race's first frames hold still while it loads: the second window
        # comes once the first one's race moves.
        windows.wait("first", RACE_MOVES, "drew the first window's race")
        windows.start("second")
        windows.wait("second", 1, "drew the second window's race")
        windows.focus_second()
        # A picture the first window took as the focus moved may still be on
        # its way to the disk: its race is judged from the one after it.
        windows.races_on("first", len(windows.pictures("first")) + 1,
                         "raced on in the window without the focus", "second")
        windows.races_on("second", RACE_MOVES, "raced in the focused window")
        return None
    except Failure as failure:
        return str(failure)
    finally:
        windows.stop()


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    if not os.environ.get("DISPLAY"):
        print("no display: run under xvfb-run")
        return 2
    started = time.time()
    failure = check(*argv[1:4])
    print("ran in %.1f s" % (time.time() - started))
    print(failure or "both windows raced, the one without the focus too")
    return 1 if failure else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
