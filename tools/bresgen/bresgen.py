#!/usr/bin/env python3
"""Writes "BRES" resource images for the engine's tests and fuzz seeds.

It lays files out from the format alone and shares nothing with the engine's
loader, so that a fault in the loader is not repeated here.

    bresgen.py OUTPUT_FOLDER

writes:
  plain.bres          base 0, an empty companion name, no segments, a tail
  shared.bres         base 0x80000000 (slot 1): the companion of the next two
  main.bres           base 0, names "shared.bres", two segments in one block,
                      references into the companion, a tail
  main-separate.bres  the same with every segment in a block of its own

The records each file holds are described beside its function below; the
tests read them back through the loader.
"""

import os
import struct
import sys

HEADER_SIZE = 60
OTHER = 0x80000000


def words(*values):
    return struct.pack("<%dI" % len(values), *values)


class Place:
    """A position in a file being built: in the body or in a segment."""

    def __init__(self, region, offset):
        self.region = region  # "body" or a segment index
        self.offset = offset

    def __add__(self, delta):
        return Place(self.region, self.offset + delta)


class Image:
    def __init__(self, base, companion=None):
        self.base = base
        self.companion = companion
        self.body = bytearray()
        self.segments = []  # [kind, bytearray]
        self.slots = []  # (place of the slot, how its value is formed)
        self.foreign_entries = []  # stored locations that lie in the other image
        self.tail = b""
        self.separate = False
        self.root = None
        if base == 0:
            name = (companion or "").encode() + b"\0"
            self.name_place = self.string_record(name)

    # --- body -----------------------------------------------------------
    def string_record(self, raw):
        """A 32-bit length and the bytes, padded to 4; returns the length's place."""
        place = Place("body", len(self.body))
        self.body += struct.pack("<I", len(raw)) + raw
        self.body += b"\0" * (-len(self.body) % 4)
        return place

    def string(self, text):
        """A string of the string table; its place is its first character."""
        raw = text.encode()
        return self.string_record(raw + b"\0") + 4

    def block(self, data):
        place = Place("body", len(self.body))
        self.body += data
        return place

    # --- segments -------------------------------------------------------
    def segment(self, kind):
        self.segments.append([kind, bytearray(words(kind))])
        return len(self.segments) - 1

    def segment_block(self, index, data):
        seg = self.segments[index][1]
        place = Place(index, len(seg))
        seg += data
        return place

    # --- references -----------------------------------------------------
    def ref(self, slot, target):
        """The slot holds the stored value of a place of this file."""
        self.slots.append((slot, ("own", target)))

    def ref_segment(self, slot, index):
        """The slot names segment `index` by its start."""
        self.slots.append((slot, ("segment", index)))

    def ref_other(self, slot, value):
        """The slot holds a value already formed for the other image."""
        self.slots.append((slot, ("raw", value)))

    def write(self, place, data):
        buf = self.body if place.region == "body" else self.segments[place.region][1]
        buf[place.offset:place.offset + len(data)] = data

    # --- layout ---------------------------------------------------------
    def layout(self):
        count = len(self.segments)
        # entry 0, string table start, root, the segment table's start fields
        self.entries = 3 + len(self.slots) + count + len(self.foreign_entries)
        self.table_end = HEADER_SIZE + 4 * self.entries
        self.area_start = self.table_end + len(self.body)
        start = self.area_start + 8 * count
        self.starts = []
        for _, data in self.segments:
            self.starts.append(start)
            start += len(data)
        self.area_size = (start - self.area_start) if count else 0
        self.size = self.area_start + self.area_size + len(self.tail)

    def offset(self, place):
        if place.region == "body":
            return self.table_end + place.offset
        return self.starts[place.region] + place.offset

    def stored(self, place):
        return (self.base + self.offset(place)) & 0xFFFFFFFF

    def build(self):
        self.layout()
        for slot, (kind, target) in self.slots:
            if kind == "own":
                value = self.stored(target)
            elif kind == "segment":
                value = (self.base + self.starts[target]) & 0xFFFFFFFF
            else:
                value = target
            self.write(slot, words(value))
        entries = [self.base + 24, self.base + 28, self.base + 32]
        entries += [self.stored(slot) for slot, _ in self.slots]
        entries += [self.base + self.area_start + 8 * j + 4 for j in range(len(self.segments))]
        entries += self.foreign_entries
        header = b"BRES" + struct.pack(
            "<HHIIIIIIIIIiIII",
            0, 0, HEADER_SIZE, self.size, len(entries), self.base,
            HEADER_SIZE,
            self.base + self.table_end,
            self.stored(self.root),
            self.offset(self.name_place) if self.base == 0 else 0,
            0, self.area_size, len(self.segments), 1 if self.separate else 0,
            len(self.tail))
        out = bytearray(header)
        out += words(*[e & 0xFFFFFFFF for e in entries])
        out += self.body
        out += b"".join(words(len(data), self.starts[j]) for j, (_, data) in enumerate(self.segments))
        out += b"".join(data for _, data in self.segments)
        out += self.tail
        assert len(out) == self.size
        return bytes(out)


