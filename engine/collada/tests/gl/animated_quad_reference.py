#!/usr/bin/env python3
"""The picture the animated textured quad must give at a time, from the
animation keys the database holds (see animated_textured in
tools/bdaegen/bdaegen.py) and the scene's description alone: the quad of
textured_quad_reference.py, its centre interpolated between the position
keys, hidden from the visibility key at 1500 ms, its texture shifted in u by
the interpolated offset (repeating), and its colour multiplied by the tint,
whose bytes are interpolated and truncated, and by the red of the light,
interpolated and truncated the same way.

    animated_quad_reference.py TIME_MS OUTPUT.rgba
"""

import struct
import sys

import numpy

WIDTH, HEIGHT = 128, 96
HALF_WIDTH, HALF_HEIGHT = 2.0, 1.5
CLEAR = (20, 30, 60, 255)
TEXELS = ((255, 0, 0), (0, 0, 255))
KEY_TIMES = [0.0, 1000.0, 2000.0]


def state(t):
    x = numpy.interp(t, KEY_TIMES, [0.5, -1.0, -1.0])
    visible = t < 1500
    tint = int(numpy.interp(t, KEY_TIMES, [255.0, 128.0, 128.0]))
    offset = numpy.interp(t, KEY_TIMES, [0.0, 0.5, 0.5])
    light = int(numpy.interp(t, KEY_TIMES, [255.0, 128.0, 128.0]))
    return x, visible, tint, offset, light


def pixel(column, row, t):
    cx, visible, tint, offset, light = state(t)
    x = ((column + 0.5) / WIDTH * 2.0 - 1.0) * HALF_WIDTH
    y = (1.0 - (row + 0.5) / HEIGHT * 2.0) * HALF_HEIGHT
    left = cx - 0.5
    if not visible or not (left <= x <= left + 1.0 and -0.25 <= y <= 0.75):
        return CLEAR
    u = (x - left + offset) % 1.0
    texel = TEXELS[min(int(u * 2), 1)]
    scale = (tint / 255.0 * light / 255.0, tint / 255.0, tint / 255.0)
    return tuple(int(round(c * k)) for c, k in zip(texel, scale)) + (255,)


def main(t, path):
    with open(path, "wb") as out:
        for row in range(HEIGHT):
            for column in range(WIDTH):
                out.write(struct.pack("4B", *pixel(column, row, t)))


if __name__ == "__main__":
    main(float(sys.argv[1]), sys.argv[2])
