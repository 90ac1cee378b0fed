#!/usr/bin/env python3
"""Writes bitmap font images in the engine GUI's marker layout.

Each glyph k (character 32 + k) is a box whose upper-left corner pixel holds
the upper-left marker colour and whose lower-right corner, one pixel past the
glyph's last column and row, holds the lower-right marker colour; everything
else that is not ink is the background colour. The first three pixels of the
image are the upper-left marker, the lower-right marker and the background.
Glyphs are DejaVu Sans Mono drawn without anti-aliasing; the characters past
Latin-1 that the built-in font carries as the skin's icons are drawn here as
small shapes.

  fontgen.py image OUT [--size N] [--last CODE] [--width W] [--format bmp4|bmp24|bmp32|png] [--square]
             [--layout FILE]
  fontgen.py builtin OUT.cpp [--layout FILE]
  fontgen.py sample DATA_FOLDER          (the game's "font_simple1.bmp")

--layout writes one line per glyph: "code x0 y0 x1 y1" (x1, y1 are the
lower-right marker, one past the glyph).
"""
import argparse
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"

# Palette of the built-in font: black, red (upper-left marker), green
# (background), yellow (lower-right marker), white (ink).
BLACK, RED, GREEN, YELLOW, WHITE = (0, 0, 0), (255, 0, 0), (0, 128, 0), (255, 255, 0), (255, 255, 255)
PALETTE = [BLACK, RED, GREEN, YELLOW, WHITE]


def icon(draw, code, x, y, w, h):
    """The skin's icons (characters 257 to 278), as simple shapes in a box."""
    cx, cy = x + w // 2, y + h // 2
    k = code - 257
    if k in (0, 1):  # maximise, restore: a window frame
        draw.rectangle([x + 1, y + 2, x + w - 2, y + h - 3], outline=WHITE)
    elif k == 2:  # close: a cross
        draw.line([x + 1, y + 2, x + w - 2, y + h - 3], fill=WHITE)
        draw.line([x + 1, y + h - 3, x + w - 2, y + 2], fill=WHITE)
    elif k == 3:  # minimise: a bar
        draw.line([x + 1, y + h - 3, x + w - 2, y + h - 3], fill=WHITE)
    elif k in (4, 10, 15):  # up
        draw.polygon([(cx, y + 2), (x + 1, cy + 1), (x + w - 2, cy + 1)], fill=WHITE)
    elif k in (5, 11, 16):  # down
        draw.polygon([(x + 1, cy - 1), (x + w - 2, cy - 1), (cx, y + h - 3)], fill=WHITE)
    elif k in (6, 13):  # left
        draw.polygon([(x + w - 2, y + 2), (x + w - 2, y + h - 3), (x + 1, cy)], fill=WHITE)
    elif k in (7, 14):  # right
        draw.polygon([(x + 1, y + 2), (x + 1, y + h - 3), (x + w - 2, cy)], fill=WHITE)
    elif k == 8:  # check mark
        draw.line([x + 1, cy, cx, y + h - 3, x + w - 2, y + 2], fill=WHITE)
    elif k == 9:  # drop-down
        draw.polygon([(x + 1, cy - 1), (x + w - 2, cy - 1), (cx, cy + 2)], fill=WHITE)
    elif k == 12:  # radio
        draw.ellipse([x + 1, cy - 2, x + w - 2, cy + 2], fill=WHITE)
    elif k == 17:  # resize grip
        draw.line([x + 1, y + h - 3, x + w - 2, y + 2], fill=WHITE)
    elif k in (18, 19):  # expand, collapse
        draw.line([x + 1, cy, x + w - 2, cy], fill=WHITE)
        if k == 18:
            draw.line([cx, y + 2, cx, y + h - 3], fill=WHITE)
    elif k == 20:  # file
        draw.rectangle([x + 1, y + 1, x + w - 2, y + h - 2], outline=WHITE)
    else:  # directory
        draw.rectangle([x + 1, y + 3, x + w - 2, y + h - 2], fill=WHITE)


