#!/usr/bin/env python3
"""One Gaussian blur pass computed with scipy, for the raster filter tests:

    blur_reference.py INPUT WIDTH HEIGHT BYTES_PER_PIXEL RADIUS AXIS OUTPUT [...]

(any number of such groups of seven, one pass each).

INPUT holds HEIGHT rows of WIDTH pixels (1 byte each, or blue, green, red,
alpha for 4). The kernel has 2 RADIUS + 1 weights exp(-i^2 / (2 s^2)) with
s = RADIUS / 2, scaled to sum to 1; it is applied along AXIS ("h" along rows,
"v" along columns) by scipy.ndimage.correlate1d with mode "constant" (zero
outside, the kernel cut and not renormalised). For 4 bytes a pixel the
colour bytes are weighted by their alpha / 255 (premultiplied) and the
alpha is blurred as it is. OUTPUT receives the exact sums as float64, before
any truncation.
"""

import sys

import numpy as np
from scipy.ndimage import correlate1d


def one_pass(source, width, height, bpp, radius, axis, target):
    width, height, bpp, radius = int(width), int(height), int(bpp), int(radius)
    pixels = np.fromfile(source, dtype=np.uint8).astype(np.float64).reshape(height, width, bpp)
    sigma = radius / 2.0
    offsets = np.arange(-radius, radius + 1, dtype=np.float64)
    kernel = np.exp(-offsets ** 2 / (2 * sigma ** 2))
    kernel /= kernel.sum()
    along = 1 if axis == "h" else 0
    if bpp == 4:
        alpha = pixels[:, :, 3:4]
        pixels = np.concatenate([pixels[:, :, :3] * alpha / 255.0, alpha], axis=2)
    out = correlate1d(pixels, kernel, axis=along, mode="constant", cval=0.0)
    out.astype("<f8").tofile(target)


if __name__ == "__main__":
    if len(sys.argv) < 8 or (len(sys.argv) - 1) % 7 != 0:
        sys.exit(__doc__)
    for first in range(1, len(sys.argv), 7):
        one_pass(*sys.argv[first:first + 7])
