#!/usr/bin/env python3
"""Runs the tests of a GoogleTest executable that come from given folders.

Usage: gtest_subject.py EXECUTABLE FOLDER [FOLDER ...] [--part=K/N] [--others=A,B,...]

A test belongs to the folder of the source file that defines it, as the
executable reports it (--gtest_list_tests with JSON output gives each test's
file): a test of game/race/tests/test_x.cpp belongs to "game/race". The
tests of one subject run as one process in the executable's own order, so
CTest can run the subjects side by side from one executable.

A FOLDER may be any path prefix, a single test file among them. With
--part=K/N the subject's tests are dealt out in turn to N parts and this run
takes part K (0 to N-1): a long subject runs as N entries of about equal
length, and every test must pass whatever its neighbours.

A test named by two subjects belongs to the one naming its source most
closely (a single file before its folder). FOLDER "rest" takes, besides the subject's own folders, every test that no
folder of --others=A,B,... (the other subjects' folders) claims, so that no
test is left out when a folder is added.
The entry's exit status is the executable's; an entry with no test fails,
so that a mistyped folder is seen.
"""
import json
import os
import subprocess
import sys
import tempfile


def listed_tests(executable):
    """(full test name, source file) in the executable's order."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "tests.json")
        subprocess.run([executable, "--gtest_list_tests", "--gtest_output=json:" + path], check=True,
                       capture_output=True)
        with open(path, encoding="utf-8") as stream:
            listing = json.load(stream)
    tests = []
    for suite in listing.get("testsuites", []):
        for test in suite.get("testsuite", []):
            tests.append((suite["name"] + "." + test["name"], test.get("file", "")))
    return tests


def in_folder(source, folder):
    source = source.replace("\\", "/")
    if folder.endswith((".cpp", ".cc")):
        # A single test file.
        folder = folder.strip("/")
        return source == folder or source.endswith("/" + folder)
    folder = folder.strip("/") + "/"
    return source.startswith(folder) or ("/" + folder) in source


def main():
    args = sys.argv[1:]
    others = []
    part, parts = 0, 1
    for arg in [a for a in args if a.startswith("--")]:
        args.remove(arg)
        if arg.startswith("--others="):
            others = [f for f in arg[len("--others="):].split(",") if f]
        elif arg.startswith("--part="):
            part, parts = (int(n) for n in arg[len("--part="):].split("/"))
        else:
            print("unknown option " + arg)
            return 2
    if len(args) < 2:
        print(__doc__)
        return 2
    executable, folders = args[0], args[1:]
    chosen = []
    def claim(source, candidates):
        # The longest folder (or file) that holds the source.
        return max((len(f.strip("/")) for f in candidates if f != "rest" and in_folder(source, f)), default=-1)

    for name, source in listed_tests(executable):
        own = claim(source, folders)
        # A test belongs to the subject that names its source most closely: a
        # subject of one file takes that file's tests from its folder's.
        mine = own >= 0 and own >= claim(source, others)
        unclaimed = not any(in_folder(source, f) for f in others + folders if f != "rest")
        if mine or ("rest" in folders and unclaimed):
            chosen.append(name)
    chosen = chosen[part::parts]
    if not chosen:
        print("no test comes from " + " ".join(folders))
        return 1
    print(f"{len(chosen)} tests from {' '.join(folders)}")
    env = dict(os.environ, GTEST_FILTER=":".join(chosen))
    sys.stdout.flush()
    return subprocess.run([executable], env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
