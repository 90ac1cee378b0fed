"""What the launcher's checks share: one deadline per check, a running
game's output read as it comes (its trace lines and the frames it writes to
PNG), and the X server's input (XTEST clicks and keys, a window's keyboard
focus), each step sent again until the game shows that it took the step.

A busy machine makes every step slower, and it can lose one: a click that
reaches a page still changing, a key typed before the field's keyboard is
up. So a check waits for what the game shows, never for a number of
seconds, and measures "the game had its chance" in the game's own frames
(each frame traces "Game::GameUpdate"): a step that a few dozen frames after
the game handled it shows no effect was lost, and is sent again. Only the
check's one deadline counts seconds; it stays below the CTest entry's
time-out, so that a check that gives up says where it stopped.
"""
import contextlib
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import threading
import time

FRAME = "Game::GameUpdate"


class Failure(Exception):
    """A step the game never took, or never showed, within the deadline."""


class Deadline:
    """The one time limit of a check."""

    def __init__(self, seconds):
        self.end = time.monotonic() + seconds
        self.started = time.monotonic()

    def elapsed(self):
        return time.monotonic() - self.started

    def wait(self, done, what, alive=None):
        """Waits for done(); Failure naming what, once the deadline passed or
        alive() says the game is gone."""
        while not done():
            if alive is not None and not alive():
                if done():
                    return
                raise Failure("the game ended before " + what)
            if time.monotonic() > self.end:
                raise Failure("never " + what)
            time.sleep(0.05)


class Output:
    """The lines a process prints, gathered as they come. A line counts from
    the mark where a step began, so that a step looks only at what the game
    did after it."""

    def __init__(self, stream):
        self.lines = []
        self.frames = 0
        self.reader = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.reader.start()

    def _read(self, stream):
        for line in stream:
            line = line.rstrip("\n")
            if FRAME in line:
                self.frames += 1
            self.lines.append(line)

    def mark(self):
        return len(self.lines)

    def seen(self, text, since=0):
        return any(text in line for line in self.lines[since:])

    def first(self, text, since=0):
        """The index of the first line from since holding text, or None."""
        for index in range(since, len(self.lines)):
            if text in self.lines[index]:
                return index
        return None

    def new(self, text):
        """A test of whether a line holding text came after this call."""
        since = self.mark()
        return lambda: self.seen(text, since)

    def save(self, path):
        with open(path, "w") as f:
            f.write("\n".join(self.lines) + "\n")


class Game:
    """A launcher run whose stdout and stderr (the trace, the written frames)
    are read as they come."""

    def __init__(self, command, env=None):
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        errors="replace", env=env)
        self.output = Output(self.process.stdout)

    def alive(self):
        return self.process.poll() is None

    def shots_after(self, index):
        """The frames written to PNG after output line index, as (frame, path)."""
        shots = []
        for line in self.output.lines[index:]:
            parts = line.split(" ", 4)
            if len(parts) == 5 and parts[0] == "nitrolane:" and parts[1] == "frame" and parts[3] == "written":
                shots.append((int(parts[2]), parts[4].split(" ", 1)[1]))
        return shots

    def shot_after(self, index, deadline, what, later=1):
        """The picture of the frame written after output line index, the
        one `later` pictures on (the picture right after the line may hold
        a frame drawn before it); waits for it."""
        deadline.wait(lambda: len(self.shots_after(index)) > later, what, self.alive)
        return self.shots_after(index)[later][1]

    def stop(self):
        if self.alive():
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.reader.join(10)


@contextlib.contextmanager
def running(command, frames, env=None):
    """A launcher run that writes its pictures into the folder frames (made
    empty first): a failure inside names the game's last lines; the game is
    ended and its pictures removed after."""
    shutil.rmtree(frames, ignore_errors=True)
    os.makedirs(frames)
    game = Game(command, env)
    try:
        yield game
    except Failure as failure:
        raise Failure("%s\n%s" % (failure, "\n".join(game.output.lines[-40:])))
    finally:
        game.stop()
        shutil.rmtree(frames, ignore_errors=True)


def every_frame_shot(first, last, every, folder, name):
    """--shot options for a picture every few frames: a check then takes the
    first one written after what it waits for."""
    options = []
    for frame in range(first, last, every):
        options += ["--shot", str(frame), os.path.join(folder, "%s-%05d.png" % (name, frame))]
    return options


# X's keys for the signs that have no key of their own name, and the ones
# typed with Shift held (as on a US keyboard).
KEY_NAMES = {"@": "2", "_": "minus", "-": "minus", ".": "period", "\n": "Return"}
SHIFTED = set("@_")


