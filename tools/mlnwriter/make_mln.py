#!/usr/bin/env python3
"""Writes a native interactive-music container (".mln") from WAV segments.

Usage: make_mln.py description.json output.mln

The description (JSON) names the segments' WAV files, all in one codec
(PCM 16-bit, IMA ADPCM or Microsoft ADPCM, as sox or ffmpeg write them), their
cue frames, the playlists, the transition rules, the states and the transition
table. Every record is written at its full size; the chunk layout follows the
container's tables:

  0  "MelN"   4  header length (16)   8  12 free bytes   20  data offset D
  24 chunks ("Afmt", "Msae", "Segm", "Cues", "Plst", "Grps", "Grpe", "Rule",
     "Stat", "Trsn"), then 8 free bytes, then at D the segments' audio data.

Description keys:
  segments:    [{"wav": path, "cues": [frame, ...]}]
  playlists:   [{"mode": 0|1, "loops": n, "groups": [{"select": 0|1,
                 "norepeat": n, "loops": n, "plays": n, "elements":
                 [{"segment": i, "start": m, "end": m, "loops": n,
                   "weight": w}]}]}]
  rules:       [{"type", "sync", "start", "fade_end", "fade_in",
                 "fade_in_timing", "fade_out", "fade_out_delay"}]
  states:      [{"name": text, "playlist": i}]
  transitions: one row per state, one cell per state: {"rule": i, "restart": 0|1}
Counts not given are 1 (loops, weights) or unbounded (a group's plays); a
missing rule is -1.
"""
import json
import struct
import sys


def read_chunks(path):
    data = open(path, 'rb').read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        sys.exit('%s: not a WAV file' % path)
    chunks, at = {}, 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        chunks.setdefault(tag, data[at + 8:at + 8 + size])
        at += 8 + size + (size & 1)
    return chunks


def segment_audio(path):
    chunks = read_chunks(path)
    fmt = chunks[b'fmt ']
    tag, channels, rate, _, block_align, bits = struct.unpack('<HHIIHH', fmt[:16])
    data = chunks[b'data']
    if tag == 1:
        frames = len(data) // block_align
    else:
        frames = struct.unpack('<I', chunks[b'fact'][:4])[0]
    return {'tag': tag, 'channels': channels, 'rate': rate, 'block_align': block_align,
            'bits': bits, 'data': data, 'frames': frames, 'fmt': fmt}


def chunk(tag, payload):
    return tag + struct.pack('<I', len(payload)) + payload


def table(tag, records, size):
    for record in records:
        assert len(record) == size, (tag, len(record), size)
    return chunk(tag, struct.pack('<I', len(records)) + b''.join(records))


def ints(*values):
    return struct.pack('<%di' % len(values), *values)


def build(description):
    segments = [segment_audio(s['wav']) for s in description['segments']]
    first = segments[0]
    for s in segments:
        if (s['tag'], s['channels'], s['rate'], s['block_align']) != \
                (first['tag'], first['channels'], first['rate'], first['block_align']):
            sys.exit('segments differ in format')

    parts = [chunk(b'Afmt', struct.pack('<HHIHH', first['tag'], first['channels'], first['rate'],
                                        first['block_align'], 16))]
    if first['tag'] == 2:
        samples_per_block, count = struct.unpack('<HH', first['fmt'][18:22])
        pairs = first['fmt'][22:22 + 4 * count]
        parts.append(chunk(b'Msae', struct.pack('<HH', samples_per_block, count) + pairs))

    audio, records, cues = b'', [], []
    for index, (s, described) in enumerate(zip(segments, description['segments'])):
        records.append(ints(len(audio), len(s['data']), s['frames'], 0, 0, 0))
        audio += s['data']
        cues += [ints(0, index, frame) for frame in described.get('cues', [])]
    parts.append(table(b'Segm', records, 24))
    if cues:
        parts.append(table(b'Cues', cues, 12))

    playlists, groups, elements = [], [], []
    for p, playlist in enumerate(description['playlists']):
        playlists.append(ints(playlist.get('mode', 0), playlist.get('loops', 1)))
        element = 0
        for g, group in enumerate(playlist['groups']):
            groups.append(ints(p, 0, group.get('select', 0), group.get('norepeat', 0),
                               group.get('loops', 1), group.get('plays', 1 << 30)))
            for e in group['elements']:
                elements.append(ints(p, element, g, e['segment'], e.get('start', 0), e.get('end', 0),
                                     e.get('loops', 1), e.get('weight', 1)))
                element += 1
    parts.append(table(b'Plst', playlists, 8))
    parts.append(table(b'Grps', groups, 24))
    parts.append(table(b'Grpe', elements, 32))

    rules = [ints(r.get('type', 0), r.get('sync', 0), r.get('start', 0), r.get('fade_end', 0)) +
             struct.pack('<4f', r.get('fade_in', 0.0), r.get('fade_in_timing', 0.0), r.get('fade_out', 0.0),
                         r.get('fade_out_delay', 0.0)) + b'\0' * 4
             for r in description.get('rules', [])]
    if rules:
        parts.append(table(b'Rule', rules, 36))

    states = []
    for state in description['states']:
        name = state['name'].encode()
        if len(name) >= 28:
            sys.exit('state name too long: %s' % state['name'])
        states.append(ints(state['playlist']) + name + b'\0' * (28 - len(name)))
    parts.append(table(b'Stat', states, 32))

    transitions = []
    for from_state, row in enumerate(description['transitions']):
        for to_state, cell in enumerate(row):
            transitions.append(ints(from_state, to_state, cell.get('rule', -1), cell.get('restart', 0)))
    parts.append(table(b'Trsn', transitions, 16))

    area = b''.join(parts)
    data_offset = 24 + len(area) + 8
    header = b'MelN' + struct.pack('<I', 16) + b'\0' * 12 + struct.pack('<I', data_offset)
    return header + area + b'\0' * 8 + audio


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as description:
        container = build(json.load(description))
    with open(sys.argv[2], 'wb') as out:
        out.write(container)


if __name__ == '__main__':
    main()
