#!/usr/bin/env python3
"""Runs the launcher headless on copies of the sample data set, each missing
one of the files the game reads by name as it starts, and on an empty data
folder. A file the game cannot show a usable menu without (the menu movies,
their font and effects, the garage, the string packs, the career) stops it
with a line naming that file and status 1; any other is said in one line,
once, and the game runs its frames to the end with status 0.
A refused start writes nothing: no profile in the save folder an earlier
start made, and no save folder in the empty folder's root, whose start is
made there without --root, as from a checkout.

The table below is this check's own: which files a usable menu needs was
found by running the game to its main menu without each file and looking
at the pictures (a black box for the buttons, a garage without a menu,
labels without text, no way past the splash screen).

Every start of the sanitizer build's launcher costs seconds of processor
time, so the table runs against the optimised launcher (the `fast` build,
as the game's own tests do). The sanitizer build's launcher (--sanitized)
starts three times, on what reaches the most of the code that handles a
missing file: one required file missing, every optional file missing at
once (each said once, the game runs its frames), and the empty data folder
(every file missing). The whole sample set with nothing said is the
console run of that build (nitrolane_console).

usage: check_missing_data.py NITROLANE SAMPLE_DATA WORK_FOLDER [--sanitized]
"""
import os
import shutil
import subprocess
import sys

REQUIRED = ["splash_screen.swf", "main_menu.swf", "main_menu_2d_hud.swf", "Garage.bdae", "flint_effects.bdae",
            "Vera.ttf", "ID.bar", "UK.bar", "DE.bar", "file01e.bin", "file01c.bin"]
OPTIONAL = ["loading.swf", "file00a.bin", "EngineSoundSets.bin", "font_simple1.bmp", "PostEffect.bdae",
            "LensAnimation.bdae", "oconf.bar"]
# Enough frames for the splash screen, its movies and the sound's first
# steps; few enough for the sanitizer build.
FRAMES = "40"


def run(program, root, started_in_root=False):
    """started_in_root: the launcher starts in the root folder without
    --root, as it runs from a checkout."""
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    command = [program, "--headless", "--frames", FRAMES] + ([] if started_in_root else ["--root", root])
    done = subprocess.run(command, env=env, cwd=root if started_in_root else None,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    return done.returncode, done.stdout.splitlines()


def written(root):
    """What lies in the root besides its data folder: a game that refuses to
    start writes nothing (no save folder, no profile)."""
    return sorted(os.path.relpath(os.path.join(folder, name), root) for folder, folders, files in os.walk(root)
                  for name in folders + files if not os.path.join(folder, name).startswith(os.path.join(root, "app")))


def root_without(sample, work, names):
    """A root whose data folder is the sample set without the files named
    (linked, not copied: the game only reads it); None: an empty one."""
    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    data = os.path.join(root, "app", "native", "data")
    if names is None:
        os.makedirs(data)
    else:
        shutil.copytree(sample, data, copy_function=os.link)
        for name in names:
            os.remove(os.path.join(data, name))
    return root, data + "/"


def main(program, sample, work, sanitized=False):
    os.makedirs(work, exist_ok=True)
    failures = []

    def expect(condition, what, lines):
        if not condition:
            failures.append("%s\n    %s" % (what, "\n    ".join(lines)))

    # One start per file left out; the sanitized launcher leaves out one
    # required file, then the optional ones together.
    starts = [[name] for name in REQUIRED + OPTIONAL]
    if sanitized:
        starts = [["main_menu.swf"], OPTIONAL]
    for names in starts:
        root, data = root_without(sample, work, names)
        # The save folder of an earlier start is there, empty.
        os.makedirs(os.path.join(root, "data"))
        code, lines = run(program, root)
        told = [line for line in lines if line.startswith("nitrolane: ") and "is missing" in line]
        without = ", ".join(names)
        if names[0] in REQUIRED:
            expect(code == 1, "without %s: status %d, not 1" % (without, code), lines)
            expect(written(root) == ["data"], "without %s: wrote %s" % (without, written(root)), lines)
            expect(len(told) == 1 and told[0].startswith("nitrolane: cannot start: %s%s is missing (" % (data, names[0])),
                   "without %s: not one line naming it" % without, lines)
        else:
            expect(code == 0, "without %s: status %d, not 0" % (without, code), lines)
            expect(len(told) == len(names), "without %s: %d lines of missing files" % (without, len(told)), lines)
            for name in names:
                expect(any(line.startswith("nitrolane: %s%s is missing (" % (data, name)) for line in told),
                       "without %s: no line naming %s" % (without, name), lines)
                said = sum(name in line for line in lines)
                expect(said == 1, "without %s: %s named %d times, not once" % (without, name, said), lines)
            expect(not any("cannot start" in line for line in lines), "without %s: refused to start" % without,
                   lines)
            expect(lines and lines[-1] == "Shutting down Screen", "without %s: did not run to its end" % without,
                   lines)
        shutil.rmtree(root, ignore_errors=True)
    # An empty data folder, the launcher started in the root without
    # --root: every required file named, status 1, nothing written.
    root, data = root_without(sample, work, None)
    code, lines = run(program, root, started_in_root=True)
    data = os.path.realpath(data) + "/"
    expect(code == 1, "empty data folder: status %d, not 1" % code, lines)
    expect(not written(root), "empty data folder: wrote %s" % written(root), lines)
    for name in REQUIRED:
        expect(any(line.startswith("nitrolane: cannot start: %s%s is missing" % (data, name)) for line in lines),
               "empty data folder: %s not named" % name, lines)
    shutil.rmtree(root, ignore_errors=True)
    # The whole sample set: nothing said.
    if not sanitized:
        root, data = root_without(sample, work, [])
        code, lines = run(program, root)
        expect(code == 0 and not any("is missing" in line for line in lines),
               "the whole sample set: status %d or said missing files" % code, lines)
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("\n".join(failures))
        return 1
    print("%d starts, %d files checked" % (len(starts) + (1 if sanitized else 2), len(REQUIRED) + len(OPTIONAL)))
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5) or (len(sys.argv) == 5 and sys.argv[4] != "--sanitized"):
        sys.exit(__doc__.rsplit("usage: ", 1)[1])
    sys.exit(main(*sys.argv[1:4], sanitized=len(sys.argv) == 5))
