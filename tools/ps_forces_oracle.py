#!/usr/bin/env python3
"""Expected results of the particle forces for engine/ps/tests/test_forces.cpp,
worked out independently with numpy in double precision."""
import numpy as np


def frame(x, y, z, t):
    return [np.array(v, dtype=float) for v in (x, y, z, t)]


def pull(M, strength, decay, kind, p, dt):
    X, Y, Z, T = M
    if kind == 0:
        d = Z / np.linalg.norm(Z)
        fall = np.exp(-decay * abs(np.dot(p - T, d))) if decay > 0 else 1.0
    else:
        d = T - p
        l = np.linalg.norm(d)
        d = d / l if l else d
        fall = np.exp(-decay * l) if decay > 0 else 1.0
    return dt * 1000 * strength * fall * d


def friction(f, w, u, c):
    if f == 0:
        return 1.0
    if f == 1:
        return 0.0
    if 0.07 * u <= w:
        return 1 - f
    if w < 0.035 * u:
        return (1 - f) ** c
    s = w / u / 0.035 - 1
    return (1 - s) * (1 - f) ** c + s * (1 - f)


def deflect(M, bounce, fr, width, length, p, v, dt):
    X, Y, Z, T = M
    N = Z / np.linalg.norm(Z)
    U = -Y
    hl = np.linalg.norm(U) * length / 2
    hw = np.linalg.norm(X) * width / 2
    step = dt * v
    t = np.dot(T - p, N) / np.dot(step, N)
    r = p + t * step - T
    assert abs(np.dot(U, r) / hl) <= 1 and abs(np.dot(X, r) / hw) <= 1 and 0 < t <= 1
    vn = np.dot(v, N)
    vt = v - vn * N
    w = -vn * bounce
    k = friction(fr, w, np.linalg.norm(vt), (1 - t) * dt)
    return T + r + 0.3 * N, k * vt + w * N


def show(name, *vals):
    print(name, ", ".join("%.7g" % x for v in vals for x in np.atleast_1d(v)))


tilted = frame([1, 0, 0], [0, 0.8, -0.6], [0, 0.6, 0.8], [5, 6, 7])
show("planar gravity decay 0.25", pull(tilted, 0.002, 0.25, 0, np.array([1.0, 2, 3]), 0.05))
show("spherical gravity decay 0.3",
     pull(frame([1, 0, 0], [0, 1, 0], [0, 0, 1], [4, 6, 3]), 0.004, 0.3, 1, np.array([1.0, 2, 3]), 0.1))
show("spherical wind decay 0.1", np.array([1.0, 2, 3]) + 0.1 * pull(frame([1, 0, 0], [0, 1, 0], [0, 0, 1], [4, 6, 3]), 0.004, 0.1, 1, np.array([1.0, 2, 3]), 0.1))
show("planar wind", np.array([1.0, 2, 3]) + 0.05 * pull(tilted, 0.002, 0, 0, np.array([1.0, 2, 3]), 0.05))
# A deflector turned 90 degrees about X (normal along -Y... here along Y), scaled.
slanted = frame([2, 0, 0], [0, 0, -1], [0, 3, 0], [1, 1, 1])
for f, p, v in ((0.4, [1.5, 1.5, 1.2], [6.0, -30, 2]), (0.4, [1.5, 1.02, 1.2], [30.0, -1.5, 0]),
                (0.4, [1.5, 1.02, 1.2], [30.0, -3, 0]), (0.4, [1.2, 1.02, 1.2], [30.0, -0.6, 0]),
                (1.0, [1.5, 1.5, 1.2], [6.0, -30, 2])):
    show("deflector friction %g p %s v %s" % (f, p, v),
         *deflect(slanted, 0.8, f, 3, 4, np.array(p), np.array(v), 0.05))
for args in ((0, 1, 1, 0.1), (1, 1, 1, 0.1), (0.3, 10, 100, 0.2), (0.3, 1, 100, 0.2), (0.3, 5, 100, 0.2)):
    show("friction %s" % (args,), friction(*args))
