#!/usr/bin/python3
"""Writes the car paint and decal fixtures and their expected results.

Everything here is worked out with numpy, colorsys and PIL alone, from the
rules of the car's paint and decals as written down for the game, without
the game's code:

  hsl_table.txt        colour -> (hue, saturation, lightness) by colorsys,
                       truncated; (h, s, l) -> colour; softened colours
  overlay_table.txt    body pixel, mask pixel, four colours -> painted pixel
  rims_table.txt       rims pixel, mask pixel, colour -> painted pixel
  car64/, car256/      body, mask, rims, rims mask and decal images (TGA
                       written by PIL), the decal entry, and expected.bin:
                       the painted body with decal frame 7 (BGRA bytes)
  car64/reference.png  the 64 x 64 painted body with the 16 x 16 painted
                       rims to its right, as the Mesa test draws them
  car64/painted.png    the painted body without a decal

Run from this folder: /usr/bin/python3 car_paint_reference.py
"""
import colorsys
import os
import struct

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
rng = np.random.default_rng(92)


def hsl(r, g, b):
    h, l, s = colorsys.rgb_to_hls(r / 255.0, g / 255.0, b / 255.0)
    return int(h * 360.0), int(s * 100.0), int(l * 100.0)


def rgb(h, s, l):
    r, g, b = colorsys.hls_to_rgb(h / 360.0, min(l, 100) / 100.0, min(s, 100) / 100.0)
    return tuple(int(min(max(round(c * 255.0), 0), 255)) for c in (r, g, b))


def soften(c):
    h, s, l = hsl(*c)
    if h > 5 or s > 5:
        s = int(np.float32(s) * np.float32(0.62))
        l = min(int(np.float32(l) * np.float32(1.05)), 100)
    return rgb(h, s, l)


def write_hsl_table():
    colours = [(200, 30, 30), (0, 0, 0), (255, 255, 255), (128, 128, 128), (255, 0, 0), (0, 255, 0),
               (0, 0, 255), (12, 200, 90), (250, 250, 240), (90, 10, 200), (255, 255, 0), (1, 2, 3)]
    colours += [tuple(int(v) for v in rng.integers(0, 256, 3)) for _ in range(40)]
    with open(os.path.join(HERE, "hsl_table.txt"), "w") as out:
        out.write("# r g b  h s l (colorsys, truncated)  softened r g b\n")
        for c in colours:
            out.write("%d %d %d  %d %d %d  %d %d %d\n" % (c + hsl(*c) + soften(c)))


def clamp_trunc(v):
    # Truncation toward zero of a single-precision value, then 0..255.
    return np.clip(np.trunc(v.astype(np.float32)).astype(np.int64), 0, 255)


def overlay(body, mask, slots):
    """body, mask: uint8 [..., 4] in byte order B, G, R, A; slots: 4 x 3 (r, g, b)."""
    body = body.astype(np.int64)
    mask = mask.astype(np.int64)
    m0 = 255 - mask[..., 3]
    m1 = mask[..., 0]
    m2 = mask[..., 1]
    m3 = mask[..., 2]
    x = np.maximum(np.maximum(m0, m1), np.maximum(m2, m3))
    slot = np.where(m0 == x, 3, np.where(m1 == x, 2, np.where(m2 == x, 0, 1)))
    c = np.asarray(slots, dtype=np.int64)[slot]
    h = np.minimum(x.astype(np.float32) / np.float32(255.0), np.float32(1.0))
    a = body[..., 3]
    out = np.empty_like(body)
    out[..., 0] = clamp_trunc(h * c[..., 2].astype(np.float32) + body[..., 2].astype(np.float32) - 128) * a // 255
    out[..., 1] = clamp_trunc(h * c[..., 1].astype(np.float32) + body[..., 1].astype(np.float32) - 128) * a // 255
    out[..., 2] = clamp_trunc(h * c[..., 0].astype(np.float32) + body[..., 0].astype(np.float32) - 128) * a // 255
    out[..., 3] = a
    keep = (mask[..., 0] == 0) & (mask[..., 1] == 0) & (mask[..., 2] == 0) & (mask[..., 3] == 255)
    out[keep] = body[keep]
    return out.astype(np.uint8)


