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

Asm assembles action byte code (pushes, jumps to labels, with blocks and
function definitions with computed lengths) for do_action tags.

Tag builders for the movie structure live in the TAGS section below; new record
kinds (place records, action byte code, sprites, bitmaps, sounds, buttons, fonts,
static texts, ABC blocks) are added there as functions returning the bytes of
one tag.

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


# ---------------------------------------------------------------- place tags

PLACE_OBJECT = 4
REMOVE_OBJECT = 5
DO_ACTION = 12
DEFINE_SOUND = 14
START_SOUND = 15
DEFINE_BUTTON = 7
DEFINE_BUTTON_SOUND = 17
DEFINE_BITS_LOSSLESS = 20
PLACE_OBJECT2 = 26
REMOVE_OBJECT2 = 28
DEFINE_BUTTON2 = 34
DEFINE_BITS_LOSSLESS2 = 36
EXPORT_ASSETS = 56
IMPORT_ASSETS = 57
DO_INIT_ACTION = 59
FILE_ATTRIBUTES = 69
PLACE_OBJECT3 = 70
SYMBOL_CLASS = 76
DO_ABC = 82
DEFINE_SHAPE = 2


def place_object(character_id, depth, matrix_bytes=None, cxform_bytes=None):
    """PlaceObject: id, depth, MATRIX (identity when None), optional CXFORM."""
    return tag(PLACE_OBJECT, u16(character_id) + u16(depth) + (matrix_bytes or matrix()) + (cxform_bytes or b''))


def clip_actions(events, version):
    """events: list of (flags, action bytes, key code or None). Flags are 16-bit
    below version 6, 32-bit from 6 on; the event length counts the key byte."""
    flag = u16 if version < 6 else u32
    all_flags = 0
    out = bytearray()
    for flags, actions, key in events:
        all_flags |= flags
        body = (u8(key) if key is not None else b'') + actions
        out += flag(flags) + u32(len(body)) + body
    return u16(0) + flag(all_flags) + bytes(out) + flag(0)


def place_object2(depth, character_id=None, move=False, matrix_bytes=None, cxform_bytes=None, ratio=None,
                  name=None, clip_depth=None, events=None, version=8, place3=False, blend_mode=None,
                  filters=None, class_name=None, bitmap_cache=None):
    """PlaceObject2, or PlaceObject3 with place3=True. cxform_bytes must be a
    CXFORMWITHALPHA; filters are the bytes of a filter list (count first)."""
    w = BitWriter()
    w.flag(events is not None).flag(clip_depth is not None).flag(name is not None).flag(ratio is not None)
    w.flag(cxform_bytes is not None).flag(matrix_bytes is not None).flag(character_id is not None).flag(move)
    out = w.bytes()
    if place3:
        w = BitWriter().ubits(3, 0).flag(False).flag(class_name is not None).flag(bitmap_cache is not None)
        w.flag(blend_mode is not None).flag(filters is not None)
        out += w.bytes()
    out += u16(depth)
    if place3 and class_name is not None:
        out += string(class_name)
    if character_id is not None:
        out += u16(character_id)
    for part in (matrix_bytes, cxform_bytes):
        if part is not None:
            out += part
    if ratio is not None:
        out += u16(ratio)
    if name is not None:
        out += string(name)
    if clip_depth is not None:
        out += u16(clip_depth)
    if filters is not None:
        out += filters
    if blend_mode is not None:
        out += u8(blend_mode)
    if bitmap_cache is not None:
        out += u8(bitmap_cache)
    if events is not None:
        out += clip_actions(events, version)
    return tag(PLACE_OBJECT3 if place3 else PLACE_OBJECT2, out)


def remove_object(character_id, depth):
    return tag(REMOVE_OBJECT, u16(character_id) + u16(depth))


def remove_object2(depth):
    return tag(REMOVE_OBJECT2, u16(depth))


def do_action(actions):
    return tag(DO_ACTION, actions)


def do_init_action(sprite_id, actions):
    return tag(DO_INIT_ACTION, u16(sprite_id) + actions)


# ---------------------------------------------------------------- shapes
#
# Styles are written as bytes for one shape tag type (2, 22, 32 or 83):
# colours are RGB up to DefineShape2 and RGBA from DefineShape3 on. Shape
# records come from ShapeRecords, which tracks the pen so outlines can be
# given as absolute points.

DEFINE_SHAPE2 = 22
DEFINE_SHAPE3 = 32
DEFINE_SHAPE4 = 83
DEFINE_MORPH_SHAPE = 46
DEFINE_MORPH_SHAPE2 = 84
SHAPE_TAGS = (DEFINE_SHAPE, DEFINE_SHAPE2, DEFINE_SHAPE3, DEFINE_SHAPE4)
MORPH_TAGS = (DEFINE_MORPH_SHAPE, DEFINE_MORPH_SHAPE2)


