#!/usr/bin/env python3
"""The picture a line of bitmap-font text must give, composed here from the
font image and its glyph boxes alone: on black, each character's box is
copied unscaled, the pen starting at the origin and moving by the box's
width; white ink takes the text's colour (white when none is given), every
other pixel of the box (background and the two marker colours) is
transparent. Characters without a box take the blank's. The rendered
picture is compared pixel by pixel.

    gui_text_reference.py FONT LAYOUT TEXT X Y RENDERED.png [R,G,B]

Prints the number of pixels that differ and writes reference.png beside
the rendered picture.
"""

import os
import sys

from PIL import Image


def main():
    font_file, layout_file, text, x0, y0, rendered_file = sys.argv[1:7]
    x0, y0 = int(x0), int(y0)
    ink = tuple(int(c) for c in sys.argv[7].split(",")) if len(sys.argv) > 7 else (255, 255, 255)
    font = Image.open(font_file).convert("RGB")
    boxes = {}
    with open(layout_file) as layout:
        for line in layout:
            code, left, top, right, bottom = map(int, line.split())
            boxes[code] = (left, top, right, bottom)
    rendered = Image.open(rendered_file).convert("RGB")
    reference = Image.new("RGB", rendered.size, (0, 0, 0))
    pen = x0
    for character in text:
        left, top, right, bottom = boxes.get(ord(character), boxes[32])
        for v in range(bottom - top):
            for u in range(right - left):
                if font.getpixel((left + u, top + v)) == (255, 255, 255):
                    x, y = pen + u, y0 + v
                    if 0 <= x < reference.width and 0 <= y < reference.height:
                        reference.putpixel((x, y), ink)
        pen += right - left
    reference.save(os.path.join(os.path.dirname(rendered_file), "reference.png"))
    differing = sum(1 for a, b in zip(reference.getdata(), rendered.getdata())
                    if max(abs(p - q) for p, q in zip(a, b)) > 8)
    print(differing)
    return 0


if __name__ == "__main__":
    sys.exit(main())
