#!/usr/bin/python3
"""Prints the matrices and quaternions of test_dummy_transformation.cpp:
scipy's Rotation.from_matrix on the 3x3 part R[r][c] = m[4r + c], the
quaternion as x, y, z, w."""

import numpy as np
from scipy.spatial.transform import Rotation as R

cases = [
    ("euler xyz (0.3, -0.5, 0.9)", R.from_euler("xyz", [0.3, -0.5, 0.9]), 1.0),
    ("half turn about x", R.from_euler("x", 180, degrees=True), 1.0),
    ("near half turn about z, scaled 3", R.from_euler("zx", [179, 5], degrees=True), 3.0),
    ("170 degrees about (1, 2, -1)", R.from_rotvec(np.radians(170) * np.array([1, 2, -1]) / np.sqrt(6)), 0.5),
    ("euler zyx (2.5, 0.1, -0.7)", R.from_euler("zyx", [2.5, 0.1, -0.7]), 1.0),
]
for name, rot, scale in cases:
    m = rot.as_matrix() * scale
    elements = [m[r][c] for r in range(3) for c in range(3)]
    print("    // %s" % name)
    print("    {{%s}, %.9g, {%s}}," % (", ".join("%.9g" % v for v in elements), scale,
                                     ", ".join("%.9g" % v for v in rot.as_quat())))
