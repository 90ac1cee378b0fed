#!/usr/bin/python3
"""Times numpy on the body overlay of bench_car_paint.cpp (the vectorised
formula of game/car/tests/data/car_paint_reference.py) at 512 and 1024
pixels square, file decoding left out."""
import importlib.util
import os
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
module_source = importlib.util.spec_from_file_location(
    "reference", os.path.join(HERE, "..", "..", "game", "car", "tests", "data", "car_paint_reference.py"))
reference = importlib.util.module_from_spec(module_source)
module_source.loader.exec_module(reference)

rng = np.random.default_rng(92)
slots = [(230, 40, 40), (20, 200, 60), (40, 60, 220), (0, 0, 0)]
for size in (512, 1024):
    body = rng.integers(0, 256, (size, size, 4)).astype(np.uint8)
    body[..., 3] = 255
    mask = np.zeros((size, size, 4), np.uint8)
    mask[..., 3] = 255
    band = np.arange(size)[None, :].repeat(size, 0) * 5 // size
    strength = rng.integers(128, 256, (size, size)).astype(np.uint8)
    mask[band == 0, 1] = strength[band == 0]
    mask[band == 1, 2] = strength[band == 1]
    mask[band == 2, 0] = strength[band == 2]
    mask[band == 3, 3] = 255 - strength[band == 3]
    runs = 5
    start = time.perf_counter()
    for _ in range(runs):
        reference.overlay(body, mask, slots)
    print("numpy overlay %d: %.1f ms" % (size, (time.perf_counter() - start) / runs * 1000))