def shape_tag_type(tag_type, allowed=SHAPE_TAGS + MORPH_TAGS):
    """tag_type when it is one of the allowed tag codes. Any other number
    (3, say, for DefineShape3, whose code is 32) would be written as a tag
    the player skips and a colour without its alpha, so it is refused."""
    if tag_type not in allowed:
        raise ValueError('%r is not a shape tag type (one of %s)' % (tag_type, ', '.join(map(str, allowed))))
    return tag_type


def colour(c, tag_type):
    """(r, g, b) or (r, g, b, a): RGB for tag types up to 22 (alpha dropped),
    RGBA above (alpha 255 when not given)."""
    if shape_tag_type(tag_type) <= 22:
        return bytes(c[:3])
    return bytes(tuple(c[:3]) + ((c[3] if len(c) > 3 else 255),))


def solid_fill(c, tag_type=2):
    return u8(0x00) + colour(c, tag_type)


def gradient_fill(stops, tag_type=2, radial=False, matrix_bytes=None, count_byte=None):
    """stops: (ratio, colour) pairs; count_byte overrides the count byte (its
    upper four bits are not part of the count)."""
    body = u8(0x12 if radial else 0x10) + (matrix_bytes or matrix())
    body += u8(len(stops) if count_byte is None else count_byte)
    for ratio, c in stops:
        body += u8(ratio) + colour(c, tag_type)
    return body


def focal_fill(stops, focal=0.5, matrix_bytes=None):
    """A focal radial gradient (DefineShape4): RGBA stops and the focal point."""
    body = u8(0x13) + (matrix_bytes or matrix()) + u8(len(stops))
    for ratio, c in stops:
        body += u8(ratio) + colour(c, 83)
    return body + fixed8(focal)


def bitmap_fill(bitmap_id, kind=0x41, matrix_bytes=None):
    return u8(kind) + u16(bitmap_id) + (matrix_bytes or matrix())


def line_style(width, c, tag_type=2):
    """A line style of DefineShape to DefineShape3."""
    return u16(width) + colour(c, tag_type)


def line_style4(width, c=(0, 0, 0, 255), fill=None, start_cap=0, join=0, end_cap=0, no_h_scale=False,
                no_v_scale=False, pixel_hinting=False, no_close=False, miter=None):
    """A DefineShape4 line style; fill is a fill style body (bytes) that
    replaces the colour."""
    w = BitWriter()
    w.ubits(2, start_cap).ubits(2, join).flag(fill is not None).flag(no_h_scale).flag(no_v_scale)
    w.flag(pixel_hinting).ubits(5, 0).flag(no_close).ubits(2, end_cap)
    body = u16(width) + w.bytes()
    if join == 2:
        body += u16(miter or 0)
    return body + (fill if fill is not None else colour(c, 83))


def style_array(styles, wide=True):
    """A count and the styles' bytes. 255 styles or more are counted as 255
    and a UI16 when wide (DefineShape2 on for fills, every tag for lines);
    DefineShape's fill count is one byte."""
    n = len(styles)
    if n >= 255 and wide:
        head = u8(255) + u16(n)
    elif n < 256:
        head = u8(n)
    else:
        raise ValueError('too many styles for a one-byte count')
    return head + b''.join(styles)


