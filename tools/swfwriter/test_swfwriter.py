#!/usr/bin/env python3
"""Checks the SWF writer's shape tag types: a DefineShape3 fill keeps its
alpha byte under tag code 32, and a number that is no shape tag code (3, the
"3" of DefineShape3, among them) is refused rather than written as a tag the
player skips with its colour's alpha dropped.

usage: test_swfwriter.py   (exit status 0 when every check holds)
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import swfwriter as w  # noqa: E402


def main():
    failures = []
    # Solid fill: type 0x00, then R, G, B, A for DefineShape3.
    if w.solid_fill((255, 0, 0, 128), w.DEFINE_SHAPE3) != b'\x00\xff\x00\x00\x80':
        failures.append("a DefineShape3 solid fill lost its alpha")
    bounds = (0, 200, 0, 200)
    shape = w.define_shape(1, bounds, fills=[w.solid_fill((255, 0, 0, 128), 32)],
                           records=w.rectangle_records(bounds), tag_type=32)
    (code_and_length,) = struct.unpack('<H', shape[:2])
    if code_and_length >> 6 != 32:
        failures.append("DefineShape3 written under tag code %d" % (code_and_length >> 6))
    if b'\xff\x00\x00\x80' not in shape:
        failures.append("the DefineShape3 tag does not hold the fill's RGBA")
    for bad in (0, 1, 3, 4, 33, 82):
        for name, call in (("solid_fill", lambda: w.solid_fill((255, 0, 0, 128), bad)),
                           ("line_style", lambda: w.line_style(20, (255, 0, 0, 128), bad)),
                           ("define_shape", lambda: w.define_shape(1, bounds, tag_type=bad))):
            try:
                call()
                failures.append("%s took tag type %d" % (name, bad))
            except ValueError:
                pass
    # A morph shape's tag types are no plain shape's.
    try:
        w.define_shape(1, bounds, tag_type=w.DEFINE_MORPH_SHAPE)
        failures.append("define_shape took the morph shape tag type")
    except ValueError:
        pass
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
