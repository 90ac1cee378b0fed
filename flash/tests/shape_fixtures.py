#!/usr/bin/env python3
"""The coverage fixtures of the shape tessellation, written with the
project's SWF writer and checked with shapely:

    shape_fixtures.py write FOLDER   writes FOLDER/shapes.swf
    shape_fixtures.py check FOLDER   reads FOLDER/triangles.txt, exits 1 with
                                     a report when a fixture is not covered

Each fixture is one DefineShape3 whose paths are given below with absolute
points. triangles.txt holds one line per triangle,
"shape layer style x0 y0 x1 y1 x2 y2", with the 0-based fill style the mesh
set drew it with. For every shape, layer and fill style the union of the
triangles must be the even-odd area of the edges that have that style on
either side (faces of the noded edges whose inner point crosses the edges an
odd number of times), and the triangles must not overlap (their areas add up
to the area of their union). Curves are compared with the exact curve sampled
densely, within the flattening tolerance the test used along their length.
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "swfwriter"))
import swfwriter as w  # noqa: E402

TOLERANCE = 2.0  # twips, the tessellation tolerance the test passes
RED, BLUE, GREEN = (255, 0, 0, 255), (0, 0, 255, 255), (0, 160, 0, 255)


def square(x0, y0, x1, y1):
    return [("L", x1, y0), ("L", x1, y1), ("L", x0, y1), ("L", x0, y0)]


def star():
    pts = [(1000 + 1000 * math.sin(2 * math.pi * k / 5), 1000 - 1000 * math.cos(2 * math.pi * k / 5))
           for k in range(5)]
    order = [pts[i] for i in (0, 2, 4, 1, 3)]
    order = [(round(x), round(y)) for x, y in order]
    return order[0], [("L", x, y) for x, y in order[1:] + order[:1]]


def circle(cx, cy, r, n=8):
    """A circle of n quadratic curves, clockwise on screen from the top."""
    start = (cx, cy - r)
    edges = []
    for k in range(n):
        a0, a1 = 2 * math.pi * k / n, 2 * math.pi * (k + 1) / n
        am = (a0 + a1) / 2
        rc = r / math.cos(math.pi / n)
        edges.append(("Q", round(cx + rc * math.sin(am)), round(cy - rc * math.cos(am)),
                      round(cx + r * math.sin(a1)), round(cy - r * math.cos(a1))))
    last = edges[-1]
    edges[-1] = ("Q", last[1], last[2], start[0], start[1])
    return start, edges


# A path: (fill0, fill1, line, start, edges); selections are 1-based within
# the layer's styles. A layer: (fill colours, line styles, paths).
STAR_START, STAR_EDGES = star()
CIRCLE_START, CIRCLE_EDGES = circle(1000, 1000, 1000)
FIXTURES = {
    1: ("square", [([RED], [], [(1, 0, 0, (0, 0), square(0, 0, 2000, 2000))])]),
    2: ("square with a hole", [([RED], [], [
        (1, 0, 0, (0, 0), square(0, 0, 2000, 2000)),
        (1, 0, 0, (500, 500), [("L", 500, 1500), ("L", 1500, 1500), ("L", 1500, 500), ("L", 500, 500)]),
    ])]),
    3: ("self-intersecting star", [([RED], [], [(1, 0, 0, STAR_START, STAR_EDGES)])]),
    4: ("curves", [([RED], [], [(0, 1, 0, CIRCLE_START, CIRCLE_EDGES),
                                (0, 1, 0, (700, 700), [("Q", 1000, 400, 1300, 700), ("Q", 1600, 1000, 1300, 1300),
                                                       ("L", 700, 1300), ("L", 700, 700)])])]),
    5: ("open pieces", [([RED], [], [
        (1, 0, 0, (0, 0), [("L", 2000, 0)]),
        (1, 0, 0, (2000, 2000), [("L", 2000, 0)]),
        (1, 0, 0, (2000, 2000), [("L", 0, 2000)]),
        (1, 0, 0, (0, 0), [("L", 0, 2000)]),
        (1, 0, 0, (3000, 0), [("L", 4000, 0)]),
        (1, 0, 0, (3000, 0), [("Q", 3100, 600, 3500, 1000)]),
        (1, 0, 0, (4000, 0), [("L", 3500, 1000)]),
    ])]),
    6: ("two layers", [
        ([RED], [], [(1, 0, 0, (0, 0), square(0, 0, 2000, 2000))]),
        ([BLUE], [], [(1, 0, 0, (1000, 1000), square(1000, 1000, 3000, 3000))]),
    ]),
    7: ("two fills sharing an edge", [([RED, GREEN], [], [
        (1, 0, 0, (1000, 0), [("L", 0, 0), ("L", 0, 1000), ("L", 1000, 1000)]),
        (2, 0, 0, (1000, 0), [("L", 2000, 0), ("L", 2000, 1000), ("L", 1000, 1000)]),
        (2, 1, 0, (1000, 1000), [("L", 1000, 0)]),
    ])]),
}


def records(layers):
    """Shape records of the layers: the first layer's styles are written
    before the records, later ones in new-styles records."""
    r = w.ShapeRecords(2, 1)
    for index, (fills, lines, paths) in enumerate(layers):
        if index > 0:
            r.change(new_styles=(w.style_array([w.solid_fill(c, 32) for c in fills]),
                                 w.style_array([w.line_style(width, c, 32) for width, c in lines]), 2, 1))
        for fill0, fill1, line, start, edges in paths:
            r.change(move=start, fill0=fill0, fill1=fill1, line=line if lines else None)
            for e in edges:
                if e[0] == "L":
                    r.line_to(e[1], e[2])
                else:
                    r.curve_to(e[1], e[2], e[3], e[4])
    return r.end()


def write(folder):
    m = w.Movie(version=8, frame_size=(0, 8000, 0, 8000), frame_count=1)
    for shape_id, (_, layers) in FIXTURES.items():
        fills, lines, _ = layers[0]
        m.add(w.define_shape(shape_id, (0, 4000, 0, 4000), fills=[w.solid_fill(c, 32) for c in fills],
                             lines=[w.line_style(width, c, 32) for width, c in lines], records=records(layers),
                             tag_type=32))
    m.add(w.show_frame())
    m.write(os.path.join(folder, "shapes.swf"))


def sample(start, edges, per_curve=256):
    """The edges as straight segments, curves sampled densely."""
    out = []
    x0, y0 = start
    for e in edges:
        if e[0] == "L":
            out.append(((x0, y0), (e[1], e[2])))
            x0, y0 = e[1], e[2]
            continue
        _, cx, cy, ax, ay = e
        prev = (x0, y0)
        for k in range(1, per_curve + 1):
            t = k / per_curve
            p = ((1 - t) ** 2 * x0 + 2 * (1 - t) * t * cx + t * t * ax,
                 (1 - t) ** 2 * y0 + 2 * (1 - t) * t * cy + t * t * ay)
            out.append((prev, p))
            prev = p
        x0, y0 = ax, ay
    return out


def odd_crossings(point, segments):
    x, y = point
    inside = False
    for (x0, y0), (x1, y1) in segments:
        if (y0 > y) != (y1 > y):
            if x < x0 + (x1 - x0) * (y - y0) / (y1 - y0):
                inside = not inside
    return inside


def expected_regions():
    from shapely.geometry import LineString
    from shapely.ops import polygonize, unary_union

    regions = {}
    for shape_id, (_, layers) in FIXTURES.items():
        base = 0
        for layer, (fills, _, paths) in enumerate(layers):
            for style in range(len(fills)):
                segments = []
                for fill0, fill1, _, start, edges in paths:
                    if style + 1 in (fill0, fill1):
                        segments += sample(start, edges)
                noded = unary_union([LineString(s) for s in segments])
                faces = [f for f in polygonize(noded) if odd_crossings(f.representative_point().coords[0], segments)]
                regions[(shape_id, layer, base + style)] = (unary_union(faces), sum(
                    math.dist(a, b) for a, b in segments))
            base += len(fills)
    return regions


def check(folder):
    from shapely.geometry import Polygon
    from shapely.ops import unary_union

    triangles = {}
    with open(os.path.join(folder, "triangles.txt")) as source:
        for line in source:
            v = line.split()
            key = (int(v[0]), int(v[1]), int(v[2]))
            pts = [(float(v[3 + 2 * k]), float(v[4 + 2 * k])) for k in range(3)]
            triangles.setdefault(key, []).append(Polygon(pts))
    failures = []
    regions = expected_regions()
    for key in sorted(set(regions) | set(triangles)):
        name = FIXTURES[key[0]][0]
        if key not in regions:
            failures.append(f"{name} {key}: triangles for a style the fixture does not fill")
            continue
        region, length = regions[key]
        tris = [t for t in triangles.get(key, []) if t.area > 0]
        covered = unary_union(tris) if tris else Polygon()
        total = sum(t.area for t in tris)
        allowed = 1e-6 * max(region.area, 1) + (length * TOLERANCE if name == "curves" or "open" in name else 0)
        difference = covered.symmetric_difference(region).area
        overlap = total - covered.area
        if difference > allowed + 1.0:
            failures.append(f"{name} {key}: covered {covered.area:.1f}, even-odd area {region.area:.1f}, "
                            f"difference {difference:.1f} > {allowed:.1f}")
        if overlap > 1e-6 * max(region.area, 1) + 1.0:
            failures.append(f"{name} {key}: triangles overlap by {overlap:.1f} square twips")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "check"):
        sys.exit("usage: shape_fixtures.py write|check FOLDER")
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