class ShapeRecords:
    """The bit widths of the style selections and the shape records after
    them; the pen starts at (0, 0)."""

    def __init__(self, fill_bits=1, line_bits=1):
        self.w = BitWriter()
        self.fill_bits = fill_bits
        self.line_bits = line_bits
        self.pen = (0, 0)
        self.w.ubits(4, fill_bits).ubits(4, line_bits)

    def change(self, move=None, fill0=None, fill1=None, line=None, new_styles=None, move_bits=None):
        """A style change record. move is absolute; new_styles is (fill array
        bytes, line array bytes, fill bits, line bits). A selection given
        with a bit width of 0 sets the flag but writes no bits."""
        flags = ((move is not None) * 0x01 | (fill0 is not None) * 0x02 | (fill1 is not None) * 0x04
                 | (line is not None) * 0x08 | (new_styles is not None) * 0x10)
        if flags == 0:
            raise ValueError('a style change without flags is the end record')
        self.w.ubits(1, 0).ubits(5, flags)
        if move is not None:
            n = move_bits if move_bits is not None else sbits_needed(*move)
            self.w.ubits(5, n).sbits(n, move[0]).sbits(n, move[1])
            self.pen = tuple(move)
        if fill0 is not None:
            self.w.ubits(self.fill_bits, fill0)
        if fill1 is not None:
            self.w.ubits(self.fill_bits, fill1)
        if line is not None:
            self.w.ubits(self.line_bits, line)
        if new_styles is not None:
            fills, lines, fill_bits, line_bits = new_styles
            self.w.align()
            self.w.out += fills + lines
            self.fill_bits, self.line_bits = fill_bits, line_bits
            self.w.ubits(4, fill_bits).ubits(4, line_bits)
        return self

    def line(self, dx, dy, general=None):
        """A straight edge by (dx, dy); horizontal and vertical ones use the
        short form unless general is True."""
        n = max(sbits_needed(dx, dy), 2)
        self.w.ubits(1, 1).ubits(1, 1).ubits(4, n - 2)
        if general is None:
            general = dx != 0 and dy != 0
        if general:
            self.w.ubits(1, 1).sbits(n, dx).sbits(n, dy)
        elif dx == 0:
            self.w.ubits(1, 0).ubits(1, 1).sbits(n, dy)
        else:
            self.w.ubits(1, 0).ubits(1, 0).sbits(n, dx)
        self.pen = (self.pen[0] + dx, self.pen[1] + dy)
        return self

    def curve(self, cdx, cdy, adx, ady):
        """A quadratic edge: control = pen + (cdx, cdy), anchor = control +
        (adx, ady)."""
        n = max(sbits_needed(cdx, cdy, adx, ady), 2)
        self.w.ubits(1, 1).ubits(1, 0).ubits(4, n - 2)
        for v in (cdx, cdy, adx, ady):
            self.w.sbits(n, v)
        self.pen = (self.pen[0] + cdx + adx, self.pen[1] + cdy + ady)
        return self

    def line_to(self, x, y):
        return self.line(x - self.pen[0], y - self.pen[1])

    def curve_to(self, cx, cy, x, y):
        return self.curve(cx - self.pen[0], cy - self.pen[1], x - cx, y - cy)

    def polygon(self, points, fill0=None, fill1=None, line=None):
        """Moves to the first point (with the selections given) and draws
        straight edges through the others and back to the first."""
        self.change(move=points[0], fill0=fill0, fill1=fill1, line=line)
        for x, y in list(points[1:]) + [points[0]]:
            self.line_to(x, y)
        return self

    def end(self):
        self.w.ubits(1, 0).ubits(5, 0)
        return self.w.bytes()


def rectangle_records(bounds, fill=1, line=None):
    """A rectangle over bounds (x_min, x_max, y_min, y_max) filled on its
    left side with fill style 1."""
    x0, x1, y0, y1 = bounds
    r = ShapeRecords(1, 1 if line is not None else 0)
    r.polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], fill0=fill, line=line)
    return r.end()


def define_shape(character_id, bounds=(0, 200, 0, 200), fills=None, lines=(), records=None, tag_type=2,
                 edge_bounds=None, flags=0):
    """A shape tag (DefineShape, or 22, 32, 83 by tag_type). Without fills
    and records it is its bounds filled in opaque white."""
    shape_tag_type(tag_type, SHAPE_TAGS)
    if records is None and fills is None:
        fills = [solid_fill((255, 255, 255), tag_type)]
        records = rectangle_records(bounds)
    body = u16(character_id) + rect(*bounds)
    if tag_type == DEFINE_SHAPE4:
        body += rect(*(edge_bounds or bounds)) + u8(flags)
    body += style_array(list(fills or []), wide=tag_type > 2) + style_array(list(lines), wide=True)
    body += records if records is not None else ShapeRecords(0, 0).end()
    return tag(tag_type, body)


def morph_solid(c0, c1):
    return u8(0x00) + colour(c0, 46) + colour(c1, 46)


def morph_gradient(stops, radial=False, matrix0=None, matrix1=None):
    """stops: (ratio0, colour0, ratio1, colour1) per stop."""
    body = u8(0x12 if radial else 0x10) + (matrix0 or matrix()) + (matrix1 or matrix()) + u8(len(stops))
    for r0, c0, r1, c1 in stops:
        body += u8(r0) + colour(c0, 46) + u8(r1) + colour(c1, 46)
    return body


def morph_bitmap(bitmap_id, kind=0x41, matrix0=None, matrix1=None):
    return u8(kind) + u16(bitmap_id) + (matrix0 or matrix()) + (matrix1 or matrix())


def morph_line(width0, width1, c0, c1):
    return u16(width0) + u16(width1) + colour(c0, 46) + colour(c1, 46)


def morph_line2(width0, width1, c0=(0, 0, 0, 255), c1=(0, 0, 0, 255), fill=None, join=0, miter=None):
    w = BitWriter()
    w.ubits(2, 0).ubits(2, join).flag(fill is not None).ubits(5, 0).ubits(1, 0).ubits(5, 0)
    body = u16(width0) + u16(width1) + w.bytes()
    if join == 2:
        body += u16(miter or 0)
    return body + (fill if fill is not None else colour(c0, 46) + colour(c1, 46))


def define_morph_shape(character_id, start_bounds, end_bounds, fills, lines, start_records, end_records,
                       tag_type=DEFINE_MORPH_SHAPE, flags=0):
    """A morph shape: fills and lines are morph style bodies; the records are
    ShapeRecords(...).end() of both shapes (styles are chosen in the start
    records only)."""
    body = u16(character_id) + rect(*start_bounds) + rect(*end_bounds)
    if tag_type == DEFINE_MORPH_SHAPE2:
        body += rect(*start_bounds) + rect(*end_bounds) + u8(flags)
    styles = style_array(list(fills)) + style_array(list(lines))
    body += u32(len(styles) + len(start_records)) + styles + start_records + end_records
    return tag(tag_type, body)


