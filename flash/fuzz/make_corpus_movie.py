#!/usr/bin/env python3
"""Writes the seed movies of the movie-loading fuzz target into corpus_movie/
with the SWF writer: place tags with clip events, sprites and PlaceObject3,
bitmaps of each lossless format and tag 200, sounds and button sounds, fonts and
static text."""
import math
import os
import sys
import zlib

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, '..', '..', 'tools', 'swfwriter'))
import swfwriter as w  # noqa: E402

out = os.path.join(here, 'corpus_movie')
os.makedirs(out, exist_ok=True)


def save(name, m):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(m.to_bytes())


m = w.Movie(version=6, frame_count=2)
m.add(w.define_shape(1), w.place_object(1, 1, w.matrix(translate=(20, 40))), w.set_background_color(1, 2, 3))
m.add(w.place_object2(2, character_id=1, name='a', ratio=3, clip_depth=4,
                      events=[(0x3, b'\x07\0', None), ((1 << 17) | 1, b'\x96\x02\0\x07\0', 65)], version=6))
m.add(w.frame_label('one'), w.show_frame(), w.place_object2(1, move=True, matrix_bytes=w.matrix(scale=(65536, 65536))))
m.add(w.remove_object(1, 1), w.remove_object2(2), w.do_action(b'\x07\0'), w.show_frame())
save('places.swf', m)

m = w.Movie(version=8, compressed=True)
filters = w.u8(2) + w.u8(1) + w.fixed(4) + w.fixed(5) + b'\x01' + w.u8(6) + bytes(80)
m.add(w.place_object2(3, character_id=5, place3=True, filters=filters, blend_mode=3, class_name='c', bitmap_cache=1))
m.add(w.define_sprite(5, 2, [w.place_object(1, 1), w.frame_label('s'), w.show_frame(), w.frame_label('s'),
                             w.show_frame()]))
m.add(w.do_init_action(5, b'\0'), w.export_assets([(5, 'spr')]), w.symbol_class([(5, 'S')]), w.file_attributes(0x18))
m.add(w.show_frame())
save('sprites.swf', m)

m = w.Movie()
m.add(w.lossless_from_rows(1, 3, [[0, 1, 2], [2, 1, 7]], True, [(1, 2, 3, 4), (5, 6, 7, 8), (9, 9, 9, 9)]))
m.add(w.lossless_from_rows(2, 4, [[0x1234, 0xffff]], False))
m.add(w.lossless_from_rows(3, 5, [[(128, 64, 10, 5)]], True))
m.add(w.tag(200, w.u16(4) + w.u16(2) + w.u16(2) + w.u8(1) + w.u32(6) + zlib.compress(b'abcdef')))
m.add(w.show_frame())
save('bitmaps.swf', m)

m = w.Movie()
s = [int(9000 * math.sin(k / 4)) for k in range(300)]
m.add(w.define_sound(1, 1, 1, True, True, 300, w.adpcm_encode([s, s], 3)), w.start_sound(1, loops=2))
m.add(w.define_sound(2, 3, 2, True, False, 4, bytes(8)), w.sound_stream_head(2, 1, False, 10))
m.add(w.sound_stream_block(b'\0\0\0\0mp3'), w.define_button2(7), w.define_button_sound(7, bytes(8)), w.show_frame())
save('sounds.swf', m)

# An ActionScript 3 movie: a block whose class (symbol 0, the main timeline)
# has traits of every kind and a constructor that sets a member and calls a
# method; a sprite with a block of its own; a second DoABC tag replacing the
# first. Also a seed of the display target, which constructs the root clip.
import abcwriter as abc  # noqa: E402

a = abc.Abc()
ns = a.namespace(0x16, '')
main, score, setup, ready = (a.qname(ns, n) for n in ('Main', 'score', 'setup', 'ready'))
ctor = a.method(name='Main')
setup_m = a.method(name='setup', flags=abc.HAS_PARAM_NAMES, params=[main], param_names=[a.string('p')])
a.add_metadata('SWF', [('width', '320')])
a.instance(main, ctor, traits=[a.trait_slot(score), a.trait_slot(ready, kind=abc.CONST),
                               a.trait_method(setup, setup_m), a.trait_method(setup, setup_m, kind=abc.GETTER),
                               a.trait_method(main, 0, kind=abc.CLASS),
                               a.trait_slot(score, attr=abc.ATTR_METADATA, metadata=[0])])
a.script(ctor, traits=[a.trait_method(main, 0, kind=abc.CLASS)])
a.body(setup_m, [0xD0, 0x2C, a.string('yes'), 0x68, ready, 0x47])
a.body(ctor, [0xD0, 0x30, 0xD0, 0x24, 7, 0x68, score, 0xD0, 0x4F, setup, 0, 0x11, 0, 0, 0])
small = abc.Abc()
small.method(name='x')
m = w.Movie(version=9, frame_count=2)
m.add(w.file_attributes(0x08), w.do_abc(small.bytes(), 'first'),
      w.define_sprite(2, 1, [w.do_abc(small.bytes(), 'inner'), w.show_frame()]),
      w.do_abc(a.bytes(), 'main'), w.symbol_class([(0, 'Main'), (2, 'Main')]),
      w.place_object2(1, character_id=2, name='child'), w.show_frame(), w.show_frame())
save('scripted.swf', m)
with open(os.path.join(here, 'corpus_display', 'scripted.swf'), 'wb') as f:
    f.write(m.to_bytes())

m = w.Movie()
m.add(w.define_font(1, 2), w.define_font_info(1, 'Old', [65, 66]),
      w.define_font2(2, 'Wide', [0x4E2D, 66], tag_type=w.DEFINE_FONT3, wide_codes=True, wide_offsets=True,
                     layout=dict(ascent=900, descent=-200, leading=0, advances=[500, 600],
                                 kerning=[(0x4E2D, 66, -40)])),
      w.define_font_info(2, 'Wide', [0x4E2D, 66], tag_type=w.DEFINE_FONT_INFO2, wide_codes=True),
      w.define_font_align_zones(2, 1, [([(1, 2)], True, False), ([], False, True)]),
      w.define_text(3, (0, 2000, 0, 800), [dict(font=2, color=(1, 2, 3, 4), x=10, y=400, height=240,
                                                glyphs=[(0, 100), (1, -20)]), dict(y=600, glyphs=[(1, 5)])],
                    tag_type=w.DEFINE_TEXT2),
      w.csm_text_settings(3, 1, 2, 0x10000, 0), w.place_object2(1, character_id=3), w.show_frame())
save('text.swf', m)
with open(os.path.join(here, 'corpus_display', 'text.swf'), 'wb') as f:
    f.write(m.to_bytes())
