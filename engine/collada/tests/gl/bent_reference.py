#!/usr/bin/python3
"""The picture the dual-quaternion shader must give for bent.bdae, made here
with numpy and scipy from the strip of tools/bdaegen/skins.py and the two
joint matrices the test read from its scene: each joint's skinning matrix
J.B.S as a dual quaternion in the stored form (real part turning by the
inverse rotation, dual part half the translation times it), the quaternions
of a vertex blended by its weights (the second turned to the first one's
side), normalised and applied to the vertex; the triangles filled white where they cover a pixel centre,
under the orthographic camera of the scene (half width 2, half height 1.5,
looking down -z), on black. 128 x 96 pixels.

    bent_reference.py JOINTS OUTPUT.rgba

JOINTS: one line per joint, the 16 elements of its world matrix column
after column.
"""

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


def qmul(a, b):
    av, aw = a[:3], a[3]
    bv, bw = b[:3], b[3]
    return np.concatenate([aw * bv + bw * av + np.cross(av, bv), [aw * bw - av @ bv]])


def conjugate(q):
    return np.array([-q[0], -q[1], -q[2], q[3]])


def dual_quaternion(m):
    """The stored form: the real part turns by the inverse of the matrix's
    rotation, the dual part is half the translation times the real part."""
    real = Rotation.from_matrix(m[:3, :3]).inv().as_quat()
    dual = 0.5 * qmul(np.array([*m[:3, 3], 0.0]), real)
    return real, dual


def main(joints_path, out_path):
    with open(joints_path) as lines:
        joints = [np.array([float(w) for w in line.split()]).reshape(4, 4).T for line in lines if line.strip()]
    binds = [np.identity(4), np.array(skins.translate(0.0, -1.0, 0.0))]
    quaternions = [dual_quaternion(j @ b) for j, b in zip(joints, binds)]
    vertices, index_list = skins.strip()
    placed = []
    for (x, y, z), (indices, weights) in zip(vertices, skins.strip_influences()):
        first = quaternions[indices[0]][0]
        real = np.zeros(4)
        dual = np.zeros(4)
        for joint, weight in zip(indices, weights):
            r, d = quaternions[joint]
            side = -1.0 if r @ first < 0 else 1.0
            real += weight * side * r
            dual += weight * side * d
        length = np.linalg.norm(real)
        real, dual = real / length, dual / length
        turned = Rotation.from_quat(real).inv().apply([x, y, z])
        moved = turned + 2.0 * qmul(dual, conjugate(real))[:3]
        placed.append(moved[:2])
    pixels = bytearray(struct.pack("4B", 0, 0, 0, 255) * (WIDTH * HEIGHT))
    centres = [(((c + 0.5) / WIDTH * 2 - 1) * HALF_WIDTH, (1 - (r + 0.5) / HEIGHT * 2) * HALF_HEIGHT)
               for r in range(HEIGHT) for c in range(WIDTH)]
    for t in range(0, len(index_list), 3):
        a, b, c = (placed[i] for i in index_list[t:t + 3])
        for k, (px, py) in enumerate(centres):
            e = [(q[0] - p[0]) * (py - p[1]) - (q[1] - p[1]) * (px - p[0]) for p, q in ((a, b), (b, c), (c, a))]
            if all(v >= 0 for v in e) or all(v <= 0 for v in e):
                pixels[4 * k:4 * k + 4] = b"\xff\xff\xff\xff"
    with open(out_path, "wb") as out:
        out.write(bytes(pixels))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
