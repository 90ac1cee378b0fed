#!/usr/bin/env python3
"""HSL (whole degrees, whole percent) to RGB bytes with python's colorsys
alone: writes hsl_to_rgb_table.txt, one line "h s l r g b" with the exact
channel values x 255 (three decimals) for a grid of hues, saturations and
lightnesses."""
import colorsys
import os

HERE = os.path.dirname(os.path.abspath(__file__))

with open(os.path.join(HERE, "hsl_to_rgb_table.txt"), "w") as out:
    out.write("# h s l r g b  (colorsys.hls_to_rgb x 255)\n")
    for h in range(0, 360, 13):
        for s in (0, 10, 35, 60, 85, 100):
            for l in (0, 8, 25, 50, 63, 90, 100):
                r, g, b = colorsys.hls_to_rgb(h / 360.0, l / 100.0, s / 100.0)
                out.write("%d %d %d %.3f %.3f %.3f\n" % (h, s, l, r * 255, g * 255, b * 255))
