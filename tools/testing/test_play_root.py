#!/usr/bin/env python3
"""Where tools/play.sh puts the game's root folder (its saves and the copied
sample data): $XDG_DATA_HOME/nitrolane, else ~/.local/share/nitrolane, or
the folder --root or NITROLANE_ROOT names; never inside the checkout. An
empty --root is refused before anything is copied or made.

The real script runs in a copy of the checkout's layout whose set-up step,
build tool and game are stand-ins: the game writes the arguments it was
given, so the test sees the root it was handed and what was copied there.
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def write(path, text, executable=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    if executable:
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def run_play(work, env_extra, args, cwd=None):
    """tools/play.sh of the checkout copy run with the arguments, from cwd."""
    checkout = os.path.join(work, "checkout")
    shutil.copy(os.path.join(SOURCE, "tools", "play.sh"), os.path.join(checkout, "tools", "play.sh"))
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    env = {"PATH": os.path.join(work, "bin") + ":/usr/bin:/bin", "HOME": home}
    env.update(env_extra)
    return subprocess.run(["/bin/bash", os.path.join(checkout, "tools", "play.sh")] + args, env=env,
                          capture_output=True, text=True, cwd=cwd)


def run_case(work, env_extra, args):
    out = run_play(work, env_extra, args)
    out.check_returncode()
    with open(os.path.join(work, "game_args.txt")) as f:
        given = f.read().split("\n")
    root = given[given.index("--root") + 1]
    return root, out


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        checkout = os.path.join(work, "checkout")
        write(os.path.join(checkout, "tools", "setup.sh"), "exit 0\n")
        write(os.path.join(work, "bin", "cmake"), "#!/bin/sh\nexit 0\n", executable=True)
        write(os.path.join(checkout, "build", "release", "sample_data", "file00a.bin"), "sample")
        write(os.path.join(checkout, "build", "release", "app", "nitrolane"),
              "#!/bin/sh\nprintf '%%s\\n' \"$@\" > '%s'\n" % os.path.join(work, "game_args.txt"), executable=True)
        home = os.path.join(work, "home")
        cases = [
            ("no XDG_DATA_HOME", {}, [], os.path.join(home, ".local", "share", "nitrolane")),
            ("XDG_DATA_HOME", {"XDG_DATA_HOME": os.path.join(work, "xdg")}, [],
             os.path.join(work, "xdg", "nitrolane")),
            ("--root", {"XDG_DATA_HOME": os.path.join(work, "xdg")}, ["--root", os.path.join(work, "mine")],
             os.path.join(work, "mine")),
            ("NITROLANE_ROOT", {"NITROLANE_ROOT": os.path.join(work, "env_root")}, [],
             os.path.join(work, "env_root")),
            # An empty NITROLANE_ROOT is one not set, as an empty XDG_DATA_HOME
            # is (the launcher reads neither): never the current folder.
            ("empty NITROLANE_ROOT", {"NITROLANE_ROOT": "", "XDG_DATA_HOME": os.path.join(work, "xdg")}, [],
             os.path.join(work, "xdg", "nitrolane")),
        ]
        for name, env, args, expected in cases:
            root, _ = run_case(work, env, args)
            copied = os.path.join(expected, "app", "native", "data", "file00a.bin")
            ok = (os.path.realpath(root) == os.path.realpath(expected) and os.path.isfile(copied)
                  and os.path.isdir(os.path.join(expected, "data"))
                  and not os.path.realpath(root).startswith(os.path.realpath(checkout)))
            print("%s: %s root %s" % ("ok" if ok else "FAILED", name, root))
            failures += not ok
        # An empty --root is refused as the launcher refuses it, before
        # anything is set up, built, copied or made: the folder it is run in
        # stays empty and no game starts. (what, environment, arguments)
        refusals = [
            ("--root ''", {}, ["--root", ""]),
            ("--root '' after --root DIR", {}, ["--root", os.path.join(work, "mine"), "--root", ""]),
            ("--root '' beside NITROLANE_ROOT", {"NITROLANE_ROOT": os.path.join(work, "env_root")},
             ["--frames", "5", "--root", ""]),
        ]
        for name, env, args in refusals:
            here = os.path.join(work, "here")
            os.makedirs(here)
            started = os.path.join(work, "game_args.txt")
            if os.path.exists(started):
                os.remove(started)
            out = run_play(work, env, args, cwd=here)
            ok = (out.returncode == 2 and out.stderr == "nitrolane: --root wants the root folder (DIR, under which "
                  "app/native/data/ and data/ lie)\n" and os.listdir(here) == [] and not os.path.exists(started))
            print("%s: refused %s (status %d, %r, made %s)" % ("ok" if ok else "FAILED", name, out.returncode,
                                                               out.stderr, os.listdir(here)))
            failures += not ok
            shutil.rmtree(here)
        cases += refusals
    print("%d passed, %d failed" % (len(cases) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