def rims(base, mask, c1, c2, c3):
    base = base.astype(np.int64)
    mask = mask.astype(np.int64)
    x = np.minimum(mask[..., 1].astype(np.float32) / np.float32(255.0), np.float32(1.0))
    out = np.empty_like(base)
    out[..., 0] = clamp_trunc(x * np.float32(c3) + base[..., 2].astype(np.float32) - 128)
    out[..., 1] = clamp_trunc(x * np.float32(c2) + base[..., 1].astype(np.float32) - 128)
    out[..., 2] = clamp_trunc(x * np.float32(c1) + base[..., 0].astype(np.float32) - 128)
    out[..., 3] = base[..., 3]
    keep = (mask[..., 0] == 0) & (mask[..., 1] == 0) & (mask[..., 2] == 0) & (mask[..., 3] == 255)
    out[keep] = base[keep]
    return out.astype(np.uint8)


def word(p):
    return int(p[0]) | int(p[1]) << 8 | int(p[2]) << 16 | int(p[3]) << 24


def write_formula_tables():
    slots = [(200, 40, 90), (10, 250, 128), (77, 77, 200), (255, 0, 255)]
    pixels = rng.integers(0, 256, (200, 4)).astype(np.uint8)
    masks = rng.integers(0, 256, (200, 4)).astype(np.uint8)
    # Opaque black, ties between channels, a transparent body, full and no
    # strength.
    masks[0] = (0, 0, 0, 255)
    masks[1] = (50, 50, 50, 205)    # all four tie: slot 4
    masks[2] = (90, 90, 90, 255)    # bits 0-7, 8-15, 16-23 tie: slot 3
    masks[3] = (10, 90, 90, 255)    # bits 8-15 and 16-23 tie: slot 1
    masks[4] = (10, 20, 90, 255)    # slot 2
    masks[5] = (0, 255, 0, 255)
    masks[6] = (0, 0, 0, 254)
    pixels[7, 3] = 0
    pixels[8] = (255, 255, 255, 255)
    masks[8] = (0, 255, 255, 255)
    painted = overlay(pixels, masks, slots)
    with open(os.path.join(HERE, "overlay_table.txt"), "w") as out:
        out.write("# slots (r g b) x 4, then: pixel mask expected (hex words)\n")
        out.write(" ".join("%d %d %d" % s for s in slots) + "\n")
        for p, m, e in zip(pixels, masks, painted):
            out.write("%08x %08x %08x\n" % (word(p), word(m), word(e)))
    colour = (128, 128, 128)
    cases = [((128, 128, 128), None), ((255, 30, 0), None), ((0, 0, 0), None)]
    with open(os.path.join(HERE, "rims_table.txt"), "w") as out:
        out.write("# c1 c2 c3 pixel mask expected (hex words)\n")
        for colour, _ in cases:
            painted = rims(pixels, masks, *colour)
            for p, m, e in zip(pixels[:60], masks[:60], painted[:60]):
                out.write("%d %d %d %08x %08x %08x\n" % (colour + (word(p), word(m), word(e))))


def save_tga(path, bgra):
    rgba = bgra[..., [2, 1, 0, 3]]
    Image.fromarray(np.ascontiguousarray(rgba), "RGBA").save(path)


def cut(image, rect):
    x, y, w, h = rect
    piece = np.zeros((h, w, 4), np.uint8)
    ih, iw = image.shape[:2]
    x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, iw), min(y + h, ih)
    if x1 > x0 and y1 > y0:
        piece[y0 - y:y1 - y, x0 - x:x1 - x] = image[y0:y1, x0:x1]
    return piece


def place(pos, piece, size):
    px, py = pos
    if size == 256:
        px, py = int(px / 2), int(py / 2)
    ax, ay = max(0, px), max(0, py)
    aw = min(px + piece.shape[1], size) - ax
    ah = min(py + piece.shape[0], size) - ay
    return ax, ay, aw, ah, (-px if px < 0 else 0), (-py if py < 0 else 0)


