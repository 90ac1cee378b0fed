#!/usr/bin/env python3
"""The coverage fixtures of flash/tests/shape_fixtures.py laid out in one
movie, and ImageMagick's drawing of the same areas:

    shapes_reference.py OUTPUT_FOLDER

gives OUTPUT_FOLDER/shapes.swf (each fixture placed at half size in a cell of
CELL pixels, row by row) and OUTPUT_FOLDER/reference.rgba (RGBA bytes, top row
first, from ImageMagick). ImageMagick fills, for every fixture, layer and
fill style in drawing order, the even-odd area of the edges with that style
(as shapely builds it, curves sampled densely) with the style's colour,
anti-aliased; reference.mask marks the pixels it covered wholly (255), not at
all (0) or partly (128), so a test can compare the first two exactly.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "..", "tools", "swfwriter"))
import shape_fixtures as f  # noqa: E402
import swfwriter as w  # noqa: E402

CELL = 110
COLUMNS = 4
WIDTH, HEIGHT = CELL * COLUMNS, CELL * 2
SCALE = 0.5
CLEAR = (20, 30, 60)
MARGIN = 5


def placement(index):
    """The cell's top-left corner in pixels."""
    return (index % COLUMNS) * CELL + MARGIN, (index // COLUMNS) * CELL + MARGIN


def movie():
    m = w.Movie(version=8, frame_size=(0, WIDTH * 20, 0, HEIGHT * 20), frame_count=1)
    m.add(w.set_background_color(*CLEAR))
    for index, (shape_id, (_, layers)) in enumerate(f.FIXTURES.items()):
        fills, lines, _ = layers[0]
        m.add(w.define_shape(shape_id, (0, 4000, 0, 4000), fills=[w.solid_fill(c, 32) for c in fills],
                             lines=[], records=f.records(layers), tag_type=32))
        x, y = placement(index)
        m.add(w.place_object2(index + 1, shape_id, matrix_bytes=w.matrix(
            scale=(int(SCALE * 65536), int(SCALE * 65536)), translate=(x * 20, y * 20))))
    m.add(w.show_frame())
    return m


def ring(coords, x, y):
    pts = [(x + px * SCALE / 20.0, y + py * SCALE / 20.0) for px, py in coords]
    return "M " + " L ".join(f"{px:.4f},{py:.4f}" for px, py in pts) + " Z"


def mvg(with_colour=True):
    regions = f.expected_regions()
    out = []
    for index, (shape_id, (_, layers)) in enumerate(f.FIXTURES.items()):
        x, y = placement(index)
        base = 0
        for layer, (fills, _, _) in enumerate(layers):
            for style, c in enumerate(fills):
                region, _ = regions[(shape_id, layer, base + style)]
                polygons = getattr(region, "geoms", [region])
                subpaths = []
                for p in polygons:
                    if p.is_empty:
                        continue
                    subpaths.append(ring(p.exterior.coords, x, y))
                    subpaths += [ring(hole.coords, x, y) for hole in p.interiors]
                if not subpaths:
                    continue
                colour = f"rgb({c[0]},{c[1]},{c[2]})" if with_colour else "white"
                out.append(f"fill {colour} fill-rule evenodd path '{' '.join(subpaths)}'")
            base += len(fills)
    return "\n".join(out) + "\n"


def draw(text, background, out):
    # One -draw per primitive: ImageMagick's policy refuses drawing files.
    command = ["convert", "-size", f"{WIDTH}x{HEIGHT}", f"xc:{background}"]
    for primitive in text.splitlines():
        command += ["-draw", primitive]
    subprocess.run(command + ["-depth", "8", out], check=True)


def main(folder):
    movie().write(os.path.join(folder, "shapes.swf"))
    draw(mvg(True), f"rgb({CLEAR[0]},{CLEAR[1]},{CLEAR[2]})",
         "rgba:" + os.path.join(folder, "reference.rgba"))
    # Coverage: every area in white on black; 0 and 255 are whole pixels.
    draw(mvg(False), "black", "gray:" + os.path.join(folder, "coverage.gray"))
    with open(os.path.join(folder, "coverage.gray"), "rb") as source:
        coverage = source.read()
    with open(os.path.join(folder, "reference.mask"), "wb") as out:
        out.write(bytes(v if v in (0, 255) else 128 for v in coverage))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: shapes_reference.py OUTPUT_FOLDER")
    main(sys.argv[1])
