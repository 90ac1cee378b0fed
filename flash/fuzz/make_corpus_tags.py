#!/usr/bin/env python3
"""Writes the seeds of the tag-list fuzz target into corpus_tags/: the
character tags of each movie seed (corpus_movie/, corpus_display/) as the
target's records (selector byte, 16-bit length, body). Place and frame tags
are left out; the target adds its own."""
import os
import struct
import zlib

here = os.path.dirname(os.path.abspath(__file__))
# The target's selector table, in its order.
TAGS = [10, 48, 75, 13, 62, 73, 88, 11, 33, 37, 74, 6, 8, 21, 35, 20, 36, 200, 14, 15, 17, 18,
        45, 19, 2, 22, 32, 83, 46, 84, 7, 34, 39, 26, 70, 4, 5, 28, 1, 43, 56, 9, 12]
SKIP = {0, 1, 4, 26, 70, 5, 28}


def tags_of(data):
    if data[:3] == b'CWS':
        data = data[:8] + zlib.decompress(data[8:])
    if data[:3] != b'FWS':
        return
    nbits = data[8] >> 3
    at = 8 + (5 + 4 * nbits + 7) // 8 + 4
    while at + 2 <= len(data):
        code, = struct.unpack_from('<H', data, at)
        at += 2
        kind, length = code >> 6, code & 63
        if length == 63:
            length, = struct.unpack_from('<I', data, at)
            at += 4
        yield kind, data[at:at + length]
        at += length


def main():
    out = os.path.join(here, 'corpus_tags')
    os.makedirs(out, exist_ok=True)
    for folder in ('corpus_movie', 'corpus_display'):
        for name in sorted(os.listdir(os.path.join(here, folder))):
            with open(os.path.join(here, folder, name), 'rb') as f:
                records = b''
                for kind, body in tags_of(f.read()):
                    if kind in TAGS and kind not in SKIP and len(body) < 65536:
                        records += bytes([TAGS.index(kind)]) + struct.pack('<H', len(body)) + body
            if records:
                with open(os.path.join(out, folder[7:] + '_' + name[:-4]), 'wb') as f:
                    f.write(records)


main()