def render(size, last, width):
    """The font image (palette indices) and the glyph boxes."""
    font = ImageFont.truetype(FONT_FILE, size)
    ascent, descent = font.getmetrics()
    cell_w = max(1, round(font.getlength("M")))
    cell_h = ascent + descent
    count = last - 31
    per_row = max(1, (width - 1) // (cell_w + 1))
    rows = (count + per_row - 1) // per_row
    height = rows * (cell_h + 1) + 1
    image = Image.new("RGB", (width, height), GREEN)
    draw = ImageDraw.Draw(image)
    draw.fontmode = "1"
    boxes = []
    for k in range(count):
        code = 32 + k
        x = (k % per_row) * (cell_w + 1)
        y = (k // per_row) * (cell_h + 1)
        cell = Image.new("RGB", (cell_w, cell_h), GREEN)
        cell_draw = ImageDraw.Draw(cell)
        cell_draw.fontmode = "1"
        if code > 256:
            icon(cell_draw, code, 0, 0, cell_w, cell_h)
        elif code < 127 or code >= 161:
            cell_draw.text((0, 0), chr(code), font=font, fill=WHITE)
        image.paste(cell, (x, y))
        image.putpixel((x, y), RED)
        image.putpixel((x + cell_w, y + cell_h), YELLOW)
        boxes.append((code, x, y, x + cell_w, y + cell_h))
    # Pixels 1 and 2 of row 0 name the other two colours; both lie in the
    # blank's box.
    image.putpixel((1, 0), YELLOW)
    image.putpixel((2, 0), GREEN)
    return image, boxes


def padded(image):
    """The image on a square power-of-two canvas of background, which every
    driver can make a texture of."""
    side = 1
    while side < max(image.size):
        side *= 2
    canvas = Image.new("RGB", (side, side), GREEN)
    canvas.paste(image, (0, 0))
    return canvas


def bmp4(image):
    """A 4-bit Windows bitmap over the five-colour palette, rows bottom up."""
    width, height = image.size
    index = {colour: i for i, colour in enumerate(PALETTE)}
    row_bytes = ((width + 1) // 2 + 3) & ~3
    pixels = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(row_bytes)
        for x in range(width):
            value = index[image.getpixel((x, y))]
            row[x // 2] |= value << 4 if x % 2 == 0 else value
        pixels += row
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels), 2835, 2835, len(PALETTE), 0)
    return header + info + palette + bytes(pixels)


def write_image(image, path, kind):
    folder = os.path.dirname(path)
    if folder:
        os.makedirs(folder, exist_ok=True)
    if kind == "bmp4":
        with open(path, "wb") as out:
            out.write(bmp4(image))
    elif kind == "bmp24":
        image.save(path, "BMP")
    elif kind == "bmp32":
        image.convert("RGBA").save(path, "BMP")
    else:
        image.save(path, "PNG")


def write_layout(boxes, path):
    with open(path, "w") as out:
        for box in boxes:
            out.write("%d %d %d %d %d\n" % box)


def write_builtin(data, path):
    lines = [
        "// Written by tools/fontgen/fontgen.py builtin: DejaVu Sans Mono at 9 pixels",
        "// without anti-aliasing, characters 32 to 278, as a 256 x 256 4-bit bitmap.",
        '#include "engine/gui/BuiltInFont.h"',
        "",
        "namespace travik::gui",
        "{",
        "",
        "const unsigned char BuiltInFontData[] = {",
    ]
    for start in range(0, len(data), 24):
        lines.append("    " + ", ".join("0x%02X" % b for b in data[start:start + 24]) + ",")
    lines += ["};", "", "const std::size_t BuiltInFontDataSize = sizeof(BuiltInFontData);", "",
              "} // namespace travik::gui", ""]
    with open(path, "w") as out:
        out.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["image", "builtin", "sample"])
    parser.add_argument("out")
    parser.add_argument("--size", type=int, default=12)
    parser.add_argument("--last", type=int, default=126)
    parser.add_argument("--width", type=int, default=256)
    parser.add_argument("--format", default="bmp24", choices=["bmp4", "bmp24", "bmp32", "png"])
    parser.add_argument("--layout")
    parser.add_argument("--square", action="store_true", help="pad to a square power-of-two image")
    args = parser.parse_args()
    if args.mode == "builtin":
        image, boxes = render(9, 278, 256)
        write_builtin(bmp4(padded(image)), args.out)
    elif args.mode == "sample":
        image, boxes = render(14, 126, 256)
        write_image(padded(image), args.out.rstrip("/") + "/font_simple1.bmp", "bmp24")
    else:
        image, boxes = render(args.size, args.last, args.width)
        write_image(padded(image) if args.square else image, args.out, args.format)
    if args.layout:
        write_layout(boxes, args.layout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
