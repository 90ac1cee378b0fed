#!/usr/bin/env python3
"""Writes the seeds of the car-files fuzz target into corpus_car_files/: the
sample data set's decal entry (selector byte 0) and its engine sound sets
(selector byte 1, one seed a set)."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, '..', '..', '..')
sys.path.insert(0, os.path.join(root, 'tools', 'sampledata'))
sys.path.insert(0, os.path.join(root, 'tools', 'soundarchive'))
import samplecars  # noqa: E402
import samplesounds  # noqa: E402

out = os.path.join(here, 'corpus_car_files')
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, 'sample_decals'), 'wb') as f:
    f.write(b'\0' + samplecars.sample_decals())
# Two of the sample sets and one with more layers than the model keeps.
sample = [[[256 + 7, 800, 1000, 3000], [256 + 8, 2500, 3500, 5000]], [[256 + 3, 800, 1000, 4000]]]
many = [[[300 + k, 800, 1000, 3000] for k in range(12)], [[400, 800, 1000, 4000]]]
for name, (on, off) in (('engine_set_small', sample), ('engine_set_many', many)):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(b'\1' + samplesounds.sets.entry({"on": on, "off": off}))
