#!/usr/bin/env python3
"""Writes a large compressed movie for the loading benchmark: 8000 frames of
40 place or move tags with names, matrices and colour transforms, frame
labels and script blocks, 200 sprites of 10 frames, and 120 lossless bitmaps
of the three formats. Usage: make_bench_movie.py out.swf"""
import os
import random
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tools', 'swfwriter'))
import swfwriter as w  # noqa: E402

random.seed(7)
frames = 8000
m = w.Movie(version=8, frame_count=frames, compressed=True)
for ident in range(1, 121):
    fmt = (3, 4, 5)[ident % 3]
    size = 48
    if fmt == 3:
        rows = [[random.randrange(16) for _ in range(size)] for _ in range(size)]
        palette = [(random.randrange(256), random.randrange(256), random.randrange(256), 255) for _ in range(16)]
        m.add(w.lossless_from_rows(ident, 3, rows, True, palette))
    elif fmt == 4:
        m.add(w.lossless_from_rows(ident, 4, [[(x * y) & 0xFFFF for x in range(size)] for y in range(size)]))
    else:
        m.add(w.lossless_from_rows(ident, 5, [[(255, x * 5 & 255, y * 5 & 255, 9) for x in range(size)]
                                              for y in range(size)], True))
for ident in range(200, 400):
    inner = []
    for f in range(10):
        inner.append(w.place_object2(1 + f % 3, character_id=1 + f, move=f > 0,
                                     matrix_bytes=w.matrix(translate=(f * 20, f * 40))))
        inner.append(w.show_frame())
    m.add(w.define_sprite(ident, 10, inner))
for f in range(frames):
    if f % 10 == 0:
        m.add(w.frame_label('frame%d' % f))
    for depth in range(1, 41):
        tx, ty = random.randrange(-20000, 20000), random.randrange(-20000, 20000)
        mat = w.matrix(scale=(65536 + depth, 65536 - depth), translate=(tx, ty))
        if f == 0:
            m.add(w.place_object2(depth, character_id=200 + depth, name='clip%d' % depth, matrix_bytes=mat,
                                  cxform_bytes=w.cxform(mult=[256, 200, 100, 256], alpha=True)))
        else:
            m.add(w.place_object2(depth, move=True, matrix_bytes=mat, ratio=f & 0xFFFF))
    m.add(w.do_action(b'\x96\x05\x00\x00abc\x00\x07\x00'))
    m.add(w.show_frame())
m.write(sys.argv[1])
