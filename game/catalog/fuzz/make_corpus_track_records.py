#!/usr/bin/env python3
"""Writes the seeds of the track-records fuzz target into
corpus_track_records/: the sample data set's track packs
(tools/sampledata/make_sample_data.py), each after the byte that picks its
catalogue place, and track packs of the pack writer
(tools/packs/packwriter.py) with far clips for every device type, an id out
of the announcement table, a negative default state and a cut record."""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, '..', '..', '..')
sys.path.insert(0, os.path.join(root, 'tools', 'sampledata'))
import make_sample_data  # noqa: E402
import packwriter as p  # noqa: E402  (on the path through make_sample_data)

out = os.path.join(here, 'corpus_track_records')
os.makedirs(out, exist_ok=True)


def write(name, place, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(bytes([place]) + data)


for place, (name, data) in enumerate(sorted(make_sample_data.track_packs().items(),
                                            key=lambda item: p.TRACK_FILES.index(item[0]))):
    if place in (0, 1, 11):
        write('sample_' + name, place, data)
write('far_clips', 3, p.track_pack(p.track_record(track_id=4, far_clip=tuple(range(1000, 12000, 1000)))))
write('odd_id', 5, p.track_pack(p.track_record(track_id=40, default_state=-2, weather=1)))
write('cut_record', 7, p.pack([b'\0' + p.track_record()[:100], b'']))
