#!/usr/bin/env python3
"""Decal cut-out transforms worked out with Pillow and numpy alone.

Writes, beside this script:
  source32.tga / source24.tga   a 9 x 7 picture of random pixels (RGBA / RGB)
  cut_<bpp>.tga                 the rectangle (2, 1, 5, 4) cut out of it
  flipx_<bpp>.tga, flipy_<bpp>.tga, turn_<bpp>.tga
                                the cut-out flipped left-right, top-bottom and
                                turned 90 degrees clockwise (Pillow transpose
                                FLIP_LEFT_RIGHT, FLIP_TOP_BOTTOM, ROTATE_270)
  half_<bpp>.tga                numpy's [::2, ::2] of the cut-out, cut to 2 x 2
  edge_<bpp>.tga                the rectangle (6, 4, 5, 5), which leaves the
                                picture: numpy zeros where it does
Run it again to remake them (the seed is fixed).
"""
import os

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def save(array, name):
    mode = "RGBA" if array.shape[2] == 4 else "RGB"
    Image.fromarray(np.ascontiguousarray(array), mode).save(os.path.join(HERE, name))


def main():
    rng = np.random.default_rng(20261215)
    rgba = rng.integers(1, 256, size=(7, 9, 4), dtype=np.uint8)
    for bpp, picture in ((32, rgba), (24, rgba[:, :, :3])):
        save(picture, "source%d.tga" % bpp)
        cut = picture[1:5, 2:7]
        save(cut, "cut_%d.tga" % bpp)
        image = Image.fromarray(np.ascontiguousarray(cut))
        for name, how in (("flipx", Image.Transpose.FLIP_LEFT_RIGHT), ("flipy", Image.Transpose.FLIP_TOP_BOTTOM),
                          ("turn", Image.Transpose.ROTATE_270)):
            image.transpose(how).save(os.path.join(HERE, "%s_%d.tga" % (name, bpp)))
        save(cut[::2, ::2][:cut.shape[0] // 2, :cut.shape[1] // 2], "half_%d.tga" % bpp)
        edge = np.zeros((5, 5, picture.shape[2]), dtype=np.uint8)
        part = picture[4:9, 6:11]
        edge[:part.shape[0], :part.shape[1]] = part
        save(edge, "edge_%d.tga" % bpp)


if __name__ == "__main__":
    main()
