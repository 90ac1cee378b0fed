#!/usr/bin/env python3
"""Writes the movie the Flash renderer's Mesa test draws, with the project's
SWF writer, and the picture it must give, computed with numpy from the same
numbers:

    movie_reference.py OUTPUT_FOLDER

gives OUTPUT_FOLDER/movie.swf and OUTPUT_FOLDER/reference.rgba (RGBA bytes,
top row first).

The movie is WIDTH x HEIGHT pixels (20 twips each) and holds a 4 x 3 bitmap
(DefineBitsLossless2, opaque) and two empty clips, "small" and "big", which
the test replaces by that bitmap as the game shows pictures in clips. Over
the clear colour CLEAR it shows:
  - the bitmap in "small" at BITMAP_AT, scale 1: its texels exactly;
  - the bitmap in "big" at BIG_AT, scale 2, under a colour transform whose
    multipliers tint it: sampled bilinearly (texel centres at the centres of
    2 x 2 pixel blocks, edges clamped), times the multipliers x 255 cut to
    whole numbers, over 255;
  - a shape of BOX twips at each of BOXES with a colour transform: its
    bounds filled with white and a 1-pixel black outline stroked half a pixel
    inside them, both through the transform; the second box is half
    transparent and blends over what lies below.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tools",
                                "swfwriter"))
import swfwriter as w  # noqa: E402

WIDTH, HEIGHT = 96, 64
CLEAR = (20, 30, 60)
TEXELS = [
    [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)],
    [(255, 255, 0), (0, 255, 255), (255, 0, 255), (0, 0, 0)],
    [(128, 64, 32), (32, 64, 128), (200, 200, 200), (10, 20, 30)],
]
BITMAP_AT = (10, 8)
BIG_AT = (40, 8)
BIG_MULT = (1.0, 0.5, 0.75, 1.0)
BOX = (0, 600, 0, 400)
# Position in pixels, multipliers (r, g, b, a), additions (r, g, b, a).
BOXES = [
    ((10, 30), (0.5, 0.5, 0.5, 1.0), (100, 0, 0, 0)),
    ((30, 36), (0.0, 0.0, 0.0, 0.5), (0, 150, 60, 0)),
]


def movie():
    m = w.Movie(version=8, frame_size=(0, WIDTH * 20, 0, HEIGHT * 20), frame_count=1)
    rows = [[(255,) + t for t in row] for row in TEXELS]
    m.add(w.set_background_color(*CLEAR))
    m.add(w.lossless_from_rows(1, 5, rows, alpha=True))
    x0, x1, y0, y1 = BOX
    outline = w.ShapeRecords(1, 1)
    outline.polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], fill0=1, line=0)
    outline.polygon([(x0 + 10, y0 + 10), (x1 - 10, y0 + 10), (x1 - 10, y1 - 10), (x0 + 10, y1 - 10)], fill0=0,
                    line=1)
    m.add(w.define_shape(2, BOX, fills=[w.solid_fill((255, 255, 255))], lines=[w.line_style(20, (0, 0, 0))],
                         records=outline.end()))
    m.add(w.define_sprite(3, 1, [w.show_frame()]))
    m.add(w.place_object2(1, 3, name="small",
                          matrix_bytes=w.matrix(translate=(BITMAP_AT[0] * 20, BITMAP_AT[1] * 20))))
    m.add(w.place_object2(2, 3, name="big",
                          matrix_bytes=w.matrix(scale=(2 << 16, 2 << 16), translate=(BIG_AT[0] * 20, BIG_AT[1] * 20)),
                          cxform_bytes=w.cxform(mult=[int(v * 256) for v in BIG_MULT], alpha=True)))
    for depth, (at, mult, add) in enumerate(BOXES, start=3):
        m.add(w.place_object2(depth, 2, matrix_bytes=w.matrix(translate=(at[0] * 20, at[1] * 20)),
                              cxform_bytes=w.cxform(mult=[int(v * 256) for v in mult], add=list(add), alpha=True)))
    m.add(w.show_frame())
    return m


def transformed(colour, mult, add):
    """A colour (r, g, b, a) through a colour transform, clamped and cut."""
    return tuple(int(min(max(c * m + a, 0), 255)) for c, m, a in zip(colour, mult, add))


def over(picture, region, colour):
    """Blends colour (r, g, b, a) by its alpha over the region of picture."""
    alpha = colour[3] / 255.0
    picture[region] = picture[region] * (1.0 - alpha) + np.array(colour[:3], dtype=float) * alpha


def reference():
    picture = np.zeros((HEIGHT, WIDTH, 3), dtype=float)
    picture[:, :] = CLEAR
    texels = np.array(TEXELS, dtype=float)
    th, tw = texels.shape[:2]

    x0, y0 = BITMAP_AT
    picture[y0:y0 + th, x0:x0 + tw] = texels

    x0, y0 = BIG_AT
    tint = np.array([int(m * 255) & 0xFF for m in BIG_MULT[:3]], dtype=float) / 255.0
    for py in range(y0, y0 + 2 * th):
        for px in range(x0, x0 + 2 * tw):
            s = (px + 0.5 - x0) / 2.0 - 0.5
            t = (py + 0.5 - y0) / 2.0 - 0.5
            i, j = int(np.floor(s)), int(np.floor(t))
            fs, ft = s - i, t - j
            ci = [min(max(v, 0), tw - 1) for v in (i, i + 1)]
            cj = [min(max(v, 0), th - 1) for v in (j, j + 1)]
            top = texels[cj[0], ci[0]] * (1 - fs) + texels[cj[0], ci[1]] * fs
            bottom = texels[cj[1], ci[0]] * (1 - fs) + texels[cj[1], ci[1]] * fs
            picture[py, px] = (top * (1 - ft) + bottom * ft) * tint

    bw, bh = (BOX[1] - BOX[0]) // 20, (BOX[3] - BOX[2]) // 20
    for (x0, y0), mult, add in BOXES:
        fill = transformed((255, 255, 255, 255), mult, add)
        line = transformed((0, 0, 0, 255), mult, add)
        over(picture, np.s_[y0:y0 + bh, x0:x0 + bw], fill)
        ring = np.zeros((HEIGHT, WIDTH), dtype=bool)
        ring[y0:y0 + bh, x0:x0 + bw] = True
        ring[y0 + 1:y0 + bh - 1, x0 + 1:x0 + bw - 1] = False
        over(picture, ring, line)

    rgba = np.zeros((HEIGHT, WIDTH, 4), dtype=np.uint8)
    rgba[:, :, :3] = np.clip(np.rint(picture), 0, 255).astype(np.uint8)
    rgba[:, :, 3] = 255
    return rgba


def main(folder):
    movie().write(os.path.join(folder, "movie.swf"))
    with open(os.path.join(folder, "reference.rgba"), "wb") as out:
        out.write(reference().tobytes())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: movie_reference.py OUTPUT_FOLDER")
    main(sys.argv[1])
