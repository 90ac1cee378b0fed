#!/usr/bin/env python3
"""Writes the seeds of the car-records fuzz target into corpus_car_records/:
the sample data set's packs, each after its selector byte: the three car
packs (selector 0: attributes and torque curve in entries 1 and 2) and the
traffic pack (selector 1: entries 0 and 1). The inputs fuzzing found are kept
beside them."""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, '..', '..', '..')
sys.path.insert(0, os.path.join(root, 'tools', 'sampledata'))
import samplecars  # noqa: E402

out = os.path.join(here, 'corpus_car_records')
os.makedirs(out, exist_ok=True)
for car in samplecars.CARS:
    with open(os.path.join(out, 'car_' + car.name), 'wb') as f:
        f.write(b'\0' + samplecars.car_pack(car))
with open(os.path.join(out, 'traffic_' + samplecars.TRAFFIC.name), 'wb') as f:
    f.write(b'\1' + samplecars.traffic_pack())