def decal_body(body_image, painted, mask, images, modules, placements, frame, size):
    """The painted body with the frame's pieces 1.. blended on."""
    out = painted.copy().astype(np.int64)
    pieces = []
    for k, (module_index, px, py, flags) in enumerate(frame):
        if k == 0 or module_index >= len(modules):
            pieces.append(None)
            continue
        image_id, rect = modules[module_index]
        image = images[image_id]
        outside = rect[0] < 0 or rect[1] < 0 or rect[0] + rect[2] > image.shape[1] or rect[1] + rect[3] > image.shape[0]
        piece = cut(image, rect)
        if size == 256:
            # Half size, rounded down: pixel (x, y) is the full piece's (2x, 2y).
            piece = piece[:piece.shape[0] // 2 * 2:2, :piece.shape[1] // 2 * 2:2]
        if flags & 1:
            piece = np.fliplr(piece)
        if flags & 2:
            piece = np.flipud(piece)
        if flags & 4:
            piece = np.rot90(piece, k=-1)
        piece = piece.astype(np.int64).copy()
        ax, ay, aw, ah, bx, by = place((px, py), piece, size)
        if aw > 0 and ah > 0:
            s = piece[by:by + ah, bx:bx + aw]
            t = body_image[ay:ay + ah, ax:ax + aw].astype(np.int64)
            lit = s[..., 3] != 0
            for c in range(3):
                s[..., c] = np.where(lit, np.clip(s[..., c] + t[..., c] - 128, 0, 255), s[..., c])
        pieces.append((outside, piece, (px, py)))
    for entry in pieces[1:]:
        if entry is None:
            continue
        outside, piece, pos = entry
        if outside:
            break
        ax, ay, aw, ah, bx, by = place(pos, piece, size)
        if aw <= 0 or ah <= 0:
            continue
        s = piece[by:by + ah, bx:bx + aw]
        p = out[ay:ay + ah, ax:ax + aw]
        q = mask[ay:ay + ah, ax:ax + aw]
        a = s[..., 3]
        gate = ((q[..., 1] == 255) | (q[..., 2] == 255)) & (a != 0)
        af = a.astype(np.float32)
        mixed = p.copy()
        for c in range(3):
            v = s[..., c].astype(np.float32) * af / np.float32(255.0) + p[..., c].astype(np.float32) * (
                np.float32(1.0) - af / np.float32(255.0))
            mixed[..., c] = np.minimum(np.trunc(v).astype(np.int64), 255)
        mixed[..., 3] = a
        p[gate] = mixed[gate]
    return out.astype(np.uint8)


def decal_entry(images, modules, placements, frames):
    data = struct.pack("<HI", 7, 0x12345678)
    for image_id, name in images:
        raw = name.encode() + b"\0"
        raw += b"\0" * 3  # a name is terminated within its length
        data += struct.pack("<I", len(raw)) + raw + struct.pack("<I", image_id)
    data += struct.pack("<I", 0)
    data += struct.pack("<H", len(modules))
    for image_id, (x, y, w, h) in modules:
        data += struct.pack("<Bhhhh", image_id, x, y, w, h)
    data += struct.pack("<H", len(placements))
    for module_index, x, y, flags in placements:
        data += struct.pack("<BhhB", module_index & 0xFF, x, y,
                            (flags & 0x3F) | ((module_index >> 8) << 6))
    data += struct.pack("<H", len(frames))
    for count, first in frames:
        data += struct.pack("<BBH", count, 0, first)
    data += b"\0" * (4 * len(frames))
    return data


def write_car(size):
    folder = os.path.join(HERE, "car%d" % size)
    os.makedirs(folder, exist_ok=True)
    # A body with shading bands, opaque, and a mask with paintable areas of
    # each slot, opaque black keeps and soft edges.
    yy, xx = np.mgrid[0:size, 0:size]
    body = np.zeros((size, size, 4), np.uint8)
    body[..., 0] = (60 + (xx * 131 // size)) % 256
    body[..., 1] = (90 + (yy * 151 // size)) % 256
    body[..., 2] = (128 + ((xx + yy) * 71 // size)) % 256
    body[..., 3] = 255
    body[size // 2:size // 2 + 3, :, 3] = 180
    mask = np.zeros((size, size, 4), np.uint8)
    mask[..., 3] = 255
    band = (xx * 6 // size)
    mask[band == 0, 1] = 255                 # slot 1 (green), decal allowed
    mask[band == 1, 2] = 255                 # slot 2 (red), decal allowed
    mask[band == 2, 0] = 255                 # slot 3 (blue), no decal
    mask[band == 3, 1] = 120                 # slot 1, weaker, no decal
    mask[band == 4, 3] = 0                   # slot 4 (transparency)
    mask[(band == 5) & (yy % 2 == 0), 1] = 255
    # band 5 odd rows stay opaque black: the body image shows unchanged
    rim_size = 16
    rims_image = rng.integers(0, 256, (rim_size, rim_size, 4)).astype(np.uint8)
    rims_mask = np.zeros((rim_size, rim_size, 4), np.uint8)
    rims_mask[..., 3] = 255
    rims_mask[:, :8, 1] = 255
    rims_mask[:4, 8:, 1] = 60
    image_a = rng.integers(0, 256, (16, 32, 4)).astype(np.uint8)
    image_a[..., 3] = np.where(rng.random((16, 32)) < 0.2, 0, rng.integers(1, 256, (16, 32)))
    image_b = rng.integers(0, 256, (16, 16, 4)).astype(np.uint8)
    image_b[..., 3] = 255
    image_b[5:9, :, 3] = 0
    images = {3: image_a, 5: image_b}
    modules = [(3, (0, 0, 8, 8)), (3, (4, 2, 12, 6)), (5, (0, 0, 16, 16)), (5, (10, 10, 8, 8)),
               (3, (20, 4, 10, 9))]
    s = size // 64
    placements = [
        (0, 1, 1, 0),                   # piece 0: never drawn
        (1, 5 * s, 7 * s, 0),
        (2, -4 * s, -3 * s, 1),         # mirrored, clipped at the top left
        (4, 36 * s, 40 * s, 4),         # turned
        (2, 22 * s, 48 * s, 6),         # flipped and turned
        (1, 40 * s, 50 * s, 3),         # mirrored both ways
        (9, 10, 10, 0),                 # names no module: skipped
        (1, 60 * s, 60 * s, 0),         # clipped at the bottom right
        (3, 30 * s, 30 * s, 0),         # leaves its image: stops the frame
        (1, 20 * s, 20 * s, 0),         # after the stop: never drawn
    ]
    frames = [(1, 0)] * 7 + [(len(placements), 0), (2, 0)]
    entry = decal_entry([(3, "decal_a.tga"), (5, "decal_b.tga")], modules, placements, frames)
    with open(os.path.join(folder, "decals.bin"), "wb") as out:
        out.write(entry)
    save_tga(os.path.join(folder, "body.tga"), body)
    save_tga(os.path.join(folder, "body_mask.tga"), mask)
    save_tga(os.path.join(folder, "rims.tga"), rims_image)
    save_tga(os.path.join(folder, "rims_mask.tga"), rims_mask)
    save_tga(os.path.join(folder, "decal_a.tga"), image_a)
    save_tga(os.path.join(folder, "decal_b.tga"), image_b)
    # Slot 4 is never filled by the game: it stays black.
    slots = [(230, 40, 40), (20, 200, 60), (40, 60, 220), (0, 0, 0)]
    painted = overlay(body, mask, slots)
    frame = [placements[k] for k in range(len(placements))]
    expected = decal_body(body, painted, mask, images, modules, placements, frame, size)
    with open(os.path.join(folder, "expected.bin"), "wb") as out:
        out.write(expected.tobytes())
    with open(os.path.join(folder, "colours.txt"), "w") as out:
        out.write(" ".join("%02x%02x%02x" % c for c in slots[:3]) + "\n")
    if size == 64:
        picture = np.zeros((64, 96, 4), np.uint8)
        picture[..., 3] = 255
        picture[:, :64] = expected
        picture[:16, 64:80] = rims(rims_image, rims_mask, 128, 128, 128)
        rgba = picture[..., [2, 1, 0, 3]].copy()
        rgba[..., 3] = 255
        Image.fromarray(rgba, "RGBA").save(os.path.join(folder, "reference.png"))
        # The same body without a decal, rims left black.
        plain = painted[..., [2, 1, 0, 3]].copy()
        plain[..., 3] = 255
        picture = np.zeros((64, 96, 4), np.uint8)
        picture[..., 3] = 255
        picture[:, :64] = plain
        Image.fromarray(picture, "RGBA").save(os.path.join(folder, "painted.png"))


if __name__ == "__main__":
    write_hsl_table()
    write_formula_tables()
    write_car(64)
    write_car(256)
