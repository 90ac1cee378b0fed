#!/usr/bin/python3
"""Prints the particles expected in test_particle_system.cpp's pinned-seed
run, computed on their own from the rules of the point emitter and the
particle node: the engine's generator (multiplier 40692, modulus
2^31 - 249, seed 0x0F0F0F0F), 32-bit floats where the engine uses floats.

The run: a point emitter with direction (0, 0.01, 0), 100 to 150 particles
a second, colours black to white, lives of 50 to 89 ms, no jitter, on a
node whose particles are not global. The first step is at 1000 ms, then
one every 10 ms up to 1200 ms."""

import struct


def f32(x):
    """Rounds to a 32-bit float; one operation on two such floats done in
    doubles and rounded once gives the 32-bit result."""
    return struct.unpack("f", struct.pack("f", x))[0]


seed = 0x0F0F0F0F


def draw():
    global seed
    seed = (seed * 40692) % 2147483399
    return seed


accumulated = 0
particles = []  # [start, end, y, grey]
counts = []
last = 1000
for now in range(1010, 1201, 10):
    dt = now - last
    last = now
    # The emitter: rate, interval, at most one particle.
    accumulated += dt
    rate = f32(100 + draw() % 50)
    interval = f32(1000.0 / rate)
    if f32(accumulated) > interval:
        accumulated = 0
        end = now + 50 + draw() % 40
        d = f32((draw() % 100) / 100.0)
        grey = int(f32(f32(1 - d) * 255))
        particles.append([now, end, f32(0), grey])
    # The node: expire, then move the rest.
    particles = [p for p in particles if not now > p[1]]
    for p in particles:
        p[2] = f32(p[2] + f32(f32(0.01) * dt))
    counts.append(len(particles))

print("counts:", ", ".join(str(c) for c in counts))
for start, end, y, grey in particles:
    print("    {%d, %d, %.9gf, %d}," % (start, end, y, grey))
