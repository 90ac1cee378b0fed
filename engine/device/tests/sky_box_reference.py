#!/usr/bin/env python3
"""The picture a sky box around a perspective camera must give, traced here
from the scene's description alone: a 128 x 96 view, vertical field of view
pi / 2.5, the camera looking along

    (sin 30 cos 20, sin 20, cos 30 cos 20)   (degrees)

with y up, in the engine's left-handed view: the picture's right is the
forward direction crossed with up. The box is centred on the camera, so a
pixel shows the face its view ray leaves the box through: the ray's largest
component decides, its sign the side. Each face is one solid colour.

    sky_box_reference.py OUTPUT.png   (written with ImageMagick's convert)
"""

import math
import subprocess
import sys

WIDTH, HEIGHT = 128, 96
FOVY = math.pi / 2.5
YAW, PITCH = math.radians(30.0), math.radians(20.0)
# The face of each axis and sign, and its colour.
FACES = {
    ("x", 1): (0, 255, 0),      # green
    ("x", -1): (255, 255, 0),   # yellow
    ("y", 1): (255, 255, 255),  # white
    ("y", -1): (255, 0, 255),   # magenta
    ("z", 1): (0, 0, 255),      # blue
    ("z", -1): (255, 0, 0),     # red
}


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def normalise(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v)


def main():
    forward = (math.sin(YAW) * math.cos(PITCH), math.sin(PITCH), math.cos(YAW) * math.cos(PITCH))
    right = normalise(cross(forward, (0.0, 1.0, 0.0)))
    up = cross(right, forward)
    tan_half = math.tan(FOVY / 2.0)
    aspect = WIDTH / HEIGHT
    pixels = bytearray()
    for row in range(HEIGHT):
        for column in range(WIDTH):
            sx = ((column + 0.5) / WIDTH * 2.0 - 1.0) * tan_half * aspect
            sy = (1.0 - (row + 0.5) / HEIGHT * 2.0) * tan_half
            ray = tuple(forward[i] + sx * right[i] + sy * up[i] for i in range(3))
            axis = max(range(3), key=lambda i: abs(ray[i]))
            pixels += bytes(FACES[("xyz"[axis], 1 if ray[axis] > 0 else -1)])
    subprocess.run(["convert", "-size", "%dx%d" % (WIDTH, HEIGHT), "-depth", "8", "rgb:-", sys.argv[1]],
                   input=bytes(pixels), check=True)


if __name__ == "__main__":
    main()
