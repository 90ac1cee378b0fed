#!/usr/bin/env python3
"""The picture the billboard scene must give, rasterised from its description
alone: an orthographic camera at (0, 0, 5) looking down -z with y up, half
width 2 and half height 1.5 (128 x 96 pixels), clear colour (20, 30, 60).

- The wall, the unit quad scaled by (1, 0.5) at the origin: x -1..1,
  y -0.5..0.5, showing the 2 x 2 texture (top row red, blue; bottom row
  green, white), sampled nearest.
- The sign, a billboard aligned with the view plane under a parent turned a
  quarter about y: it faces the camera squarely, so its quad (scaled by 0.4
  about (-1.4, 1)) covers x -1.8..-1.0, y 0.6..1.4 with the same texture
  the right way round.
- The corona at the origin, 5 units from the camera, spinning 2.5 half
  turns per 50 units: a quarter-pi turn of a square of half size
  2 x 0.25, i.e. the diamond |x| + |y| < 0.5 * sqrt(2), drawn in yellow over
  the wall that lies in front of it.
- The modular character of tools/bdaegen/skins.py on the right, its parts
  (the torso and the head named on the command line, or none) skinned here
  with numpy: each vertex moved by the weighted sum of its joints' J.B
  (world matrix of the joint times its inverse bind), the joints' world
  matrices built from the nodes' positions and stored quaternions (which
  the scene graph applies as the inverse turn); each triangle filled where
  it covers a pixel centre, showing the texel of its interpolated texture
  coordinates (an affine interpolation is exact under this camera).

    billboard_scene_reference.py OUTPUT.rgba [HEAD]

HEAD: "head-square" (the default module), "head-point" or "none".
"""

import math
import os
import struct
import sys

import numpy as np
from scipy.spatial.transform import Rotation

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tools",
                                "bdaegen"))
import skins  # noqa: E402

WIDTH, HEIGHT = 128, 96
HALF_WIDTH, HALF_HEIGHT = 2.0, 1.5
CLEAR = (20, 30, 60, 255)
YELLOW = (255, 255, 0, 255)
TEXELS = (((255, 0, 0, 255), (0, 0, 255, 255)), ((0, 255, 0, 255), (255, 255, 255, 255)))


def texel(local_x, local_y):
    """The texel at a point of the quad's own square -1..1 (y up)."""
    return TEXELS[0 if local_y > 0 else 1][0 if local_x < 0 else 1]


def placed(position, quaternion=(0.0, 0.0, 0.0, 1.0)):
    m = np.identity(4)
    m[:3, :3] = Rotation.from_quat(quaternion).inv().as_matrix()
    m[:3, 3] = position
    return m


def character_triangles(head):
    """The skinned triangles of the torso and the head: per triangle three
    (x, y) corners and their three (u, v)."""
    hip = placed(skins.CHARACTER_HIP)
    neck = hip @ placed(skins.CHARACTER_NECK, skins.CHARACTER_NECK_QUATERNION)
    skinning = [joint @ np.array(bind) for joint, bind in zip((hip, neck), skins.CHARACTER_INVERSE_BINDS)]
    triangles = []
    for part in ["torso"] + ([] if head == "none" else [head]):
        vertices, uvs, index_list, influences = skins.CHARACTER_PARTS[part]
        moved = []
        for vertex, (joints, weights) in zip(vertices, influences):
            blended = sum(w * skinning[j] for j, w in zip(joints, weights))
            moved.append((blended @ np.array([*vertex, 1.0]))[:2])
        for t in range(0, len(index_list), 3):
            corners = index_list[t:t + 3]
            triangles.append(([moved[i] for i in corners], [uvs[i] for i in corners]))
    return triangles


def on_character(triangles, x, y):
    for (a, b, c), uvs in triangles:
        area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
        wa = ((b[0] - x) * (c[1] - y) - (b[1] - y) * (c[0] - x)) / area
        wb = ((c[0] - x) * (a[1] - y) - (c[1] - y) * (a[0] - x)) / area
        wc = 1.0 - wa - wb
        if min(wa, wb, wc) >= 0.0:
            u = wa * uvs[0][0] + wb * uvs[1][0] + wc * uvs[2][0]
            v = wa * uvs[0][1] + wb * uvs[1][1] + wc * uvs[2][1]
            return TEXELS[0 if v < 0.5 else 1][0 if u < 0.5 else 1]
    return None


def pixel(column, row, triangles):
    x = ((column + 0.5) / WIDTH * 2.0 - 1.0) * HALF_WIDTH
    y = (1.0 - (row + 0.5) / HEIGHT * 2.0) * HALF_HEIGHT
    shown = on_character(triangles, x, y)
    if shown:
        return shown
    if abs(x) + abs(y) < 0.5 * math.sqrt(2.0):
        return YELLOW
    if -1.0 < x < 1.0 and -0.5 < y < 0.5:
        return texel(x, y / 0.5)
    if -1.8 < x < -1.0 and 0.6 < y < 1.4:
        return texel((x + 1.4) / 0.4, (y - 1.0) / 0.4)
    return CLEAR


def main(path, head="head-square"):
    triangles = character_triangles(head)
    with open(path, "wb") as out:
        for row in range(HEIGHT):
            for column in range(WIDTH):
                out.write(struct.pack("4B", *pixel(column, row, triangles)))


if __name__ == "__main__":
    main(*sys.argv[1:3])