# ---------------------------------------------------------------- fonts and text

DEFINE_FONT = 10
DEFINE_TEXT = 11
DEFINE_FONT_INFO = 13
DEFINE_TEXT2 = 33
DEFINE_FONT2 = 48
DEFINE_FONT_INFO2 = 62
DEFINE_FONT_ALIGN_ZONES = 73
CSM_TEXT_SETTINGS = 74
DEFINE_FONT3 = 75

# A glyph outline with no edges: one fill bit, no line bits, an end record.
EMPTY_GLYPH_SHAPE = b'\x10\x00'


def define_font(font_id, glyph_count, shapes=None):
    """DefineFont: the offset table (16-bit offsets from its start), then the
    glyph shapes. No codes: DefineFontInfo gives them."""
    shapes = shapes or [EMPTY_GLYPH_SHAPE] * glyph_count
    offsets = []
    at = 2 * glyph_count
    for shape in shapes:
        offsets.append(at)
        at += len(shape)
    return tag(DEFINE_FONT, u16(font_id) + b''.join(u16(o) for o in offsets) + b''.join(shapes))


def define_font2(font_id, name, codes, tag_type=DEFINE_FONT2, wide_codes=False, wide_offsets=False,
                 bold=False, italic=False, ansi=False, small=False, shift_jis=False, layout=None,
                 code_table_offset=None, language=0):
    """DefineFont2 or DefineFont3. codes: one character code per glyph (the
    glyph shapes are empty outlines). layout: a dict with ascent, descent,
    leading, advances (one per glyph) and kerning [(first, second, adjust)];
    code_table_offset overrides the offset the table really lies at."""
    count = len(codes)
    shapes = [EMPTY_GLYPH_SHAPE] * count
    offset_size = 4 if wide_offsets else 2
    put_offset = u32 if wide_offsets else u16
    at = offset_size * (count + 1)
    offsets = []
    for shape in shapes:
        offsets.append(at)
        at += len(shape)
    code_at = at if code_table_offset is None else code_table_offset
    w = BitWriter()
    for on in (layout is not None, shift_jis, small, ansi, wide_offsets, wide_codes, italic, bold):
        w.flag(on)
    body = u16(font_id) + w.bytes() + u8(language) + string_with_length(name) + u16(count)
    body += b''.join(put_offset(o) for o in offsets) + put_offset(code_at) + b''.join(shapes)
    put_code = u16 if wide_codes else u8
    body += b''.join(put_code(c) for c in codes)
    if layout is not None:
        body += s16(layout.get('ascent', 0)) + s16(layout.get('descent', 0)) + s16(layout.get('leading', 0))
        body += b''.join(s16(a) for a in layout['advances'])
        body += b''.join(rect(0, 0, 0, 0) for _ in range(count))
        kerning = layout.get('kerning', [])
        body += u16(len(kerning))
        for first, second, adjust in kerning:
            body += put_code(first) + put_code(second) + s16(adjust)
    return tag(tag_type, body)


def define_font_info(font_id, name, codes, tag_type=DEFINE_FONT_INFO, wide_codes=False, bold=False,
                     italic=False, ansi=False, small=False, shift_jis=False, language=0):
    flags = (small << 5) | (shift_jis << 4) | (ansi << 3) | (italic << 2) | (bold << 1) | int(wide_codes)
    body = u16(font_id) + string_with_length(name) + u8(flags)
    if tag_type == DEFINE_FONT_INFO2:
        body += u8(language)
    put_code = u16 if wide_codes else u8
    body += b''.join(put_code(c) for c in codes)
    return tag(tag_type, body)


def define_font_align_zones(font_id, hint, zones):
    """zones: one (pairs, mask_x, mask_y) per glyph; pairs of raw 16-bit half
    floats (alignment coordinate, range)."""
    body = u16(font_id) + u8(hint << 6)
    for pairs, mask_x, mask_y in zones:
        body += u8(len(pairs)) + b''.join(u16(a) + u16(r) for a, r in pairs)
        body += u8((int(mask_x) << 7) | (int(mask_y) << 6))
    return tag(DEFINE_FONT_ALIGN_ZONES, body)


