#!/usr/bin/env python3
"""Checks triangulations against mapbox-earcut and shapely. Reads from
standard input a JSON list of objects {"rings": [[x0, y0, x1, y1, ...], ...],
"triangles": [x0, y0, x1, y1, x2, y2, ...]} (the first ring the outline, the
others holes) and prints one line of three numbers for each:

    earcut's triangle count, earcut's summed triangle area,
    the area of the union of the given triangles (shapely)
"""

import json
import sys

import mapbox_earcut
import numpy as np
from shapely.geometry import Polygon
from shapely.ops import unary_union


def check(data):
    rings = [np.array(r, dtype=np.float64).reshape(-1, 2) for r in data["rings"]]
    ends = np.cumsum([len(r) for r in rings]).astype(np.uint32)
    vertices = np.concatenate(rings)
    indices = mapbox_earcut.triangulate_float64(vertices, ends).reshape(-1, 3)
    area = 0.0
    for a, b, c in indices:
        (ax, ay), (bx, by), (cx, cy) = vertices[a], vertices[b], vertices[c]
        area += abs((bx - ax) * (cy - ay) - (cx - ax) * (by - ay)) / 2.0
    t = np.array(data["triangles"], dtype=np.float64).reshape(-1, 3, 2)
    union = unary_union([Polygon(tri) for tri in t if Polygon(tri).area > 0]).area if len(t) else 0.0
    print(len(indices), repr(area), repr(union))


def main():
    for case in json.load(sys.stdin):
        check(case)


if __name__ == "__main__":
    main()
