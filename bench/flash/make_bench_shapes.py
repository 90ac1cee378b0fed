#!/usr/bin/env python3
"""Writes the menu-sized movie of the shape benchmark:

    make_bench_shapes.py OUTPUT.swf

1024 x 600 pixels with 200 shapes placed once each in a 20 x 10 grid, four
kinds in turn: an outlined solid rectangle, a circle of eight curves with a
linear gradient, a five-pointed star (self-intersecting, even-odd), and a
rounded rectangle with a radial gradient and an outline.
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "swfwriter"))
import swfwriter as w  # noqa: E402

WIDTH, HEIGHT = 1024, 600
COLUMNS, ROWS = 20, 10
SIZE = 900  # twips, each shape's box


def rectangle(k):
    r = w.ShapeRecords(1, 1)
    r.polygon([(0, 0), (SIZE, 0), (SIZE, SIZE * 2 // 3), (0, SIZE * 2 // 3)], fill0=1, line=1)
    return [w.solid_fill((40 + k % 200, 90, 160, 255), 32)], [w.line_style(20, (255, 255, 255, 255), 32)], r.end()


def circle(k):
    r = w.ShapeRecords(1, 0)
    c, rad = SIZE // 2, SIZE // 2
    r.change(move=(c, c - rad), fill0=1)
    for i in range(8):
        a1, am = 2 * math.pi * (i + 1) / 8, 2 * math.pi * (i + 0.5) / 8
        rc = rad / math.cos(math.pi / 8)
        end = (c, c - rad) if i == 7 else (round(c + rad * math.sin(a1)), round(c - rad * math.cos(a1)))
        r.curve_to(round(c + rc * math.sin(am)), round(c - rc * math.cos(am)), *end)
    stops = [(0, (255, 200, 0, 255)), (255, (200, 0, 80 + k % 100, 255))]
    return [w.gradient_fill(stops, 32, matrix_bytes=w.matrix(scale=(2 * SIZE, 2 * SIZE), translate=(c, c)))], [], r.end()


def star(k):
    c, rad = SIZE // 2, SIZE // 2
    pts = [(round(c + rad * math.sin(2 * math.pi * i / 5)), round(c - rad * math.cos(2 * math.pi * i / 5)))
           for i in range(5)]
    r = w.ShapeRecords(1, 0)
    r.polygon([pts[i] for i in (0, 2, 4, 1, 3)], fill0=1)
    return [w.solid_fill((230, 60 + k % 150, 60, 255), 32)], [], r.end()


def rounded(k):
    r = w.ShapeRecords(1, 1)
    e, s = 150, SIZE
    r.change(move=(e, 0), fill0=1, line=1)
    r.line_to(s - e, 0).curve_to(s, 0, s, e).line_to(s, s - e).curve_to(s, s, s - e, s)
    r.line_to(e, s).curve_to(0, s, 0, s - e).line_to(0, e).curve_to(0, 0, e, 0)
    stops = [(0, (255, 255, 255, 255)), (128, (80, 160, 255, 255)), (255, (0, 20, 80, 255))]
    fill = w.gradient_fill(stops, 32, radial=True, matrix_bytes=w.matrix(scale=(2 * SIZE, 2 * SIZE),
                                                                          translate=(s // 2, s // 2)))
    return [fill], [w.line_style(40, (0, 0, 0, 255), 32)], r.end()


def main(out):
    m = w.Movie(version=8, frame_size=(0, WIDTH * 20, 0, HEIGHT * 20), frame_count=1)
    m.add(w.set_background_color(30, 30, 40))
    kinds = [rectangle, circle, star, rounded]
    for k in range(COLUMNS * ROWS):
        fills, lines, records = kinds[k % 4](k)
        m.add(w.define_shape(k + 1, (0, SIZE, 0, SIZE), fills=fills, lines=lines, records=records, tag_type=32))
        x, y = (k % COLUMNS) * WIDTH * 20 // COLUMNS, (k // COLUMNS) * HEIGHT * 20 // ROWS
        m.add(w.place_object2(k + 1, k + 1, matrix_bytes=w.matrix(translate=(x + 50, y + 50))))
    m.add(w.show_frame())
    m.write(out)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_bench_shapes.py OUTPUT.swf")
    main(sys.argv[1])
