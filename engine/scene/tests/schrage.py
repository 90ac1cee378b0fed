#!/usr/bin/env python3
"""Prints the first N values of the engine's random generator, worked out
here from its definition: the minimal-standard multiplicative generator
with multiplier 40692 and modulus 2147483399, seeded with 0x0F0F0F0F and
stepped by Schrage's method so that no product overflows 32 bits."""
import sys

A, M = 40692, 2147483399
Q, R = M // A, M % A
seed = 0x0F0F0F0F
for _ in range(int(sys.argv[1])):
    seed = A * (seed % Q) - R * (seed // Q)
    if seed < 0:
        seed += M
    print(seed)
