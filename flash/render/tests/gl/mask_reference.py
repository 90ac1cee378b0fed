#!/usr/bin/env python3
"""Writes the masked movie the Flash renderer's Mesa mask test draws, with
the project's SWF writer, and the picture it must give, computed with
shapely from the same polygons:

    mask_reference.py OUTPUT_FOLDER

gives OUTPUT_FOLDER/masks.swf, OUTPUT_FOLDER/reference.rgba (RGBA bytes, top
row first) and OUTPUT_FOLDER/reference.mask (one byte a pixel: 255 where the
pixel's centre lies farther than MARGIN pixels from every polygon edge, so
that a test compares it exactly; 0 elsewhere).

The movie (WIDTH x HEIGHT pixels, 20 twips each) holds:
  - at root depth 1, mask OUTER over depth 2;
  - at root depth 2, a clip holding mask INNER (its depth 1) over a red
    rectangle over the whole frame (its depth 2), then a green BAND (its
    depth 3, after the inner mask ended, so limited by OUTER alone);
  - at root depth 3, an unmasked blue rectangle RIGHT;
  - at root depth 4, a second mask LATE over a yellow rectangle over the
    whole frame (depth 5).
So red shows only where OUTER and INNER overlap, green where BAND meets
OUTER, blue over RIGHT and yellow inside LATE, the clear colour elsewhere.
"""

import os
import sys

import numpy as np
from shapely.geometry import Point, Polygon

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tools",
                                "swfwriter"))
import swfwriter as w  # noqa: E402

WIDTH, HEIGHT = 96, 64
CLEAR = (20, 30, 60)
MARGIN = 0.3
OUTER = [(10, 10), (60, 10), (60, 50), (10, 50)]
# The slanted edge (slope 0.8) passes through no pixel centre.
INNER = [(30, 20), (80, 60), (30, 60)]
BAND = [(0, 0), (24, 0), (24, HEIGHT), (0, HEIGHT)]
RIGHT = [(70, 0), (WIDTH, 0), (WIDTH, 30), (70, 30)]
LATE = [(66, 36), (90, 36), (90, 58), (66, 58)]
FULL = [(0, 0), (WIDTH, 0), (WIDTH, HEIGHT), (0, HEIGHT)]
RED, GREEN, BLUE, YELLOW, WHITE = (230, 20, 20), (20, 200, 40), (30, 60, 220), (240, 220, 10), (255, 255, 255)


def shape(character_id, points, colour):
    twips = [(x * 20, y * 20) for x, y in points]
    xs = [x for x, _ in twips]
    ys = [y for _, y in twips]
    records = w.ShapeRecords(1, 0).polygon(twips, fill0=1).end()
    return w.define_shape(character_id, (min(xs), max(xs), min(ys), max(ys)), fills=[w.solid_fill(colour)],
                          records=records)


def movie():
    m = w.Movie(version=8, frame_size=(0, WIDTH * 20, 0, HEIGHT * 20), frame_count=1)
    m.add(w.set_background_color(*CLEAR))
    m.add(shape(1, OUTER, WHITE), shape(2, INNER, WHITE), shape(3, FULL, RED), shape(4, BAND, GREEN),
          shape(5, RIGHT, BLUE), shape(6, LATE, WHITE), shape(7, FULL, YELLOW))
    m.add(w.define_sprite(10, 1, [w.place_object2(1, 2, clip_depth=2), w.place_object2(2, 3),
                                  w.place_object2(3, 4), w.show_frame()]))
    m.add(w.place_object2(1, 1, clip_depth=2), w.place_object2(2, 10), w.place_object2(3, 5),
          w.place_object2(4, 6, clip_depth=5), w.place_object2(5, 7))
    m.add(w.show_frame())
    return m


def reference():
    outer, inner, band, right, late = (Polygon(p) for p in (OUTER, INNER, BAND, RIGHT, LATE))
    layers = [(outer.intersection(inner), RED), (outer.intersection(band), GREEN), (right, BLUE), (late, YELLOW)]
    edges = [p.exterior for p in (outer, inner, band, right, late)]
    picture = np.zeros((HEIGHT, WIDTH, 4), dtype=np.uint8)
    certain = np.zeros((HEIGHT, WIDTH), dtype=np.uint8)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            centre = Point(x + 0.5, y + 0.5)
            colour = CLEAR
            for area, c in layers:
                if area.contains(centre):
                    colour = c
            picture[y, x] = colour + (255,)
            if min(e.distance(centre) for e in edges) > MARGIN:
                certain[y, x] = 255
    return picture, certain


def main(folder):
    movie().write(os.path.join(folder, "masks.swf"))
    picture, certain = reference()
    with open(os.path.join(folder, "reference.rgba"), "wb") as out:
        out.write(picture.tobytes())
    with open(os.path.join(folder, "reference.mask"), "wb") as out:
        out.write(certain.tobytes())


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: mask_reference.py OUTPUT_FOLDER")
    main(sys.argv[1])
