#!/usr/bin/env python3
"""The area two polygons share, by shapely:

    mask_area.py "x0 y0 x1 y1 ..." "x0 y0 x1 y1 ..."

prints the area of the intersection of the two polygons (each a ring of
points, not closed) as a decimal number.
"""

import sys

from shapely.geometry import Polygon


def ring(text):
    values = [float(v) for v in text.split()]
    return Polygon(list(zip(values[0::2], values[1::2])))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: mask_area.py POLYGON POLYGON")
    print(repr(ring(sys.argv[1]).intersection(ring(sys.argv[2])).area))
