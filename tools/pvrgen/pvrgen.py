#!/usr/bin/env python3
"""Writes PVR texture files (version 2 header) from PNG pictures.

It lays files out from the format alone and shares nothing with the engine's
loader, so that a fault in the loader is not repeated here.

    pvrgen.py OUTPUT INPUT.png [INPUT.png ...] [options]

One input makes a 2D texture; six inputs make a cube map (faces in the order
+X, -X, +Y, -Y, +Z, -Z). Pixels are packed in the chosen pixel type; with
--mipmaps each surface holds its full chain, halved with Pillow's box filter
down to 1 x 1.

Options:
  --type N         pixel type: 16 RGBA4444, 17 RGBA5551, 18 RGBA8888,
                   19 RGB565, 21 RGB888, 22 L8, 23 LA88 (default 18)
  --mipmaps        write the mipmap chain and set flag 0x100
  --prefix         put the 8-byte "BTEXpvr" prefix before the header
  --zip MEMBER     wrap the file in a zip archive as MEMBER (stored)
  --alpha          set the has-alpha flag 0x8000
  --twiddled       set the twiddled flag 0x200 (the data is not reordered)
  --flags N        replace the pixel-type byte and flags with N
  --width N, --height N
                   write N as the header's width or height
  --mipcount N     write N as the header's mipmap count
  --surfaces N     write N as the header's surface count
  --datasize N     write N as the header's data size
  --extra N        append N bytes after the data
  --cut N          leave out the last N bytes of the data
"""

import argparse
import io
import struct
import sys
import zipfile

from PIL import Image

PIXEL_TYPES = {
    16: ("RGBA", 16),
    17: ("RGBA", 16),
    18: ("RGBA", 32),
    19: ("RGB", 16),
    21: ("RGB", 24),
    22: ("L", 8),
    23: ("LA", 16),
}

FLAG_MIPMAPS = 0x100
FLAG_TWIDDLED = 0x200
FLAG_CUBE_MAP = 0x1000
FLAG_ALPHA = 0x8000


def pack_pixels(image, pixel_type):
    """The pixels of one level in the file's layout: 16-bit words little-endian
    with their fields from the top bit down, whole bytes in the order the
    type names them."""
    mode, _ = PIXEL_TYPES[pixel_type]
    data = image.convert(mode).tobytes()
    out = bytearray()
    if pixel_type in (18, 21, 22, 23):
        return data
    step = len(mode)
    for i in range(0, len(data), step):
        p = data[i:i + step]
        if pixel_type == 16:
            word = (p[0] >> 4) << 12 | (p[1] >> 4) << 8 | (p[2] >> 4) << 4 | p[3] >> 4
        elif pixel_type == 17:
            word = (p[0] >> 3) << 11 | (p[1] >> 3) << 6 | (p[2] >> 3) << 1 | (1 if p[3] >= 128 else 0)
        else:
            word = (p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3
        out += struct.pack("<H", word)
    return bytes(out)


def chain(image, mipmaps):
    levels = [image]
    while mipmaps and (levels[-1].width > 1 or levels[-1].height > 1):
        last = levels[-1]
        size = (max(last.width // 2, 1), max(last.height // 2, 1))
        levels.append(last.convert("RGBA").resize(size, Image.BOX))
    return levels


def surface(path, pixel_type, mipmaps):
    with Image.open(path) as picture:
        image = picture.convert("RGBA")
    levels = chain(image, mipmaps)
    return image.size, len(levels) - 1, b"".join(pack_pixels(level, pixel_type) for level in levels)


def header(width, height, mipcount, flags, data_size, bpp, surfaces):
    return struct.pack("<13I", 52, height, width, mipcount, flags, data_size, bpp, 0, 0, 0, 0, 0, surfaces)[:44] + \
        b"PVR!" + struct.pack("<I", surfaces)


def build(args):
    surfaces = [surface(path, args.type, args.mipmaps) for path in args.inputs]
    (width, height), mipcount, _ = surfaces[0]
    data = b"".join(s[2] for s in surfaces)
    flags = args.type | (FLAG_MIPMAPS if args.mipmaps else 0)
    flags |= FLAG_CUBE_MAP if len(surfaces) == 6 else 0
    flags |= FLAG_ALPHA if args.alpha else 0
    flags |= FLAG_TWIDDLED if args.twiddled else 0
    if args.flags is not None:
        flags = args.flags
    width = args.width if args.width is not None else width
    height = args.height if args.height is not None else height
    head = header(width, height,
                  args.mipcount if args.mipcount is not None else (mipcount if args.mipmaps else 0),
                  flags,
                  args.datasize if args.datasize is not None else len(surfaces[0][2]),
                  PIXEL_TYPES[args.type][1],
                  args.surfaces if args.surfaces is not None else len(surfaces))
    if args.cut:
        data = data[:-args.cut]
    body = (b"BTEXpvr\0" if args.prefix else b"") + head + data + b"\0" * args.extra
    return body


def main(argv):
    parser = argparse.ArgumentParser(description="Writes PVR version 2 texture files.")
    parser.add_argument("output")
    parser.add_argument("inputs", nargs="+")
    parser.add_argument("--type", type=int, default=18, choices=sorted(PIXEL_TYPES))
    parser.add_argument("--mipmaps", action="store_true")
    parser.add_argument("--prefix", action="store_true")
    parser.add_argument("--zip")
    parser.add_argument("--alpha", action="store_true")
    parser.add_argument("--twiddled", action="store_true")
    parser.add_argument("--flags", type=lambda text: int(text, 0))
    parser.add_argument("--width", type=int)
    parser.add_argument("--height", type=int)
    parser.add_argument("--mipcount", type=int)
    parser.add_argument("--surfaces", type=int)
    parser.add_argument("--datasize", type=int)
    parser.add_argument("--extra", type=int, default=0)
    parser.add_argument("--cut", type=int, default=0)
    args = parser.parse_args(argv)
    if len(args.inputs) not in (1, 6):
        parser.error("one input for a 2D texture, six for a cube map")
    body = build(args)
    if args.zip:
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
            archive.writestr(args.zip, body)
        body = buffer.getvalue()
    with open(args.output, "wb") as f:
        f.write(body)


if __name__ == "__main__":
    main(sys.argv[1:])
