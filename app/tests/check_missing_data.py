#!/usr/bin/env python3
"""Runs the launcher headless on copies of the sample data set, each missing
one of the files the game reads by name as it starts, and on an empty data
folder. A file the game cannot show a usable menu without (the menu movies,
their font and effects, the garage, the string packs, the career) stops it
with a line naming that file and status 1; any other is said in one line,
once, and the game runs its frames to the end with status 0.

The table below is this check's own: which files a usable menu needs was
found by running the game to its main menu without each file and looking
at the pictures (a black box for the buttons, a garage without a menu,
labels without text, no way past the splash screen).

usage: check_missing_data.py NITROLANE SAMPLE_DATA WORK_FOLDER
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


def run(program, root):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    done = subprocess.run([program, "--headless", "--frames", FRAMES, "--root", root], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    return done.returncode, done.stdout.splitlines()


def root_without(sample, work, name):
    """A root whose data folder is the sample set without name (linked, not
    copied: the game only reads it)."""
    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    data = os.path.join(root, "app", "native", "data")
    if name is None:
        os.makedirs(data)
    else:
        shutil.copytree(sample, data, copy_function=os.link)
        if name:
            os.remove(os.path.join(data, name))
    return root, data + "/"


def main(program, sample, work):
    os.makedirs(work, exist_ok=True)
    failures = []

    def expect(condition, what, lines):
        if not condition:
            failures.append("%s\n    %s" % (what, "\n    ".join(lines)))

    for name in REQUIRED + OPTIONAL:
        root, data = root_without(sample, work, name)
        code, lines = run(program, root)
        told = [line for line in lines if line.startswith("nitrolane: ") and "is missing" in line]
        if name in REQUIRED:
            expect(code == 1, "without %s: status %d, not 1" % (name, code), lines)
            expect(len(told) == 1 and told[0].startswith("nitrolane: cannot start: %s%s is missing (" % (data, name)),
                   "without %s: not one line naming it" % name, lines)
        else:
            expect(code == 0, "without %s: status %d, not 0" % (name, code), lines)
            expect(len(told) == 1 and told[0].startswith("nitrolane: %s%s is missing (" % (data, name)),
                   "without %s: not one line naming it" % name, lines)
            expect(not any("cannot start" in line for line in lines), "without %s: refused to start" % name,
                   lines)
            said = sum(name in line for line in lines)
            expect(said == 1, "without %s: named %d times, not once" % (name, said), lines)
            expect(lines and lines[-1] == "Shutting down Screen", "without %s: did not run to its end" % name,
                   lines)
        shutil.rmtree(root, ignore_errors=True)
    # An empty data folder: every required file named, status 1.
    root, data = root_without(sample, work, None)
    code, lines = run(program, root)
    expect(code == 1, "empty data folder: status %d, not 1" % code, lines)
    for name in REQUIRED:
        expect(any(line.startswith("nitrolane: cannot start: %s%s is missing" % (data, name)) for line in lines),
               "empty data folder: %s not named" % name, lines)
    shutil.rmtree(root, ignore_errors=True)
    # The whole sample set: nothing said.
    root, data = root_without(sample, work, "")
    code, lines = run(program, root)
    expect(code == 0 and not any("is missing" in line for line in lines),
           "the whole sample set: status %d or said missing files" % code, lines)
    if failures:
        print("\n".join(failures))
        return 1
    print("%d files checked" % (len(REQUIRED) + len(OPTIONAL)))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
