#!/usr/bin/env python3
"""A player signs in online by typing on the window's keyboard, under a
virtual X server (xvfb-run, a 1024 x 600 screen, so the window covers it).

The reference service runs on free loopback ports with the account
"an.na-b" whose password is "p@ss_1"; the game's root folder names that
service. The X server is given the keys a person presses (the XTEST
extension: Shift held for '@' and '_', as on a US keyboard) and the clicks:
the title, "Multiplayer" (850, 258) on the main menu's screen, "Online"
(454, 205), the name field (396, 144), the password field (396, 197),
"Sign in" (504, 337) on the desk's screen. The game's trace says where it
is (the multiplayer page fills its room places, the online page starts
its connection) and whether the sign-in succeeded ("loggin_success" with
the name) or failed ("showErrorMessage").

usage: check_window_typing.py NITROLANE SAMPLE_DATA WORKDIR
"""
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "..", "..", "service", "nitrolane_service.py")
USER, PASSWORD = "an.na-b", "p@ss_1"
# Characters typed with Shift held, and the X key names of the signs.
SHIFTED = set("@_")
KEY_NAMES = {"@": "2", "_": "minus", "-": "minus", ".": "period", "\n": "Return"}


class Keyboard:
    """The XTEST calls that press keys and click, on $DISPLAY."""

    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        self.t = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                ctypes.c_ulong]
        self.t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = self.x.XOpenDisplay(None)
        if not self.d:
            raise RuntimeError("no X display")

    def _code(self, name):
        return self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))

    def _key(self, code, down):
        self.t.XTestFakeKeyEvent(self.d, code, 1 if down else 0, 0)
        self.x.XFlush(self.d)
        time.sleep(0.06)

    def click(self, x, y):
        self.t.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self.x.XFlush(self.d)
        time.sleep(0.1)
        for down in (1, 0):
            self.t.XTestFakeButtonEvent(self.d, 1, down, 0)
            self.x.XFlush(self.d)
            time.sleep(0.15)

    def type(self, text):
        shift = self._code("Shift_L")
        for c in text:
            code = self._code(KEY_NAMES.get(c, c.lower()))
            held = c in SHIFTED or c.isupper()
            if held:
                self._key(shift, True)
            self._key(code, True)
            self._key(code, False)
            if held:
                self._key(shift, False)


class Lines:
    """The lines a process prints, gathered as they come."""

    def __init__(self, stream):
        self.lines = []
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.lines.append(line.rstrip("\n"))

    def seen(self, text):
        return any(text in line for line in self.lines)

    def count(self, text):
        return sum(1 for line in list(self.lines) if text in line)


def until(done, seconds, step=None, every=2.0):
    """Waits for done() (doing step() every few seconds); done()'s last value."""
    end = time.time() + seconds
    last = 0.0
    while time.time() < end:
        if done():
            return True
        if step and time.time() - last >= every:
            step()
            last = time.time()
        time.sleep(0.1)
    return done()


def main(argv):
    program, sample_data, work = argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    data = os.path.join(work, "service")
    os.makedirs(data)
    subprocess.run([sys.executable, SERVICE, "--data", data, "--add-account", USER, PASSWORD], check=True,
                   stdout=subprocess.DEVNULL)
    service = subprocess.Popen([sys.executable, SERVICE, "--data", data, "--http-port", "0", "--lobby-port", "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    game = None
    try:
        http = int(dict(f.split("=") for f in service.stdout.readline().split())["http"])
        root = os.path.join(work, "root")
        shutil.copytree(sample_data, os.path.join(root, "app", "native", "data"))
        with open(os.path.join(root, "app", "native", "data", "oconf.bar"), "w") as f:
            f.write("KGI: 7\nConfigURL: http://127.0.0.1:%d/ope/ServerConfig.php\n" % http)
        game = subprocess.Popen([program, "--trace", "--root", root], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace")
        trace = Lines(game.stdout)
        keys = Keyboard()
        steps = [
            ("the game draws", lambda: trace.seen("SWFUpdate"), None),
            ("the multiplayer page", lambda: trace.seen("callback Multiplayer_changeSlot"),
             lambda: (keys.click(500, 300), time.sleep(2), keys.click(850, 258))),
            ("the online page", lambda: trace.seen("InitConnection 3"), lambda: keys.click(454, 205)),
        ]
        for name, done, step in steps:
            if not until(done, 180, step, every=4.0):
                print("never reached: " + name)
                return 1
        # Each field is typed once its keyboard is up (the game redraws the
        # keyboard's line), and left once the field shows what was typed: on
        # a busy machine the game's frames come slowly, and a click or a key
        # sent into a page still changing would be lost.
        for field, (x, y), text in (("Username", (396, 144), USER), ("Password", (396, 197), PASSWORD)):
            opened = trace.count("update_Keyboard")
            if not until(lambda: trace.count("update_Keyboard") > opened, 120, lambda: keys.click(x, y), every=8.0):
                print("the keyboard never opened for the %s field" % field)
                return 1
            time.sleep(0.5)
            shown = trace.count("update_%s_txt" % field)
            keys.type(text + "\n")
            if not until(lambda: trace.count("update_%s_txt" % field) > shown, 60):
                print("the %s field never took what was typed" % field)
                return 1
            time.sleep(0.5)
        keys.click(504, 337)
        if not until(lambda: trace.seen("loggin_success") or trace.seen("showErrorMessage"), 120):
            print("no answer to the sign-in")
            return 1
        if not trace.seen('loggin_success "%s"' % USER):
            print("the sign-in failed: " + next(line for line in trace.lines if "showErrorMessage" in line))
            return 1
        print("%s signed in with %s typed on the window's keyboard" % (USER, PASSWORD))
        return 0
    finally:
        # What the game traced, for a failure's reader.
        if game is not None:
            with open(os.path.join(work, "trace.txt"), "w") as f:
                f.write("\n".join(trace.lines) + "\n")
        for process in (game, service):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
