#!/usr/bin/env python3
"""Writes the engine sound sets pack "EngineSoundSets.bin".

usage: make_engine_sound_sets.py OUTPUT SETS.json
       make_engine_sound_sets.py OUTPUT            (the sample sets below)

SETS.json: a list of sets, each {"on": [[id, start, native, end], ...],
"off": [...]} with optional "on_count"/"off_count" to write other counts
than the layer lists hold (for damaged entries). Each set is one entry of
the game's pack container (tools/packs/packwriter.py): a u32 on count, a u32
off count, then 16-byte layer records (sound id, start, native and end
engine speed, i32 little-endian).
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packs"))
import packwriter  # noqa: E402

SAMPLE_SETS = [
    {"on": [[256, 800, 1000, 3000], [257, 2500, 3000, 5000], [258, 4500, 5000, 7000]],
     "off": [[259, 800, 900, 4000], [260, 3500, 5000, 7000]]},
    {"on": [[300, 1000, 1200, 4000], [301, 3500, 6000, 8000]],
     "off": [[302, 1000, 1100, 8000]]},
]


def entry(s):
    on, off = s["on"], s["off"]
    data = struct.pack("<II", s.get("on_count", len(on)), s.get("off_count", len(off)))
    for layer in on + off:
        data += struct.pack("<4i", *layer)
    return data


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    sets = SAMPLE_SETS
    if len(argv) == 3:
        with open(argv[2]) as f:
            sets = json.load(f)
    with open(argv[1], "wb") as f:
        f.write(packwriter.pack([entry(s) for s in sets]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
