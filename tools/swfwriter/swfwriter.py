#!/usr/bin/env python3
"""Writes SWF movies for the Flash runtime's tests, with python's struct and zlib
only. Kept independent of the runtime's reader, so that a fault in the reader is
not mirrored by the files it is tested with.

Building blocks:
  BitWriter            MSB-first bit fields (RECT, MATRIX, CXFORM records)
  rect/matrix/cxform   the packed records, field widths chosen automatically
  u8 ... vu32, string  little-endian numbers and strings
  tag(type, payload)   a tag with a short header, or a long one when the payload
                       has 63 bytes or more (or long_header=True)
  Movie                header (FWS or CWS), frame size, rate, count and tags

Tag builders for the movie structure live in the TAGS section below; new record
kinds (place records, action byte code, sprites, bitmaps, sounds, buttons, ABC
blocks) are added there as functions returning the bytes of one tag.

Used as a module (sys.path.insert(0, '<repo>/tools/swfwriter'); import swfwriter)
or from the command line:
  swfwriter.py out.swf [--cws] [--version N] [--frames N]
writes an empty movie of N frames.
"""
import struct
import sys
import zlib

# ---------------------------------------------------------------- bit fields


class BitWriter:
    """Packs bit fields most significant bit first; align() pads the last byte
    with zero bits."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.nbits = 0

    def ubits(self, n, value):
        if n == 0:
            return self
        if value < 0 or value >= (1 << n):
            raise ValueError(f'{value} does not fit {n} unsigned bits')
        for i in range(n - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.nbits += 1
            if self.nbits == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.nbits = 0
        return self

    def sbits(self, n, value):
        if n == 0:
            if value != 0:
                raise ValueError('nonzero value in 0 bits')
            return self
        if value < -(1 << (n - 1)) or value >= (1 << (n - 1)):
            raise ValueError(f'{value} does not fit {n} signed bits')
        return self.ubits(n, value & ((1 << n) - 1))

    def flag(self, on):
        return self.ubits(1, 1 if on else 0)

    def align(self):
        if self.nbits:
            self.out.append(self.acc << (8 - self.nbits))
            self.acc = 0
            self.nbits = 0
        return self

    def bytes(self):
        self.align()
        return bytes(self.out)


def sbits_needed(*values):
    """The fewest bits that hold every value as a signed field."""
    n = 1
    for v in values:
        while not (-(1 << (n - 1)) <= v < (1 << (n - 1))):
            n += 1
    return n if any(values) else 0


# ---------------------------------------------------------------- numbers


def u8(v):
    return struct.pack('<B', v)


def s8(v):
    return struct.pack('<b', v)


def u16(v):
    return struct.pack('<H', v)


def s16(v):
    return struct.pack('<h', v)


def u32(v):
    return struct.pack('<I', v)


def s32(v):
    return struct.pack('<i', v)


def fixed(v):
    """Signed 16.16 fixed point."""
    return struct.pack('<i', int(round(v * 65536)))


def fixed8(v):
    """Signed 8.8 fixed point (the frame rate)."""
    return struct.pack('<H', int(round(v * 256)) & 0xFFFF)


def float32(v):
    return struct.pack('<f', v)


def double(v):
    return struct.pack('<d', v)


def float16_fields(sign, exponent, mantissa):
    """A SWF half float given by its fields: 1 sign bit, 5 exponent bits (bias
    16), 10 mantissa bits."""
    return u16((sign << 15) | (exponent << 10) | mantissa)


def vu32(v):
    """7 bits per byte, low group first, top bit set while more follow."""
    out = bytearray()
    while True:
        byte = v & 0x7F
        v >>= 7
        if v:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def string(text):
    """Zero-terminated UTF-8."""
    if isinstance(text, str):
        text = text.encode('utf-8')
    return text + b'\0'


def string_with_length(text):
    if isinstance(text, str):
        text = text.encode('utf-8')
    return u8(len(text)) + text


def rgb(r, g, b):
    return bytes((r, g, b))


def rgba(r, g, b, a):
    return bytes((r, g, b, a))


# ---------------------------------------------------------------- records


def rect_bits(w, xmin, xmax, ymin, ymax, nbits=None):
    if nbits is None:
        nbits = max(sbits_needed(xmin, xmax, ymin, ymax), 1)
    w.ubits(5, nbits)
    for v in (xmin, xmax, ymin, ymax):
        w.sbits(nbits, v)
    return w


def rect(xmin, xmax, ymin, ymax, nbits=None):
    """A RECT in twips, in the file's order x_min, x_max, y_min, y_max."""
    return rect_bits(BitWriter(), xmin, xmax, ymin, ymax, nbits).bytes()


