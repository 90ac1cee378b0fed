#!/usr/bin/python3
"""The skinning references of test_skinned_mesh.cpp, computed with numpy and
scipy from the case data of tools/bdaegen/skins.py and the joint transforms
the test read from its scene.

    skin_reference.py JOINTS OUTPUT [INFLUENCES]
    skin_reference.py --quaternions MATRICES OUTPUT

JOINTS holds one line per joint: 0 (no node), I (a skinning matrix that is
the identity) or 1 followed by the 16 elements of the joint's world matrix,
column after column. OUTPUT receives
"M i" + 16 floats (column after column) for each skinning matrix J.B.S,
"Q i" + 8 floats for its dual quaternion (real x y z w, then dual), and
"P v" / "N v" + 3 floats for each skinned vertex, for INFLUENCES weights
per vertex (4 by default).
"""

import os
import sys

import numpy as np
from scipy.spatial.transform import Rotation

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "bdaegen"))
import skins  # noqa: E402


def matrix(rows):
    return np.array(rows, dtype=np.float64)


def qmul(a, b):
    """The Hamilton product of quaternions stored x, y, z, w."""
    av, aw = a[:3], a[3]
    bv, bw = b[:3], b[3]
    return np.concatenate([aw * bv + bw * av + np.cross(av, bv), [aw * bw - av @ bv]])


def main(joints_path, out_path, count=4):
    joints = []
    with open(joints_path) as lines:
        for line in lines:
            words = line.split()
            if not words:
                continue
            # A joint no node was found for stays in its bind pose; "I"
            # stands for a skinning matrix that is the identity.
            joints.append(np.array([float(w) for w in words[1:17]]).reshape(4, 4).T if words[0] == "1"
                          else None if words[0] == "I" else np.identity(4))
    bind_shape = matrix(skins.CASE_BIND_SHAPE)
    binds = [matrix(b) for b in skins.CASE_INVERSE_BINDS] + [np.identity(4)] * 4
    skinning = [np.identity(4) if joints[i] is None else joints[i] @ binds[i] @ bind_shape
                for i in range(len(joints))]
    out = []
    for i, m in enumerate(skinning):
        out.append("M %d %s" % (i, " ".join("%.9g" % v for v in m.T.reshape(16))))
        # The stored real part turns by the inverse of the matrix's rotation;
        # its dual part is half the translation times the real part.
        rotation = m[:3, :3] / np.cbrt(np.linalg.det(m[:3, :3]))
        x, y, z, w = Rotation.from_matrix(rotation).inv().as_quat()
        t = m[:3, 3]
        real = np.array([x, y, z, w])
        dual = 0.5 * qmul(np.array([t[0], t[1], t[2], 0.0]), real)
        out.append("Q %d %s" % (i, " ".join("%.9g" % v for v in np.concatenate([real, dual]))))
    for v, (position, normal) in enumerate(zip(skins.CASE_VERTICES, skins.CASE_NORMALS)):
        indices, weights = skins.CASE_INFLUENCES[v]
        weights = (list(weights) + [0.0] * count)[:count]
        p = np.zeros(3)
        n = np.zeros(3)
        if count > 0 and weights[0] != 0.0:
            for k in range(count):
                if k > 0 and weights[k] == 0.0:
                    break
                joint = indices[k] if k < len(indices) else 0
                if joint >= len(skinning):
                    continue
                m = skinning[joint]
                p += weights[k] * (m @ np.array([*position, 1.0]))[:3]
                n += weights[k] * (m[:3, :3] @ np.array(normal))
        out.append("P %d %.9g %.9g %.9g" % (v, *p))
        out.append("N %d %.9g %.9g %.9g" % (v, *n))
    with open(out_path, "w") as f:
        f.write("\n".join(out) + "\n")


def quaternions(matrices_path, out_path):
    """One line of 16 elements (column after column) in, "Q i" + 8 floats out."""
    out = []
    with open(matrices_path) as lines:
        for i, line in enumerate(l for l in lines if l.strip()):
            m = np.array([float(w) for w in line.split()]).reshape(4, 4).T
            x, y, z, w = Rotation.from_matrix(m[:3, :3]).inv().as_quat()
            real = np.array([x, y, z, w])
            dual = 0.5 * qmul(np.array([*m[:3, 3], 0.0]), real)
            out.append("Q %d %s" % (i, " ".join("%.9g" % v for v in np.concatenate([real, dual]))))
    with open(out_path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "--quaternions":
        quaternions(sys.argv[2], sys.argv[3])
    else:
        main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 4)