class X:
    """The Xlib and XTEST calls of the checks, on $DISPLAY. Every call ends
    with XSync: once it returns, the X server has made the event, and the
    game reads it with its next frame."""

    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        self.t = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
        self.t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_ulong]
        self.t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = x.XOpenDisplay(None)
        if not self.d:
            raise Failure("no X display")
        self.pid_atom = x.XInternAtom(self.d, b"_NET_WM_PID", 0)

    def close(self):
        self.x.XCloseDisplay(self.d)

    def _sync(self, pause):
        self.x.XSync(self.d, 0)
        time.sleep(pause)

    def press(self, x, y):
        self.t.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self._sync(0.02)
        self.t.XTestFakeButtonEvent(self.d, 1, 1, 0)
        self._sync(0)

    def release(self):
        self.t.XTestFakeButtonEvent(self.d, 1, 0, 0)
        self._sync(0)

    def _key(self, name, down):
        code = self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))
        self.t.XTestFakeKeyEvent(self.d, code, 1 if down else 0, 0)
        self._sync(0.03)

    def type(self, c):
        """One character's key, with Shift held where it needs it."""
        held = c in SHIFTED or c.isupper()
        if held:
            self._key("Shift_L", True)
        name = KEY_NAMES.get(c, c.lower())
        self._key(name, True)
        self._key(name, False)
        if held:
            self._key("Shift_L", False)

    def _pid(self, window):
        kind, size, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        # XA_CARDINAL is atom 6.
        status = self.x.XGetWindowProperty(self.d, window, self.pid_atom, 0, 1, 0, 6, ctypes.byref(kind),
                                           ctypes.byref(size), ctypes.byref(count), ctypes.byref(after),
                                           ctypes.byref(data))
        pid = None
        if status == 0 and data.value:
            if size.value == 32 and count.value == 1:
                pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0]
            self.x.XFree(data)
        return pid

    def window_of(self, pid):
        """The top window of a process (_NET_WM_PID, which SDL sets), or None."""
        root = self.x.XDefaultRootWindow(self.d)
        parent, top = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.x.XQueryTree(self.d, root, ctypes.byref(top), ctypes.byref(parent), ctypes.byref(children),
                                 ctypes.byref(count)):
            return None
        found = None
        for i in range(count.value):
            if self._pid(children[i]) == pid:
                found = children[i]
        if children:
            self.x.XFree(children)
        return found

    def focus(self, window):
        """Gives window the keyboard focus; whether it has it now."""
        # RevertToParent is 2, CurrentTime 0.
        self.x.XSetInputFocus(self.d, window, 2, 0)
        self.x.XSync(self.d, 0)
        focused, revert = ctypes.c_ulong(), ctypes.c_int()
        self.x.XGetInputFocus(self.d, ctypes.byref(focused), ctypes.byref(revert))
        return focused.value == window


class Player:
    """A person at the window: each click or key is sent, then the game's
    frames are watched. A click's button is let go only once the game has
    handled its press ("StateStack::HandleTouch 0" at its place) and drawn a
    few frames more: on a busy machine a press and a release sent together
    reach the game in one frame, where a button of the page never sees
    itself pressed. A click the game handled whose effect has not shown
    `patience` frames later fell on a page that was not ready, and is sent
    again; one the game never handled within `lost` frames is sent again
    too. Keys are checked the same way by the effect of each one."""

    def __init__(self, x, game, deadline, patience=45, lost=120):
        self.x = x
        self.game = game
        self.trace = game.output
        self.deadline = deadline
        self.patience = patience
        self.lost = lost
        self.resent = 0

    def _until_taken(self, send, took, handled, what):
        while not took():
            sent = self.trace.frames
            mark = self.trace.mark()
            send()
            handled_at = []

            def settled():
                if took():
                    return True
                if not handled_at and handled(mark):
                    handled_at.append(self.trace.frames)
                if handled_at:
                    return self.trace.frames - handled_at[0] >= self.patience
                return self.trace.frames - sent >= self.lost

            self.deadline.wait(settled, what, self.game.alive)
            if not took():
                self.resent += 1

    def _click(self, x, y, what):
        mark = self.trace.mark()
        sent = self.trace.frames
        self.x.press(x, y)
        pressed = []

        def held():
            if not pressed and self.trace.seen("StateStack::HandleTouch 0 %d %d " % (x, y), mark):
                pressed.append(self.trace.frames)
            return (pressed and self.trace.frames - pressed[0] >= 2) or self.trace.frames - sent >= self.lost

        try:
            self.deadline.wait(held, "took the press of " + what, self.game.alive)
        finally:
            self.x.release()

    def click(self, x, y, took, what):
        """Clicks (x, y) until took()."""
        release = "StateStack::HandleTouch 2 %d %d " % (x, y)
        self._until_taken(lambda: self._click(x, y, what), took, lambda mark: self.trace.seen(release, mark),
                          what)

    def type(self, text, effect, what):
        """Types text a character at a time; each must add a line holding
        effect (the field's keyboard redrawn) before the next is typed. A
        character typed while no field takes it goes nowhere, so it is typed
        again once the game has run `lost` frames without its effect."""
        for c in text:
            mark = self.trace.mark()
            self._until_taken(lambda: self.x.type(c), lambda: self.trace.seen(effect, mark), lambda _: False,
                              "%s took %r" % (what, c))
