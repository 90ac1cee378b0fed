"""Writes the game's string packs (".bar"), one file per language plus
"ID.bar" with the string names, with python's struct alone.

Layout (little-endian, no padding): a 16-bit pack count (15), then the
text-block size of each pack as 32-bit values, then the packs in table
order. A pack whose text block is empty is not stored at all; a stored pack
is a 16-bit string count, the 16-bit offset of each string in the text
block, and the text block: the strings, each ended by a zero byte.

Damaged files for tests are made by the keyword arguments of pack_file:
another pack count, sizes that differ from the text blocks, or offsets given
by hand.
"""

import struct
import sys

TABLES = [
    ("TROPHY_EVENTS", 60), ("QuenloLoginMenu", 11), ("MENU_TEXTS", 75),
    ("CUP_NAME", 11), ("Multiplayer", 118), ("TrackSelectionMenu", 48),
    ("General", 377), ("Credits", 126), ("PauseMenu", 12), ("UNLOCKABLE", 11),
    ("UPGRADES", 78), ("Tutorials", 92), ("Car_Models", 42),
    ("GAMEPLAY_EVENTS", 28), ("QuenloTrophy", 28),
]

FILES = ["ID.bar", "UK.bar", "FR.bar", "DE.bar", "SP.bar", "IT.bar", "JP.bar",
         "BR.bar", "SC.bar", "KR.bar"]


def _text(s):
    return s if isinstance(s, bytes) else s.encode("utf-8")


def text_block(strings):
    """The text block of a table and the offset of each string in it."""
    block = b""
    offsets = []
    for s in strings:
        offsets.append(len(block))
        block += _text(s) + b"\0"
    return block, offsets


def pack_file(tables, count=15, sizes=None, offsets=None, blocks=None, string_counts=None):
    """The bytes of a ".bar" file.

    tables: 15 lists of strings (str or bytes); an empty list stores no pack.
    count: the pack count written in the header.
    sizes: {table: size} written instead of the text block's real size.
    offsets: {table: [offset, ...]} written instead of the real offsets.
    blocks: {table: bytes} written instead of the text block.
    string_counts: {table: n} written instead of the number of strings.
    """
    sizes = sizes or {}
    offsets = offsets or {}
    blocks = blocks or {}
    string_counts = string_counts or {}
    header_sizes = []
    bodies = []
    for t, strings in enumerate(tables):
        block, offs = text_block(strings)
        block = blocks.get(t, block)
        offs = offsets.get(t, offs)
        header_sizes.append(sizes.get(t, len(block)))
        if not strings and t not in blocks:
            bodies.append(b"")
            continue
        n = string_counts.get(t, len(offs))
        bodies.append(struct.pack("<H", n) + struct.pack("<%dH" % len(offs), *offs) + block)
    out = struct.pack("<H", count)
    out += struct.pack("<%dI" % len(header_sizes), *header_sizes)
    return out + b"".join(bodies)


def sample_tables(language):
    """Tables of numbered texts: string i of table t reads "<language> t.i";
    for "ID" they read "T<t>_<i>", the names."""
    tables = []
    for t, (_, n) in enumerate(TABLES):
        if language == "ID":
            tables.append(["T%d_%d" % (t, i) for i in range(n)])
        else:
            tables.append(["%s %d.%d" % (language, t, i) for i in range(n)])
    return tables


def write(path, tables, **kw):
    with open(path, "wb") as f:
        f.write(pack_file(tables, **kw))


# Texts of the sample set that the game shows as they are: the currency
# sign (General 214) and the speed units (General 202, 203).
SAMPLE_TEXTS = {
    "UK": {(6, 214): "$", (6, 202): "km/h", (6, 203): "mph"},
    "DE": {(6, 214): "\u20ac", (6, 202): "km/h", (6, 203): "mph"},
    "ID": {(6, 214): "STR_CURRENCY", (6, 202): "STR_UNIT_KMH", (6, 203): "STR_UNIT_MPH"},
}


if __name__ == "__main__":
    # barwriter.py FOLDER: the sample set's ID.bar, UK.bar and DE.bar.
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    for name, lang in (("ID.bar", "ID"), ("UK.bar", "UK"), ("DE.bar", "DE")):
        tables = sample_tables(lang)
        for (t, i), text in SAMPLE_TEXTS[lang].items():
            tables[t][i] = text
        write(folder + "/" + name, tables)