def define_text(character_id, bounds, records, matrix_bytes=None, tag_type=DEFINE_TEXT, glyph_bits=None,
                advance_bits=None):
    """DefineText or DefineText2. records: dicts with optional font, color
    (3 or 4 values), x, y, height, and glyphs [(index, advance)]."""
    entries = [g for r in records for g in r['glyphs']]
    if glyph_bits is None:
        glyph_bits = max([max(i, 1).bit_length() for i, _ in entries] or [1])
    if advance_bits is None:
        advance_bits = max([sbits_needed(a) for _, a in entries] or [1])
    body = u16(character_id) + rect(*bounds) + (matrix_bytes or matrix()) + u8(glyph_bits) + u8(advance_bits)
    for r in records:
        flags = 0x80
        flags |= 0x08 if 'font' in r else 0
        flags |= 0x04 if 'color' in r else 0
        flags |= 0x02 if 'y' in r else 0
        flags |= 0x01 if 'x' in r else 0
        body += u8(flags)
        if 'font' in r:
            body += u16(r['font'])
        if 'color' in r:
            body += bytes(r['color'][:3] if tag_type == DEFINE_TEXT else r['color'])
        if 'x' in r:
            body += s16(r['x'])
        if 'y' in r:
            body += s16(r['y'])
        if 'font' in r:
            body += u16(r['height'])
        w = BitWriter()
        for index, advance in r['glyphs']:
            w.ubits(glyph_bits, index).sbits(advance_bits, advance)
        body += u8(len(r['glyphs'])) + w.bytes()
    body += u8(0)
    return tag(tag_type, body)


def csm_text_settings(text_id, use_flash_type, grid_fit, thickness, sharpness):
    """thickness and sharpness as raw 16.16 values."""
    w = BitWriter().ubits(2, use_flash_type).ubits(3, grid_fit).ubits(3, 0)
    return tag(CSM_TEXT_SETTINGS, u16(text_id) + w.bytes() + s32(thickness) + s32(sharpness) + u8(0))


DEFINE_EDIT_TEXT = 37


def define_edit_text(character_id, bounds, text=None, variable='', font=None, height=None, color=None,
                     max_length=None, layout=None, word_wrap=False, multiline=False, password=False,
                     read_only=False, auto_size=False, no_select=False, border=False, html=False,
                     use_outlines=False):
    """DefineEditText. font and height go together; color is (r, g, b, a);
    layout is (align, left margin, right margin, indent, leading) in twips."""
    w = BitWriter()
    for on in (text is not None, word_wrap, multiline, password, read_only, color is not None,
               max_length is not None, font is not None, False, auto_size, layout is not None, no_select,
               border, False, html, use_outlines):
        w.flag(on)
    body = u16(character_id) + rect(*bounds) + w.bytes()
    if font is not None:
        body += u16(font) + u16(240 if height is None else height)
    if color is not None:
        body += rgba(*color)
    if max_length is not None:
        body += u16(max_length)
    if layout is not None:
        align, left, right, indent, leading = layout
        body += u8(align) + u16(left) + u16(right) + s16(indent) + s16(leading)
    body += string(variable)
    if text is not None:
        body += string(text)
    return tag(DEFINE_EDIT_TEXT, body)


def button_record(character_id, depth=1, up=False, over=False, down=False, hit=False, matrix_bytes=None,
                  cxform_bytes=None, filters=None, blend_mode=None, flags=None, button2=True):
    """One BUTTONRECORD. flags overrides the flag byte built from the states;
    button2 records carry a CXFORMWITHALPHA and the optional filter list and
    blend mode."""
    if flags is None:
        flags = (up and 0x01) | (over and 0x02) | (down and 0x04) | (hit and 0x08)
        flags |= (0x10 if filters is not None else 0) | (0x20 if blend_mode is not None else 0)
    out = u8(flags) + u16(character_id) + u16(depth) + (matrix_bytes if matrix_bytes is not None else matrix())
    if button2:
        out += cxform_bytes if cxform_bytes is not None else cxform(alpha=True)
        if filters is not None:
            out += filters
        if blend_mode is not None:
            out += u8(blend_mode)
    return out


def define_button(character_id, records, actions):
    """A DefineButton: records (button2=False), then one action list (its
    bytes, end action included)."""
    return tag(DEFINE_BUTTON, u16(character_id) + b''.join(records) + u8(0) + actions)


def define_button2(character_id, records=(), actions=(), menu=False):
    """A DefineButton2. actions: (condition word, action bytes with the end
    action) pairs, chained by their next-record offsets."""
    body = b''.join(records) + u8(0)
    chained = b''
    for k, (conditions, code) in enumerate(actions):
        record = u16(conditions) + code
        next_offset = 0 if k == len(actions) - 1 else 2 + len(record)
        chained += u16(next_offset) + record
    offset = 2 + len(body) if actions else 0
    return tag(DEFINE_BUTTON2, u16(character_id) + u8(1 if menu else 0) + u16(offset) + body + chained)


def sound_info(stop=False, no_multiple=False, in_point=None, out_point=None, loops=None, envelope=None):
    """A SOUNDINFO; envelope is a list of (position, left, right)."""
    w = BitWriter().ubits(2, 0).flag(stop).flag(no_multiple).flag(envelope is not None)
    w.flag(loops is not None).flag(out_point is not None).flag(in_point is not None)
    out = w.bytes()
    if in_point is not None:
        out += u32(in_point)
    if out_point is not None:
        out += u32(out_point)
    if loops is not None:
        out += u16(loops)
    if envelope is not None:
        out += u8(len(envelope)) + b''.join(u32(p) + u16(l) + u16(r) for p, l, r in envelope)
    return out


