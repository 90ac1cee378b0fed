#!/usr/bin/env python3
"""The picture the textured-quad database must give, rasterised here from the
scene's description alone: an orthographic camera at (0, 0, 5) looking down
-z with y up, half height 1.5 and half width 2 (128 x 96 pixels); the unit
quad scaled by 0.5 and moved to (0.5, 0.25), so that it covers x 0..1 and
y -0.25..0.75 in the world; a 2 x 1 texture, red on the left, blue on the
right, sampled nearest; the rest the clear colour (20, 30, 60).

    textured_quad_reference.py OUTPUT.rgba
"""

import struct
import sys

WIDTH, HEIGHT = 128, 96
HALF_WIDTH, HALF_HEIGHT = 2.0, 1.5
CLEAR = (20, 30, 60, 255)
TEXELS = ((255, 0, 0, 255), (0, 0, 255, 255))


def pixel(column, row):
    # The pixel's centre in the world: x grows to the right, y upwards.
    x = ((column + 0.5) / WIDTH * 2.0 - 1.0) * HALF_WIDTH
    y = (1.0 - (row + 0.5) / HEIGHT * 2.0) * HALF_HEIGHT
    if not (0.0 <= x <= 1.0 and -0.25 <= y <= 0.75):
        return CLEAR
    u = x  # the quad spans u 0..1 over x 0..1
    return TEXELS[min(int(u * 2), 1)]


def main(path):
    with open(path, "wb") as out:
        for row in range(HEIGHT):
            for column in range(WIDTH):
                out.write(struct.pack("4B", *pixel(column, row)))


if __name__ == "__main__":
    main(sys.argv[1])
