#!/usr/bin/python3
"""Prints the rotation references of test_rotation_tracks.cpp, computed with
scipy's Rotation and Slerp (quaternions x, y, z, w)."""

from scipy.spatial.transform import Rotation as R, Slerp


def q(rot):
    return rot.as_quat()


def slerp(a, b, t):
    return Slerp([0.0, 1.0], R.from_quat([a, b]))([t])[0]


def show(name, values):
    print("    // %s\n    {%s}," % (name, ", ".join("%.9ff" % v for v in values)))


a = q(R.from_euler("xyz", [0.3, -0.5, 0.9]))
b = q(R.from_euler("xyz", [-1.1, 0.4, 2.0]))
near = q(R.from_euler("xyz", [0.32, -0.48, 0.95]))
c = q(R.from_euler("xyz", [2.5, 0.1, -0.7]))
print("inputs")
show("a", a)
show("b", b)
show("near", near)
show("c", c)
print("expected")
show("slerp(a, b, 0.3)", q(slerp(a, b, 0.3)))
show("slerp(a, -b, 0.3): the shorter arc, the same rotation", q(slerp(a, -b, 0.3)))
show("slerp(a, near, 0.4)", q(slerp(a, near, 0.4)))
# The running weighted mean of a, b, c with weights 0.2, 0.5, 0.3.
m = slerp(a, b, 0.5 / 0.7)
show("blend mean", q(slerp(q(m), c, 0.3 / 1.0)))
show("add a with weight -1: the inverse", q(R.from_quat(a).inv()))
half = slerp([0, 0, 0, 1], b, 0.5)
show("add (a, 1), (b, 0.5): half of b after a", q(half * R.from_quat(a)))
