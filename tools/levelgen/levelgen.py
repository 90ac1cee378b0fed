#!/usr/bin/env python3
"""Writes level-object files (entry 1 of a track pack) from a JSON description.

    levelgen.py description.json out.bin

The description:

    {
      "header": 0,                  # first 16-bit word (ignored by the game)
      "count": null,                # object count to store; default: len(objects)
      "objects": [
        {
          "type": 1,                # kind code 0..23 (any byte is written)
          "name": "nitro_01",       # or "name_hex": "616263006465" for raw bytes
          "position": [x, y, z],
          "rotation": [rx, ry, rz], # Euler degrees about x, y, z
          "scale": [sx, sy, sz],
          "attributes": [
            {"kind": "int", "id": 0, "value": 25},
            {"kind": "float", "id": 1, "value": 0.5},
            {"kind": "string", "id": 2, "value": "bonus.bdae"},
            {"kind": "string", "id": 2, "value_hex": "61620063"},
            {"kind": "bool", "id": 3, "value": true},
            {"kind": 9, "id": 0, "raw_hex": "00"}   # any other kind byte, raw bytes after the id
          ]
        }
      ],
      "truncate": null              # keep only this many bytes of the file
    }

String values and names longer than 255 bytes are cut to 255: the length is
one byte. Every multi-byte value is little-endian and nothing is padded.
"""

import json
import struct
import sys

KINDS = {"int": 0, "float": 1, "string": 2, "bool": 3}


def short_bytes(data):
    data = bytes(data[:255])
    return struct.pack("<B", len(data)) + data


def text_bytes(entry, key):
    if key + "_hex" in entry:
        return bytes.fromhex(entry[key + "_hex"])
    return entry.get(key, "").encode("utf-8")


def attribute_bytes(attribute):
    kind = attribute["kind"]
    code = KINDS[kind] if isinstance(kind, str) else int(kind)
    out = struct.pack("<BB", code, attribute.get("id", 0))
    if kind == "int":
        out += struct.pack("<i", attribute.get("value", 0))
    elif kind == "float":
        out += struct.pack("<f", attribute.get("value", 0.0))
    elif kind == "string":
        out += short_bytes(text_bytes(attribute, "value"))
    elif kind == "bool":
        out += struct.pack("<B", 1 if attribute.get("value", False) else 0)
    else:
        out += bytes.fromhex(attribute.get("raw_hex", ""))
    return out


def object_bytes(obj):
    out = struct.pack("<B", obj.get("type", 0))
    out += short_bytes(text_bytes(obj, "name"))
    for key, default in (("position", 0.0), ("rotation", 0.0), ("scale", 1.0)):
        out += struct.pack("<3f", *obj.get(key, [default] * 3))
    attributes = obj.get("attributes", [])
    out += struct.pack("<B", len(attributes))
    for attribute in attributes:
        out += attribute_bytes(attribute)
    return out


def level_bytes(description):
    objects = description.get("objects", [])
    count = description.get("count")
    if count is None:
        count = len(objects)
    out = struct.pack("<Hh", description.get("header", 0), count)
    for obj in objects:
        out += object_bytes(obj)
    cut = description.get("truncate")
    return out if cut is None else out[:cut]


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], encoding="utf-8") as source:
        description = json.load(source)
    with open(argv[2], "wb") as target:
        target.write(level_bytes(description))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
