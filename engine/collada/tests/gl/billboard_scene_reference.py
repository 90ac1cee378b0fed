#!/usr/bin/env python3
"""The picture the billboard scene must give, rasterised from its description
alone: an orthographic camera at (0, 0, 5) looking down -z with y up, half
width 2 and half height 1.5 (128 x 96 pixels), clear colour (20, 30, 60).

- The wall, the unit quad scaled by (1, 0.5) at the origin: x -1..1,
  y -0.5..0.5, showing the 2 x 2 texture (top row red, blue; bottom row
  green, white), sampled nearest.
- The sign, a billboard aligned with the view plane under a parent turned a
  quarter about y: it faces the camera squarely, so its quad (scaled by 0.4
  about (-1.4, 1)) covers x -1.8..-1.0, y 0.6..1.4 with the same texture
  the right way round.
- The corona at the origin, 5 units from the camera, spinning 2.5 half
  turns per 50 units: a quarter-pi turn of a square of half size
  2 x 0.25, i.e. the diamond |x| + |y| < 0.5 * sqrt(2), drawn in yellow over
  the wall that lies in front of it.

    billboard_scene_reference.py OUTPUT.rgba
"""

import math
import struct
import sys

WIDTH, HEIGHT = 128, 96
HALF_WIDTH, HALF_HEIGHT = 2.0, 1.5
CLEAR = (20, 30, 60, 255)
YELLOW = (255, 255, 0, 255)
TEXELS = (((255, 0, 0, 255), (0, 0, 255, 255)), ((0, 255, 0, 255), (255, 255, 255, 255)))


def texel(local_x, local_y):
    """The texel at a point of the quad's own square -1..1 (y up)."""
    return TEXELS[0 if local_y > 0 else 1][0 if local_x < 0 else 1]


def pixel(column, row):
    x = ((column + 0.5) / WIDTH * 2.0 - 1.0) * HALF_WIDTH
    y = (1.0 - (row + 0.5) / HEIGHT * 2.0) * HALF_HEIGHT
    if abs(x) + abs(y) < 0.5 * math.sqrt(2.0):
        return YELLOW
    if -1.0 < x < 1.0 and -0.5 < y < 0.5:
        return texel(x, y / 0.5)
    if -1.8 < x < -1.0 and 0.6 < y < 1.4:
        return texel((x + 1.4) / 0.4, (y - 1.0) / 0.4)
    return CLEAR


def main(path):
    with open(path, "wb") as out:
        for row in range(HEIGHT):
            for column in range(WIDTH):
                out.write(struct.pack("4B", *pixel(column, row)))


if __name__ == "__main__":
    main(sys.argv[1])