def plain():
    """Root {name "plain-root", count 2, children -> 2 x {name, value},
    first -> the first body word, 0xCAFEF00D, null}. Children: ("first", 1),
    ("second", 2)."""
    img = Image(0)
    names = [img.string("plain-root"), img.string("first"), img.string("second")]
    img.root = img.block(words(0, 2, 0, 0, 0xCAFEF00D, 0))
    children = img.block(words(0, 1, 0, 2))
    img.ref(img.root, names[0])
    img.ref(img.root + 8, children)
    img.ref(img.root + 12, Place("body", 0))
    img.ref(children, names[1])
    img.ref(children + 8, names[2])
    img.tail = b"TAIL-NOT-LOADED!"
    return img.build()


def shared():
    """Root {name "shared-root", count 3, numbers -> [7, 8, 9],
    greeting "shared-greeting"}. Returns the bytes and the file offsets the
    main image refers to."""
    img = Image(OTHER)
    name = img.string("shared-root")
    greeting = img.string("shared-greeting")
    img.root = img.block(words(0, 3, 0, 0))
    numbers = img.block(words(7, 8, 9))
    img.ref(img.root, name)
    img.ref(img.root + 8, numbers)
    img.ref(img.root + 12, greeting)
    data = img.build()
    return data, {"greeting": img.offset(greeting), "numbers": img.offset(numbers),
                  "root": img.offset(img.root)}


def main_image(companion, separate):
    """Root {name "main-root", count 3, numbers -> [10, 20, 30],
    segment 0 (-> its start + 4), segment 1 (-> its start + 4), the
    companion's greeting, the companion's numbers, first -> the first body
    word, 0x12345678, null}.
    Segment 0, kind 1: {1, 0xA0A0A0A0, -> "in-segment", 0xA1A1A1A1}.
    Segment 1, kind 2: {2, 0xB0B0B0B0, -> segment 0 + 4, 0xB1B1B1B1,
    -> segment 0's start}.
    One relocation entry lies in the companion (its root's name slot)."""
    img = Image(0, "shared.bres")
    img.separate = separate
    name = img.string("main-root")
    inside = img.string("in-segment")
    img.root = img.block(words(0, 3, 0, 0, 0, 0, 0, 0, 0x12345678, 0))
    numbers = img.block(words(10, 20, 30))
    first = img.segment(1)
    img.segment_block(first, words(0xA0A0A0A0, 0, 0xA1A1A1A1))
    second = img.segment(2)
    img.segment_block(second, words(0xB0B0B0B0, 0, 0xB1B1B1B1, 0))
    img.ref(img.root, name)
    img.ref(img.root + 8, numbers)
    img.ref_segment(img.root + 12, first)
    img.ref_segment(img.root + 16, second)
    img.ref_other(img.root + 20, OTHER | companion["greeting"])
    img.ref_other(img.root + 24, OTHER | companion["numbers"])
    img.ref(img.root + 28, Place("body", 0))
    img.ref(Place(first, 8), inside)
    img.ref(Place(second, 8), Place(first, 4))
    img.ref(Place(second, 16), Place(first, 0))
    img.foreign_entries.append(OTHER | companion["root"])
    img.tail = b"STREAMED-LATER.."
    return img.build()


def run(folder):
    os.makedirs(folder, exist_ok=True)
    companion_bytes, companion = shared()
    files = {
        "plain.bres": plain(),
        "shared.bres": companion_bytes,
        "main.bres": main_image(companion, False),
        "main-separate.bres": main_image(companion, True),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: bresgen.py OUTPUT_FOLDER")
    run(sys.argv[1])
