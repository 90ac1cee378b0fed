#!/usr/bin/env python3
"""Reads every member of a batch file with python's zipfile (checksums
checked), as the batch file benchmark's loader reads it; prints the best time
of 20 full reads in milliseconds.

Usage: read_batch_zip.py [archive]   (default /tmp/nl-bench-batch.zip)
"""
import sys
import time
import zipfile


def read_all(path):
    total = 0
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            total += len(archive.read(info))
    return total


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/nl-bench-batch.zip"
    best = None
    size = 0
    for _ in range(20):
        start = time.perf_counter()
        size = read_all(path)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"python zipfile: {best * 1000.0:.3f} ms for {size} bytes")


if __name__ == "__main__":
    main()
