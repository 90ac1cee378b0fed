#!/usr/bin/python3
"""Works out, without the engine, the picture of the synthetic race frame that
test_fx_on_mesa.cpp draws on Mesa: a grey ground, the blue blob shadow under
a car at the origin and the seven lens-flare billboards, each filled where
the pixel centre lies inside its triangles, later triangles over earlier
ones. Writes race_frame.png beside this script. With this sun (35 degrees off
the view axis) all seven elements are drawn.

Run with /usr/bin/python3 (numpy, PIL). The constants below are those of the
test; the geometry follows the game's rules for the ring (offsets away from
the sun, clamped to the bands) and for the billboards (camera-facing, sized
by distance), and the camera is a left-handed look-at with a perspective of
72 degrees.
"""

import math
import os

import numpy as np
from PIL import Image

W, H = 160, 120
EYE = np.array([0.0, 250.0, -700.0])
TARGET = np.array([0.0, 0.0, 300.0])
UP = np.array([0.0, 1.0, 0.0])
FOVY = math.pi / 2.5
SUN = np.array([3500.0, 2500.0, 8000.0])
CLEAR = (20, 30, 60)
GROUND = (96, 96, 96)
BLUE = (0, 0, 255)
FLARE_COLORS = [(153, 153, 204), (153, 153, 204), (204, 204, 255), (230, 128, 102),
                (186, 128, 237), (153, 128, 204), (128, 128, 179)]
FLARE = [(0.0, 0.8), (0.0, 0.85), (0.0, 0.225), (0.4775, 0.18), (1.5, 0.375), (0.15, 0.2), (0.8, 0.12)]
QUAD = [(0, 1, 2), (0, 2, 3)]


def normalise(v):
    return v / np.linalg.norm(v)


ZAXIS = normalise(TARGET - EYE)
# The engine's camera: right is view x up, so looking along +z the world's
# +x is on the left of the picture.
XAXIS = normalise(np.cross(ZAXIS, UP))
YAXIS = np.cross(XAXIS, ZAXIS)


def to_pixel(p):
    """Screen position of a world point (x from the left, y from the top)."""
    d = p - EYE
    xv, yv, zv = d @ XAXIS, d @ YAXIS, d @ ZAXIS
    h = 1.0 / math.tan(FOVY / 2)
    w = h / (W / H)
    return ((w * xv / zv + 1) / 2 * W, (1 - h * yv / zv) / 2 * H)


def fill(image, corners, colour):
    """Paints the pixels whose centres lie inside the triangle."""
    (ax, ay), (bx, by), (cx, cy) = corners
    ys, xs = np.mgrid[0:H, 0:W] + 0.5
    e0 = (bx - ax) * (ys - ay) - (by - ay) * (xs - ax)
    e1 = (cx - bx) * (ys - by) - (cy - by) * (xs - bx)
    e2 = (ax - cx) * (ys - cy) - (ay - cy) * (xs - cx)
    inside = ((e0 >= 0) & (e1 >= 0) & (e2 >= 0)) | ((e0 <= 0) & (e1 <= 0) & (e2 <= 0))
    image[inside] = colour


def ring():
    """The blob shadow's 12 vertices (car at the origin, not turned)."""
    width, length = 100.0, 200.0
    ow, ol = width + 100, length + 80
    lo_x, lo_z = width / 2 + 60, length / 2 + 60
    hi_x, hi_z = 5 * lo_x, 4 * lo_z
    rest = [(-width / 2, length / 2), (width / 2, length / 2), (-width / 2, -length / 2), (width / 2, -length / 2),
            (-ow / 2, ol / 2), (ow / 2, ol / 2), (-ow / 2, -ol / 2), (ow / 2, -ol / 2),
            (0, ol / 2), (ow / 2, 0), (0, -ol / 2), (-ow / 2, 0)]
    f = -20 / (abs(SUN[1]) + 20)
    off_x, off_z = SUN[0] * f * 1.5, SUN[2] * f * 2

    def clamp(v, off, lo, hi):
        t = v + off
        if abs(v) <= 1e-6:
            return min(max(t, -lo), lo)
        if v > 0:
            return min(max(t, lo), hi)
        return min(max(t, -hi), -lo)

    out = []
    for i, (x, z) in enumerate(rest):
        if i >= 4:
            x, z = clamp(x, off_x, lo_x, hi_x), clamp(z, off_z, lo_z, hi_z)
        out.append(np.array([x, 0.01, z]))
    return out


RING_TRIANGLES = [(0, 1, 2), (1, 3, 2), (4, 8, 0), (8, 1, 0), (8, 5, 1), (1, 5, 9), (1, 9, 3), (3, 9, 7),
                  (6, 2, 10), (2, 3, 10), (3, 7, 10), (4, 0, 11), (0, 2, 11), (2, 6, 11)]


def billboard(position, size):
    view = normalise(TARGET - EYE)
    dist = np.linalg.norm(EYE - position)
    hw = normalise(np.cross(view, UP)) * (size * dist * 0.5)
    hh = normalise(np.cross(view, hw)) * (size * dist * 0.5)
    return [position + hw + hh, position + hw - hh, position - hw - hh, position - hw + hh]


def main():
    image = np.zeros((H, W, 3), dtype=np.uint8)
    image[:, :] = CLEAR
    ground = [np.array(p) for p in ([-800.0, 0, -400], [800.0, 0, -400], [800.0, 0, 4000], [-800.0, 0, 4000])]
    for tri in QUAD:
        fill(image, [to_pixel(ground[i]) for i in tri], GROUND)
    vertices = ring()
    for tri in RING_TRIANGLES:
        fill(image, [to_pixel(vertices[i]) for i in tri], BLUE)
    view = normalise(TARGET - EYE)
    dist = np.linalg.norm(EYE - SUN)
    along = EYE + view * dist - SUN
    # Outside the view cone widened by 0.1 radian the glow is drawn alone.
    cone = math.cos(0.1 + FOVY * 0.5)
    shown = 7 if -(view @ (EYE - SUN)) / dist >= cone else 1
    for (fraction, size), colour in list(zip(FLARE, FLARE_COLORS))[:shown]:
        corners = billboard(SUN + along * fraction, size)
        for tri in QUAD:
            fill(image, [to_pixel(corners[i]) for i in tri], colour)
    Image.fromarray(image).save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "race_frame.png"))


if __name__ == "__main__":
    main()