def button_sounds(entries):
    """The body of a DefineButtonSound: four entries (roll-out, roll-over,
    press, release), each None or (sound id, sound_info bytes)."""
    return b''.join(u16(0) if e is None else u16(e[0]) + e[1] for e in entries)


def define_button_sound(button_id, body=b''):
    return tag(DEFINE_BUTTON_SOUND, u16(button_id) + body)


# ---------------------------------------------------------------- bitmaps


def lossless(character_id, fmt, width, height, data, alpha=False, table_size=None, compress=True):
    """DefineBitsLossless (or 2 with alpha): data is the uncompressed block
    (colour table and rows for format 3, padded rows for 4, pixels for 5)."""
    body = u16(character_id) + u8(fmt) + u16(width) + u16(height)
    if fmt == 3:
        body += u8(table_size - 1)
    body += zlib.compress(data) if compress else data
    return tag(DEFINE_BITS_LOSSLESS2 if alpha else DEFINE_BITS_LOSSLESS, body)


def pad4(row):
    return row + b'\0' * (-len(row) % 4)


def lossless_from_rows(character_id, fmt, rows, alpha=False, palette=None):
    """rows: per row a list of pixels: palette indices (format 3), 16-bit
    values (4) or (a_or_reserved, r, g, b) tuples (5); palette: (r, g, b[, a])."""
    height = len(rows)
    width = len(rows[0]) if rows else 0
    if fmt == 3:
        table = b''.join(bytes(entry) for entry in palette)
        data = table + b''.join(pad4(bytes(row)) for row in rows)
        return lossless(character_id, 3, width, height, data, alpha, table_size=len(palette))
    if fmt == 4:
        data = b''.join(pad4(b''.join(u16(p) for p in row)) for row in rows)
        return lossless(character_id, 4, width, height, data, alpha)
    data = b''.join(b''.join(bytes(p) for p in row) for row in rows)
    return lossless(character_id, 5, width, height, data, alpha)


# ---------------------------------------------------------------- assets


def export_assets(entries):
    """entries: (id, name) pairs."""
    return tag(EXPORT_ASSETS, u16(len(entries)) + b''.join(u16(i) + string(n) for i, n in entries))


def import_assets(url, entries):
    return tag(IMPORT_ASSETS, string(url) + u16(len(entries)) + b''.join(u16(i) + string(n) for i, n in entries))


def symbol_class(entries):
    return tag(SYMBOL_CLASS, u16(len(entries)) + b''.join(u16(i) + string(n) for i, n in entries))


def do_abc(block, name='', flags=1):
    """A DoABC tag: flags, a zero-terminated name, then the byte-code block
    (made by abcwriter.py) to the end of the tag."""
    return tag(DO_ABC, u32(flags) + string(name) + block)


def file_attributes(flags):
    return tag(FILE_ATTRIBUTES, u8(flags) + b'\0\0\0')


# ---------------------------------------------------------------- sounds

ADPCM_STEPS = [
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97,
    107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796,
    876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428,
    4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
    22385, 24623, 27086, 29794, 32767]
ADPCM_INDEX = {2: [-1, 2], 3: [-1, -1, 2, 4], 4: [-1, -1, -1, -1, 2, 4, 6, 8],
               5: [-1] * 8 + [1, 2, 4, 6, 8, 10, 13, 16]}


def adpcm_delta(step, magnitude, bits):
    """The format's rule for the change one code makes: one product, one shift."""
    return (step * (2 * magnitude + 1)) >> (bits - 1)


def adpcm_decode(data, count, stereo):
    """Decodes SWF ADPCM as the format describes it, straight from the bits:
    a list of `count` samples per channel, interleaved for stereo."""
    bits_left = [0, 0]  # [bit position, total bits]
    total = len(data) * 8

    def read(n):
        value = 0
        for _ in range(n):
            pos = bits_left[0]
            bit = (data[pos >> 3] >> (7 - (pos & 7))) & 1 if pos < total else 0
            value = (value << 1) | bit
            bits_left[0] += 1
        return value

    bits = read(2) + 2
    channels = 2 if stereo else 1
    sign = 1 << (bits - 1)
    out = []
    done = 0
    while done < count:
        state = []
        for _ in range(channels):
            first = read(16)
            first = first - 65536 if first & 0x8000 else first
            state.append([first, read(6)])
            out.append(first)
        done += 1
        end = min(count, done + 4095)
        while done < end:
            for c in range(channels):
                code = read(bits)
                mag = code & (sign - 1)
                delta = adpcm_delta(ADPCM_STEPS[state[c][1]], mag, bits)
                value = state[c][0] - delta if code & sign else state[c][0] + delta
                state[c][0] = max(-32768, min(32767, value))
                state[c][1] = max(0, min(88, state[c][1] + ADPCM_INDEX[bits][mag]))
                out.append(state[c][0])
            done += 1
    return out


