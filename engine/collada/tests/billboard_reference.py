#!/usr/bin/env python3
"""Expected world matrices of billboard nodes, computed with numpy and scipy.

Each input line: mode alignment normal(3) up(3) parent(16) eye(3) view(16)
relative(16), matrices column-major. Each output line: the 16 elements of
the billboard's world matrix, column-major.

Axial billboards turn about their up axis by the signed angle (atan2) between
the front and the viewer direction, both flattened onto the plane across up;
free billboards take the rotation that best carries their frame onto the
target frame (scipy's align_vectors)."""

import sys

import numpy as np
from scipy.spatial.transform import Rotation


def unit(v):
    n = np.linalg.norm(v)
    return v if n == 0 else v / n


def matrix(values):
    return np.array(values, dtype=float).reshape(4, 4).T


def expected(values):
    mode, alignment = int(values[0]), int(values[1])
    normal, up = np.array(values[2:5]), np.array(values[5:8])
    parent, eye = matrix(values[8:24]), np.array(values[24:27])
    view, relative = matrix(values[27:43]), matrix(values[43:59])
    linear = parent.copy()
    linear[:3, 3] = 0
    p = parent[:3, 3]
    a = unit(linear[:3, :3] @ normal)
    b = unit(linear[:3, :3] @ up)
    right, camera_up, backward = view[0, :3], view[1, :3], -view[2, :3]
    w = backward if alignment == 2 else unit(eye - p)
    turn = np.identity(4)
    if mode == 2:
        front = a - np.dot(a, b) * b
        toward = w - np.dot(w, b) * b
        angle = np.arctan2(np.dot(np.cross(front, toward), b), np.dot(front, toward))
        turn[:3, :3] = Rotation.from_rotvec(angle * b).as_matrix()
    else:
        if alignment == 2:
            x, y, z = right, camera_up, backward
        else:
            z = w
            x = unit(np.cross(camera_up, z))
            y = unit(np.cross(z, x))
        c = unit(np.cross(b, a))
        d = unit(np.cross(a, c))
        rotation, _ = Rotation.align_vectors([x, y, z], [c, d, a])
        turn[:3, :3] = rotation.as_matrix()
    place = np.identity(4)
    place[:3, 3] = p
    return place @ turn @ linear @ relative


for line in sys.stdin:
    if line.strip():
        result = expected([float(v) for v in line.split()])
        print(" ".join("%.9g" % v for v in result.T.reshape(16)))
