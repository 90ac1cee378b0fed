#!/usr/bin/env python3
"""Two game windows on one desktop, each racing ("--race --ai") in its own
root folder: the window that does not have the keyboard focus keeps racing.

Runs under a virtual X server (xvfb-run). The first window starts, then the
second; the keyboard focus is given to the second, as a player's click
would. From then on the first window must go on drawing its race: it writes
two more of its pictures ("--shot"), and they differ. A window that stopped
when it lost the focus writes none, and the check fails after a bounded wait.
The second window must race as well.

usage: check_two_windows.py NITROLANE SAMPLE_DATA WORK_DIR
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import time

from PIL import Image, ImageChops

# Pictures every SHOT_EVERY frames; game time runs on frames (--fixed-step),
# so the race moves on by the same amount between two pictures on any machine.
SHOT_EVERY = 30
LAST_FRAME = 3000
WAIT_SECONDS = 180
# From this picture on the race moves (the ones before show it loading).
RACE_MOVES = 5


class X11:
    """The few Xlib calls the check needs: find a program's window by its
    process id (_NET_WM_PID, set by SDL) and give it the keyboard focus."""

    def __init__(self):
        lib = ctypes.util.find_library("X11")
        if not lib:
            raise RuntimeError("libX11 not found")
        self.x = ctypes.cdll.LoadLibrary(lib)
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                              ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                              ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                              ctypes.POINTER(ctypes.c_void_p)]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                          ctypes.POINTER(ctypes.c_int)]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.pid_atom = self.x.XInternAtom(self.display, b"_NET_WM_PID", 0)

    def close(self):
        self.x.XCloseDisplay(self.display)

    def _pid(self, window):
        kind = ctypes.c_ulong()
        size = ctypes.c_int()
        count = ctypes.c_ulong()
        after = ctypes.c_ulong()
        data = ctypes.c_void_p()
        # XA_CARDINAL is atom 6.
        status = self.x.XGetWindowProperty(self.display, window, self.pid_atom, 0, 1, 0, 6, ctypes.byref(kind),
                                           ctypes.byref(size), ctypes.byref(count), ctypes.byref(after),
                                           ctypes.byref(data))
        pid = None
        if status == 0 and data.value:
            if size.value == 32 and count.value == 1:
                pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
            self.x.XFree(data)
        return pid

    def window_of(self, pid):
        root = self.x.XDefaultRootWindow(self.display)
        parent = ctypes.c_ulong()
        top = ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.x.XQueryTree(self.display, root, ctypes.byref(top), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return None
        found = None
        for i in range(count.value):
            if self._pid(children[i]) == pid:
                found = children[i]
        if children:
            self.x.XFree(children)
        return found

    def focus(self, window):
        # RevertToParent is 2, CurrentTime 0.
        self.x.XSetInputFocus(self.display, window, 2, 0)
        self.x.XSync(self.display, 0)
        focused = ctypes.c_ulong()
        revert = ctypes.c_int()
        self.x.XGetInputFocus(self.display, ctypes.byref(focused), ctypes.byref(revert))
        return focused.value == window


def start(program, data, root, name):
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(data, os.path.join(root, "app", "native", "data"))
    os.makedirs(os.path.join(root, "data"))
    command = [program, "--race", "--ai", "--fixed-step", "--frames", str(LAST_FRAME), "--root", root]
    for frame in range(SHOT_EVERY, LAST_FRAME, SHOT_EVERY):
        command += ["--shot", str(frame), os.path.join(root, "%s-%04d.png" % (name, frame))]
    log = open(os.path.join(root, "console.txt"), "w")
    return subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)


def pictures(root, name):
    return sorted(f for f in os.listdir(root) if f.startswith(name + "-") and f.endswith(".png"))


def wait_for(condition, seconds, processes):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        if any(p.poll() is not None for p in processes):
            return condition()
        time.sleep(0.2)
    return False


def differ(first, second):
    a = Image.open(first).convert("RGB")
    b = Image.open(second).convert("RGB")
    return ImageChops.difference(a, b).getbbox() is not None


def stopped(name, root, index, processes):
    """None when the window wrote its pictures number index and index + 1 and
    they differ, else what went wrong. The newest picture may be half
    written, so the one after them must be there too."""
    if not wait_for(lambda: len(pictures(root, name)) >= index + 3, WAIT_SECONDS, processes):
        return "%d pictures, waited for %d\n%s" % (len(pictures(root, name)), index + 3, console_tail(root))
    pair = [os.path.join(root, n) for n in pictures(root, name)[index:index + 2]]
    if not differ(*pair):
        return "the same picture twice: " + " ".join(pair)
    return None


def console_tail(root):
    with open(os.path.join(root, "console.txt")) as log:
        return log.read()[-1500:]


def check(program, data, work):
    roots = {name: os.path.join(work, name) for name in ("first", "second")}
    processes = []
    try:
        first = start(program, data, roots["first"], "first")
        processes.append(first)
        # The race's first frames hold still while it loads: the second window
        # comes once the first one's race moves.
        if not wait_for(lambda: len(pictures(roots["first"], "first")) >= RACE_MOVES, WAIT_SECONDS, processes):
            return "the first window drew no race:\n" + console_tail(roots["first"])
        second = start(program, data, roots["second"], "second")
        processes.append(second)
        if not wait_for(lambda: pictures(roots["second"], "second"), WAIT_SECONDS, processes):
            return "the second window drew no race:\n" + console_tail(roots["second"])
        x = X11()
        try:
            window = x.window_of(second.pid)
            if not window or not x.focus(window):
                return "could not give the keyboard focus to the second window"
        finally:
            x.close()
        # A picture the first window took as the focus moved may still be on
        # its way to the disk: its race is judged from the one after it.
        failure = stopped("first", roots["first"], len(pictures(roots["first"], "first")) + 1, processes)
        if failure:
            return "the window without the focus stopped racing: " + failure
        failure = stopped("second", roots["second"], RACE_MOVES, processes)
        if failure:
            return "the focused window stopped racing: " + failure
        return None
    finally:
        for process in processes:
            if process.poll() is None:
                process.terminate()
        for process in processes:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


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