def adpcm_encode(channels, bits=4, packet=4096):
    """SWF ADPCM of 16-bit sample lists (one per channel, equal lengths): the
    2-bit code size, then packets of up to `packet` samples. Codes are picked
    greedily; any code stream is valid, so the decoder under test is checked
    against adpcm_decode below, not against this encoder."""
    w = BitWriter().ubits(2, bits - 2)
    count = len(channels[0])
    state = [[0, 0] for _ in channels]
    sign = 1 << (bits - 1)
    for start in range(0, count, packet):
        for c, samples in enumerate(channels):
            state[c] = [samples[start], 20]
            w.sbits(16, samples[start]).ubits(6, 20)
        for k in range(start + 1, min(count, start + packet)):
            for c, samples in enumerate(channels):
                value, index = state[c]
                step = ADPCM_STEPS[index]
                best = None
                for code in range(1 << bits):
                    mag = code & (sign - 1)
                    delta = adpcm_delta(step, mag, bits)
                    v = value - delta if code & sign else value + delta
                    v = max(-32768, min(32767, v))
                    if best is None or abs(v - samples[k]) < best[0]:
                        best = (abs(v - samples[k]), code, v, mag)
                _, code, v, mag = best
                state[c] = [v, max(0, min(88, index + ADPCM_INDEX[bits][mag]))]
                w.ubits(bits, code)
    return w.bytes()


def define_sound(character_id, fmt, rate_index, is16, stereo, sample_count, data):
    w = BitWriter().ubits(4, fmt).ubits(2, rate_index).flag(is16).flag(stereo)
    return tag(DEFINE_SOUND, u16(character_id) + w.bytes() + u32(sample_count) + data)


def start_sound(sound_id, stop=False, loops=None):
    w = BitWriter().ubits(2, 0).flag(stop).flag(False).flag(False).flag(loops is not None).flag(False).flag(False)
    return tag(START_SOUND, u16(sound_id) + w.bytes() + (u16(loops) if loops is not None else b''))


def sound_stream_head(fmt, rate_index, stereo, samples_per_frame, tag_type=18):
    w = BitWriter().ubits(4, fmt).ubits(2, rate_index).flag(True).flag(stereo)
    out = u8(0) + w.bytes() + u16(samples_per_frame)
    if fmt == 2:
        out += s16(0)
    return tag(tag_type, out)


def sound_stream_block(data):
    return tag(19, data)


def flv_audio(data, rate_index, is16, stereo, fmt=1):
    """An FLV file with one audio tag holding the sound data, so that other
    decoders read SWF sounds (ADPCM is FLV sound format 1)."""
    header = b'FLV' + u8(1) + u8(0x04) + struct.pack('>I', 9) + struct.pack('>I', 0)
    info = u8((fmt << 4) | (rate_index << 2) | (int(is16) << 1) | int(stereo))
    payload = info + data
    body = u8(8) + struct.pack('>I', len(payload))[1:] + b'\0\0\0\0' + b'\0\0\0' + payload
    return header + body + struct.pack('>I', len(body))


# ---------------------------------------------------------------- action byte code

ACTION_CODES = {
    'end': 0x00, 'next_frame': 0x04, 'prev_frame': 0x05, 'play': 0x06, 'stop': 0x07,
    'add': 0x0A, 'sub': 0x0B, 'mul': 0x0C, 'div': 0x0D, 'equ': 0x0E, 'lt': 0x0F, 'and': 0x10, 'or': 0x11,
    'not': 0x12, 'str_eq': 0x13, 'str_len': 0x14, 'substr': 0x15, 'pop': 0x17, 'floor': 0x18,
    'get_var': 0x1C, 'set_var': 0x1D, 'set_target_exp': 0x20, 'str_cat': 0x21, 'trace': 0x26,
    'str_lt': 0x29, 'throw': 0x2A, 'random': 0x30, 'ord': 0x32, 'chr': 0x33, 'get_timer': 0x34,
    'set_local': 0x3C, 'call_func': 0x3D, 'return': 0x3E, 'mod': 0x3F, 'decl_local': 0x41, 'decl_obj': 0x43,
    'type_of': 0x44, 'enumerate': 0x46, 'add_t': 0x47, 'lt_t': 0x48, 'eq_t': 0x49, 'number': 0x4A,
    'string': 0x4B, 'dup': 0x4C, 'swap': 0x4D, 'get_member': 0x4E, 'set_member': 0x4F, 'inc': 0x50,
    'dec': 0x51, 'call_method': 0x52, 'enum_object': 0x55, 'bit_and': 0x60, 'bit_or': 0x61,
    'bit_xor': 0x62, 'shl': 0x63, 'asr': 0x64, 'lsr': 0x65, 'eq_strict': 0x66, 'gt_t': 0x67, 'gt_str': 0x68,
    'stop_sounds': 0x09, 'get_prop': 0x22, 'set_prop': 0x23, 'dup_sprite': 0x24, 'rem_sprite': 0x25,
    'start_drag': 0x27, 'stop_drag': 0x28, 'cast_object': 0x2B, 'delete': 0x3A, 'delete_all': 0x3B,
    'swfnew': 0x40, 'decl_array': 0x42, 'new_method': 0x53, 'is_inst_of': 0x54, 'extends': 0x69,
}


