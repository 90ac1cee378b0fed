#!/usr/bin/env python3
"""Writes the display benchmark's movie: about 1000 characters on a one-frame
root, of which ANIMATED are 10-frame clips moving a shape every frame and
the rest still shapes. Usage: make_bench_display.py out.swf ANIMATED"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tools', 'swfwriter'))
import swfwriter as w  # noqa: E402

out, animated = sys.argv[1], int(sys.argv[2])
total = 1000
m = w.Movie(version=8, frame_count=1)
m.add(w.define_shape(1, bounds=(0, 400, 0, 400)))
inner = [w.place_object2(1, 1, name='dot', matrix_bytes=w.matrix(translate=(0, 0))), w.show_frame()]
for f in range(1, 10):
    inner += [w.place_object2(1, move=True, matrix_bytes=w.matrix(translate=(f * 40, f * 20))), w.show_frame()]
m.add(w.define_sprite(2, 10, inner))
# Each animated clip counts twice: itself and its shape.
still = total - 2 * animated
depth = 1
for k in range(animated):
    m.add(w.place_object2(depth, 2, name='anim%d' % k, matrix_bytes=w.matrix(translate=(k * 100, 0))))
    depth += 1
for k in range(still):
    m.add(w.place_object2(depth, 1, name='s%d' % k,
                          matrix_bytes=w.matrix(translate=((k % 40) * 200, (k // 40) * 200))))
    depth += 1
m.add(w.show_frame())
m.write(out)
