#!/usr/bin/env python3
"""Writes the find benchmark's movie: 20 clips "group<g>", each holding 10
clips "row<r>", each holding 9 shapes "item<i>": 2,020 characters below the
root. Usage: make_bench_game.py out.swf"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tools', 'swfwriter'))
import swfwriter as w  # noqa: E402

out = sys.argv[1]
m = w.Movie(version=8, frame_count=1)
m.add(w.define_shape(1, bounds=(0, 200, 0, 200)))
m.add(w.define_sprite(2, 1, [w.place_object2(i + 1, 1, name='item%d' % i) for i in range(9)] + [w.show_frame()]))
m.add(w.define_sprite(3, 1, [w.place_object2(r + 1, 2, name='row%d' % r) for r in range(10)] + [w.show_frame()]))
for g in range(20):
    m.add(w.place_object2(g + 1, 3, name='group%d' % g, matrix_bytes=w.matrix(translate=(g * 300, 0))))
m.add(w.show_frame())
m.write(out)
