#!/usr/bin/env python3
"""A database with one force of each kind and a billboard emitter that names
two of them, for the force-node tests of engine/ps.

Usage: forces.py FOLDER   (writes FOLDER/forces.bdae)

Forces: "gravity" (strength 0.002, decay 0, planar), "wind" (strength 1,
decay 2, type 1, turbulence 3, frequency 4, scale 5: the record keeps the
type third) and "deflector" (bounce 1, variation 0, chaos 0, friction 0,
inherit velocity 0, width 4, length 4). Nodes: "pull" holds the gravity,
"blow" the wind, "wall" the deflector at (0, -2, 0) turned so that its normal
(its Z axis) points along +y. The emitter "spray" (cap 40, 10 a second, life
3, speed 2 along +x) on node "nozzle" names "#pull", "#wall", "#nobody" and
"#blow"."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bdaegen as b  # noqa: E402


def force(id_, kind, words):
    return [b.Str(id_), 0, kind, b.Ref([words])]


def forces():
    db = b.Database()
    db.materials = [b.material("mat-spray", 0)]
    db.forces = [force("gravity", 0, [0.002, 0.0, 0]),
                 force("wind", 1, [1.0, 2.0, 1, 3.0, 4.0, 5.0]),
                 force("deflector", 2, [1.0, 0.0, 0.0, 0.0, 0.0, 4.0, 4.0])]
    db.emitters = [b.billboard_emitter("spray", 40, 10.0, 3.0, 0.2, 2.0, (1.0, 0.0, 0.0))]
    head = lambda url: [b.Str(None), b.Str(url)]  # noqa: E731
    # A turn of -90 degrees about X takes +Z to +Y.
    s = math.sin(-math.pi / 4)
    nodes = [
        b.node("pull", instances=[(12, head("#gravity"))]),
        b.node("blow", instances=[(12, head("#wind"))], position=(50.0, 0.0, 0.0)),
        b.node("wall", instances=[(12, head("#deflector"))], position=(0.0, -2.0, 0.0),
               rotation=(s, 0.0, 0.0, math.cos(-math.pi / 4))),
        b.node("nozzle", instances=[(9, b.instance("#spray", materials=[b.binding(0)],
                                                   forces=["#pull", "#wall", "#nobody", "#blow"]))]),
    ]
    db.visual_scenes = [b.visual_scene("main", nodes)]
    db.scene = [(6, b.instance("#main"))]
    return db


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    with open(os.path.join(sys.argv[1], "forces.bdae"), "wb") as out:
        out.write(forces().write())