class Undefined:
    """The undefined value for Asm.push."""


UNDEFINED = Undefined()


class Reg:
    """A register operand for Asm.push."""
    def __init__(self, number):
        self.number = number


class Dict:
    """A constant-pool index for Asm.push (1-byte form below 256)."""
    def __init__(self, index, wide=False):
        self.index = index
        self.wide = wide


class Asm:
    """An assembler of action records. Jumps name labels; function bodies and
    with blocks are nested assemblers, so that their lengths are computed.

        a = Asm().push(1, 'x').op('add_t').label('top').jump('top')
        a.bytes()   # the records, no end action unless .end() was called
    """
    def __init__(self):
        self.items = []   # bytes, or ('jump', opcode, label)
        self.labels = {}

    def raw(self, data):
        self.items.append(bytes(data))
        return self

    def op(self, *names):
        for name in names:
            self.items.append(u8(ACTION_CODES[name]))
        return self

    def end(self):
        return self.op('end')

    def record(self, code, payload=b''):
        self.items.append(u8(code) + u16(len(payload)) + payload)
        return self

    def push(self, *values):
        payload = b''
        for v in values:
            if isinstance(v, bool):
                payload += u8(5) + u8(1 if v else 0)
            elif v is None:
                payload += u8(2)
            elif isinstance(v, Undefined):
                payload += u8(3)
            elif isinstance(v, Reg):
                payload += u8(4) + u8(v.number)
            elif isinstance(v, Dict):
                payload += (u8(9) + u16(v.index)) if v.wide or v.index > 255 else (u8(8) + u8(v.index))
            elif isinstance(v, int) and -2**31 <= v < 2**31:
                payload += u8(7) + s32(v)
            elif isinstance(v, (int, float)):
                bits = struct.pack('<d', float(v))
                payload += u8(6) + bits[4:8] + bits[0:4]
            elif isinstance(v, str):
                payload += u8(0) + string(v)
            else:
                raise TypeError(v)
        return self.record(0x96, payload)

    def push_float32(self, v):
        return self.record(0x96, u8(1) + float32(v))

    def constant_pool(self, strings, count=None):
        body = b''.join(string(t) for t in strings)
        return self.record(0x88, u16(len(strings) if count is None else count) + body)

    def store_register(self, number):
        return self.record(0x87, u8(number))

    def set_target(self, name):
        return self.record(0x8B, string(name))

    def goto_frame(self, frame):
        return self.record(0x81, u16(frame))

    def goto_label(self, name):
        return self.record(0x8C, string(name))

    def goto_frame_exp(self, flags=0):
        """Goes to the frame on top of the stack; flags 0 stops there, any other value plays."""
        return self.record(0x9F, u8(flags))

    def call_frame(self):
        return self.record(0x9E)

    def get_url(self, url, target=''):
        return self.record(0x83, string(url) + string(target))

    def get_url2(self, method=0):
        """URL second on the stack, target on top."""
        return self.record(0x9A, u8(method))

    def label(self, name):
        self.labels[name] = len(self.items)
        return self

    def jump(self, label):
        self.items.append(('jump', 0x99, label))
        return self

    def branch_if_true(self, label):
        self.items.append(('jump', 0x9D, label))
        return self

    def jump_offset(self, offset, code=0x99):
        return self.record(code, s16(offset))

    def with_block(self, body):
        inner = body.bytes()
        self.record(0x94, u16(len(inner)))
        return self.raw(inner)

    def function(self, name, params, body):
        inner = body.bytes()
        payload = string(name) + u16(len(params)) + b''.join(string(p) for p in params) + u16(len(inner))
        self.record(0x9B, payload)
        return self.raw(inner)

    def function2(self, name, params, body, registers=4, flags=0):
        """params: (register, name) pairs."""
        inner = body.bytes()
        payload = string(name) + u16(len(params)) + u8(registers) + u16(flags)
        payload += b''.join(u8(r) + string(p) for r, p in params) + u16(len(inner))
        self.record(0x8E, payload)
        return self.raw(inner)

    def bytes(self):
        sizes = [5 if isinstance(i, tuple) else len(i) for i in self.items]
        starts = [0]
        for n in sizes:
            starts.append(starts[-1] + n)
        out = b''
        for k, item in enumerate(self.items):
            if isinstance(item, tuple):
                _, code, label = item
                offset = starts[self.labels[label]] - starts[k + 1]
                out += u8(code) + u16(2) + s16(offset)
            else:
                out += item
        return out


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