def matrix_bits(w, scale=None, rotate=None, translate=(0, 0)):
    """scale and rotate are pairs of 16.16 raw integers (scale x, scale y) and
    (rotate skew 0, rotate skew 1); translate is in twips."""
    w.flag(scale is not None)
    if scale is not None:
        n = sbits_needed(*scale) or 1
        w.ubits(5, n).sbits(n, scale[0]).sbits(n, scale[1])
    w.flag(rotate is not None)
    if rotate is not None:
        n = sbits_needed(*rotate) or 1
        w.ubits(5, n).sbits(n, rotate[0]).sbits(n, rotate[1])
    n = sbits_needed(*translate)
    w.ubits(5, n)
    if n:
        w.sbits(n, translate[0]).sbits(n, translate[1])
    return w


def matrix(scale=None, rotate=None, translate=(0, 0)):
    return matrix_bits(BitWriter(), scale, rotate, translate).bytes()


def cxform_bits(w, mult=None, add=None, alpha=False):
    """mult: raw 8.8 multipliers, add: additive terms; three channels, four
    with alpha (CXFORMWITHALPHA)."""
    channels = 4 if alpha else 3
    values = list(mult or []) + list(add or [])
    for part in (mult, add):
        if part is not None and len(part) != channels:
            raise ValueError(f'{channels} channels expected')
    n = sbits_needed(*values) if values else 0
    w.flag(add is not None).flag(mult is not None).ubits(4, n)
    for part in (mult, add):
        if part is not None:
            for v in part:
                w.sbits(n, v)
    return w


def cxform(mult=None, add=None, alpha=False):
    return cxform_bits(BitWriter(), mult, add, alpha).bytes()


# ---------------------------------------------------------------- tags


def tag(tag_type, payload=b'', long_header=False):
    """A tag: type in the top 10 bits of the 16-bit header; a length of 63 or
    more (or long_header) moves the length to a 32-bit field after it."""
    if long_header or len(payload) >= 63:
        return u16((tag_type << 6) | 63) + u32(len(payload)) + payload
    return u16((tag_type << 6) | len(payload)) + payload


END = 0
SHOW_FRAME = 1
SET_BACKGROUND_COLOR = 9
FRAME_LABEL = 43
DEFINE_SPRITE = 39


def end_tag():
    return tag(END)


def show_frame():
    return tag(SHOW_FRAME)


def set_background_color(r, g, b):
    return tag(SET_BACKGROUND_COLOR, rgb(r, g, b))


def frame_label(name):
    return tag(FRAME_LABEL, string(name))


def define_sprite(character_id, frame_count, inner_tags):
    """A sprite: its id, frame count, then its own tags (an End tag is added)."""
    body = u16(character_id) + u16(frame_count) + b''.join(inner_tags) + end_tag()
    return tag(DEFINE_SPRITE, body)


# ---------------------------------------------------------------- movie


class Movie:
    def __init__(self, version=8, frame_size=(0, 11000, 0, 8000), frame_rate=24.0, frame_count=1,
                 compressed=False):
        self.version = version
        self.frame_size = frame_size
        self.frame_rate = frame_rate
        self.frame_count = frame_count
        self.compressed = compressed
        self.tags = []

    def add(self, *tags):
        self.tags.extend(tags)
        return self

    def body(self, end=True):
        out = rect(*self.frame_size) + fixed8(self.frame_rate) + u16(self.frame_count)
        out += b''.join(self.tags)
        if end:
            out += end_tag()
        return out

    def to_bytes(self, end=True, declared_length=None):
        """The whole file; the header's length counts the uncompressed file,
        header included, unless declared_length overrides it."""
        body = self.body(end)
        length = len(body) + 8 if declared_length is None else declared_length
        signature = b'CWS' if self.compressed else b'FWS'
        header = signature + u8(self.version) + u32(length)
        return header + (zlib.compress(body) if self.compressed else body)

    def write(self, path, **kwargs):
        with open(path, 'wb') as f:
            f.write(self.to_bytes(**kwargs))


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    movie = Movie(compressed='--cws' in argv)
    if '--version' in argv:
        movie.version = int(argv[argv.index('--version') + 1])
    if '--frames' in argv:
        movie.frame_count = int(argv[argv.index('--frames') + 1])
    movie.add(*[show_frame() for _ in range(movie.frame_count)])
    movie.write(argv[1])
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
