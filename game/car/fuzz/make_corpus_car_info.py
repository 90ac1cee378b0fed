#!/usr/bin/env python3
"""Writes the seeds of the car-info fuzz target into corpus_car_info/: the
sample data set's car packs (tools/sampledata/samplecars.py) and car packs
of the pack writer (tools/packs/packwriter.py) whose info words reach the
catalogue's edges: the colour count and chosen colour, the class, the
default state, the sound set, and string entries with every text, none, a
cut one and a length past the end. The inputs fuzzing found are kept
beside them."""
import os
import struct
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, '..', '..', '..')
sys.path.insert(0, os.path.join(root, 'tools', 'sampledata'))
import samplecars  # noqa: E402
import packwriter as p  # noqa: E402  (on the path through samplecars)

out = os.path.join(here, 'corpus_car_info')
os.makedirs(out, exist_ok=True)


def write(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


for car in samplecars.CARS:
    write('sample_' + car.name, samplecars.car_pack(car))
every_text = p.car_strings({(t, q): 'T%d.%d' % (t, q) for t in range(10) for q in range(2)})
write('colours', p.car_pack(p.car_info({0: 7, 5: 1000, 8: 2, 11: 3, 14: 1, 42: 2, 58: 3,
                                         59: 0xFF0000, 60: 0x00FF00, 61: 0x0000FF, 89: 0x123456}),
                            strings=every_text))
write('custom_scheme', p.car_pack(p.car_info({0: 22, 8: 20, 11: 1, 14: 3, 42: 10, 58: 11}),
                                  strings=p.car_strings({(1, 0): 'Model', (1, 1): 'X'})))
write('many_colours', p.car_pack(p.car_info({0: 16, 8: -1, 11: 4, 14: 2, 42: 700, 58: 1000})))
write('cut_strings', p.car_pack(p.car_info({0: 3}), strings=every_text[:30]))
write('long_length', p.car_pack(p.car_info({0: 4}), strings=struct.pack('<II', 0, 0xFFFFFFFF) + b'abc'))
write('cut_info', p.pack([p.car_info({0: 5})[:200], b'', b'', b'', p.car_strings()]))
