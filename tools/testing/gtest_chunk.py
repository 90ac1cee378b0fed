#!/usr/bin/env python3
"""Runs one of N contiguous chunks of a GoogleTest executable's tests.

Usage: gtest_chunk.py EXECUTABLE INDEX COUNT

The tests are listed in the executable's own order and cut into COUNT runs
of consecutive tests, so each test keeps the neighbours it has in a whole
run; CTest can then run the chunks side by side. The chunk's exit status is
the executable's.
"""
import os
import subprocess
import sys


def listed_tests(executable):
    out = subprocess.run([executable, "--gtest_list_tests"], check=True, capture_output=True, text=True).stdout
    tests = []
    suite = None
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        elif suite:
            tests.append(suite + line.split("#")[0].strip())
    return tests


def main():
    executable, index, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    tests = listed_tests(executable)
    first = len(tests) * index // count
    last = len(tests) * (index + 1) // count
    chunk = tests[first:last]
    if not chunk:
        print("0 tests in this chunk")
        return 0
    env = dict(os.environ, GTEST_FILTER=":".join(chunk))
    sys.stdout.flush()
    return subprocess.run([executable], env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
