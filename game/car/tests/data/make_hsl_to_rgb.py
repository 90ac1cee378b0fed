#!/usr/bin/env python3
"""HSL (whole degrees, whole percent) to RGB bytes, two ways, for a grid of
hues, saturations and lightnesses:
- hsl_to_rgb_table.txt: python's colorsys alone, "h s l r g b" with the exact
  channel values x 255 (three decimals), the colour the conversion aims at;
- hsl_to_rgb_steps_table.txt: the game's own steps written out by hand here
  (channel percentages from the constants 0.33333 and 0.66666, truncated,
  then truncated again as bytes), "h s l r g b" in whole bytes."""
import colorsys
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def channel(t2, t1, t):
    if 6 * t < 1:
        out = (t1 + (t2 - t1) * 6 * t) * 100
    elif 2 * t < 1:
        out = t2 * 100
    elif 3 * t < 2:
        out = (t1 + (t2 - t1) * (0.66666 - t) * 6) * 100
    else:
        out = t1 * 100
    return int(out) if out > 0 else 0


def to_byte(percent):
    return int(percent / 100.0 * 255.0)


def steps(h, s, l):
    if s == 0:
        return (to_byte(l),) * 3
    L, S, H = l / 100.0, s / 100.0, h / 360.0
    t2 = L * (1 + S) if L < 0.5 else L + S - L * S
    t1 = 2 * L - t2
    red = H + 0.33333
    if red > 1:
        red -= 1
    blue = H - 0.33333
    if blue < 0:
        blue += 1
    return tuple(to_byte(channel(t2, t1, t)) for t in (red, H, blue))


GRID = [(h, s, l) for h in range(0, 360, 13) for s in (0, 10, 35, 60, 85, 100)
        for l in (0, 8, 25, 50, 63, 90, 100)]

with open(os.path.join(HERE, "hsl_to_rgb_table.txt"), "w") as out:
    out.write("# h s l r g b  (colorsys.hls_to_rgb x 255)\n")
    for h, s, l in GRID:
        r, g, b = colorsys.hls_to_rgb(h / 360.0, l / 100.0, s / 100.0)
        out.write("%d %d %d %.3f %.3f %.3f\n" % (h, s, l, r * 255, g * 255, b * 255))

with open(os.path.join(HERE, "hsl_to_rgb_steps_table.txt"), "w") as out:
    out.write("# h s l r g b  (the conversion's steps, truncated percentages and bytes)\n")
    for h, s, l in GRID + [(h, s, l) for h in range(0, 360, 7) for s in (3, 47, 99) for l in (1, 33, 49, 51, 77, 99)]:
        out.write("%d %d %d %d %d %d\n" % ((h, s, l) + steps(h, s, l)))
