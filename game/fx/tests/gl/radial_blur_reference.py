#!/usr/bin/env python3
"""The post effects' Mesa test's picture and reference.

    radial_blur_reference.py picture FOLDER
        writes FOLDER/picture.png: 1024 x 1024 RGB, smooth bands (at most
        about one level per texel), so that sub-texel rounding stays far
        below one step
    radial_blur_reference.py compare FOLDER CX CY SCALE SAMPLES
        reads FOLDER/target.raw (the 1024 x 1024 colour texture, RGBA, rows
        as GL stores them) and FOLDER/screen.raw (the 1024 x 600 screen, RGBA,
        bottom row first), checks the texture holds the picture in its
        921 x 540 corner, and compares the screen with the radial blur of
        the texture seen through the screen quad: u from 0.5/1024 to
        921.5/1024 left to right, v from 0.5/1024 (top of the screen) to
        540.5/1024, the mean of SAMPLES bilinear reads along the line to the
        centre, rounded to 8 bits, at every third row and column. Exit 0 when every channel is within one
        step (pixels whose reads reach the picture's hard edge aside), 1
        otherwise.
"""

import sys

import numpy as np
from PIL import Image

W, H, T = 1024, 600, 1024


def picture():
    y, x = np.mgrid[0:T, 0:T].astype(np.float64)
    r = 128 + 100 * np.sin(x / 150.0)
    g = 128 + 100 * np.cos(y / 120.0)
    b = 128 + 90 * np.sin((x + 2 * y) / 400.0)
    return np.clip(np.rint(np.stack([r, g, b], axis=-1)), 0, 255).astype(np.uint8)


def bilinear(flat, u, v):
    """Bilinear reads of the texture (rows of T texels flattened, RGB) at
    (u, v), clamped to its edge."""
    x = u * T - 0.5
    y = v * T - 0.5
    x0 = np.floor(x)
    y0 = np.floor(y)
    fx = (x - x0).astype(np.float32)[..., None]
    fy = (y - y0).astype(np.float32)[..., None]
    x0 = x0.astype(np.int32)
    y0 = y0.astype(np.int32)
    x1 = np.clip(x0 + 1, 0, T - 1)
    y1 = np.clip(y0 + 1, 0, T - 1)
    x0 = np.clip(x0, 0, T - 1)
    y0 = np.clip(y0, 0, T - 1)
    top = flat[y0 * T + x0] * (1 - fx) + flat[y0 * T + x1] * fx
    bottom = flat[y1 * T + x0] * (1 - fx) + flat[y1 * T + x1] * fx
    return top * (1 - fy) + bottom * fy


def compare(folder, cx, cy, scale, samples):
    target = np.fromfile(folder + "/target.raw", dtype=np.uint8).reshape(T, T, 4)[..., 0:3]
    screen = np.fromfile(folder + "/screen.raw", dtype=np.uint8).reshape(H, W, 4)[..., 0:3].astype(np.float32)
    pic = picture()
    corner = target[0:540, 0:921]
    if not (np.array_equal(corner, pic[0:540, 0:921]) or np.array_equal(corner, pic[0:540, 0:921][::-1])):
        print("the colour texture does not hold the picture")
        return 1
    # Screen rows bottom first: row r is 2D y = H - r - 0.5 from the top.
    # Every third row and column of the screen are compared.
    rows, cols = np.mgrid[0:H:3, 0:W:3].astype(np.float64)
    screen = screen[0:H:3, 0:W:3]
    x2d = cols + 0.5
    y2d = H - rows - 0.5
    u = 0.5 / T + x2d / W * (921.0 / T)
    v = 0.5 / T + y2d / H * (540.0 / T)
    su = (cx - u) * scale
    sv = (cy - v) * scale
    flat = target.reshape(T * T, 3).astype(np.float32)
    total = np.zeros(rows.shape + (3,), dtype=np.float32)
    for k in range(samples):
        total += bilinear(flat, u + su * k, v + sv * k)
    expected = total / samples
    plain = bilinear(flat, u, v)
    diff = np.abs(screen - np.rint(expected)).max(axis=-1)
    # Reads that straddle the picture's last texels and the cleared ones
    # beyond jump by the whole picture: sub-texel rounding there is no
    # measure of the blur.
    inside = (u * T - 0.5 < 919.0) & (v * T - 0.5 < 538.0)
    moved = np.abs(plain - expected).max()
    print("largest difference %.3f over %d pixels, blur moves up to %.1f" % (diff[inside].max(), inside.sum(), moved))
    if moved < 10:
        print("the blur is too weak to tell")
        return 1
    return 0 if diff[inside].max() <= 1.0 else 1


if __name__ == "__main__":
    if sys.argv[1] == "picture":
        Image.fromarray(picture(), "RGB").save(sys.argv[2] + "/picture.png")
        sys.exit(0)
    sys.exit(compare(sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6])))
