#!/usr/bin/env python3
"""Writes the display benchmark's movie: about 1000 characters on a one-frame
root, of which ANIMATED are 10-frame clips moving a shape every frame and
the rest still shapes. With "scripted", every frame of the clips also runs
a script, as menu buttons do:

    n = n + 1;
    if (n % 10 == 0) { _alpha = 50 + n % 50; }
    _x = _x + n % 3 - 1;

Usage: make_bench_display.py out.swf ANIMATED [scripted]"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tools', 'swfwriter'))
import swfwriter as w  # noqa: E402

out, animated = sys.argv[1], int(sys.argv[2])
scripted = len(sys.argv) > 3 and sys.argv[3] == 'scripted'
script = (w.Asm().constant_pool(['n', '_alpha', '_x'])
          # n = n + 1
          .push(w.Dict(0), w.Dict(0)).op('get_var').push(1).op('add').op('set_var')
          # if (n % 10 == 0) _alpha = 50 + n % 50
          .push(w.Dict(0)).op('get_var').push(10).op('mod').push(0).op('eq_t').op('not')
          .branch_if_true('move')
          .push(w.Dict(1), 50, w.Dict(0)).op('get_var').push(50).op('mod').op('add').op('set_var')
          .label('move')
          # _x = _x + n % 3 - 1
          .push(w.Dict(2), w.Dict(2)).op('get_var').push(w.Dict(0)).op('get_var').push(3).op('mod').op('add')
          .push(1).op('sub').op('set_var')
          .end()).bytes()
total = 1000
m = w.Movie(version=8, frame_count=1)
m.add(w.define_shape(1, bounds=(0, 400, 0, 400)))
frame_script = [w.do_action(script)] if scripted else []
inner = [w.place_object2(1, 1, name='dot', matrix_bytes=w.matrix(translate=(0, 0)))] + frame_script + [w.show_frame()]
for f in range(1, 10):
    inner += [w.place_object2(1, move=True, matrix_bytes=w.matrix(translate=(f * 40, f * 20)))] + frame_script
    inner += [w.show_frame()]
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
