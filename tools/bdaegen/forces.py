#!/usr/bin/env python3
"""A database with one force of each kind and a billboard emitter that names
them, for the force tests of engine/ps.

Usage: forces.py FOLDER   (writes FOLDER/forces.bdae and FOLDER/newer_forces.bdae)

Forces: "gravity" (strength 0.002, decay 0, planar: 2 units/s/s along its
node's Z axis), "wind" (strength 0.0005, decay 0, type 1, turbulence 0.5,
frequency 2, scale 5: the record keeps the type third) and "deflector"
(bounce 1, variation 0, chaos 0, friction 0, inherit velocity 0, width 6,
length 4). Nodes: "pull" holds the gravity, turned so its Z axis points
along -y; "blow" the wind at (0, 40, 0); "wall" the deflector at (1, -1, 0),
turned so its Z axis points along +y. The emitter "spray" (cap 40, 10 a
second, life 3, size 0.2, speed 1 along +x, born at its node) on node
"nozzle" at the origin names "#pull", "#wall", "#nobody" and "#blow".

newer_forces.bdae holds the same forces and nodes with emitters of the newer
kind instead: "mist" on "nozzle" (cap 40, 10 a second, life 3, billboards of
0.3 x 0.15, speed 1 along +x with a speed scale of 1, a 2 x 2 atlas taken in
turn, start angle type 1, naming the same forces), and "card" on node "aside"
at (-1.25, 1, 0), naming none (one billboard of 1 x 0.5 standing still,
atlas 2 x 2: the top left quarter of the texture)."""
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
                 force("wind", 1, [0.0005, 0.0, 1, 0.5, 2.0, 5.0]),
                 force("deflector", 2, [1.0, 0.0, 0.0, 0.0, 0.0, 6.0, 4.0])]
    db.emitters = [b.billboard_emitter("spray", 40, 10.0, 3.0, 0.2, 1.0, (1.0, 0.0, 0.0))]
    place_forces(db, [(9, b.instance("#spray", materials=[b.binding(0)],
                                     forces=["#pull", "#wall", "#nobody", "#blow"]))])
    return db


def newer():
    db = b.Database()
    db.materials = [b.material("mat-mist", 0)]
    db.forces = forces().forces
    db.tnps_emitters = [b.tnps_billboard_emitter("mist", 40, 10.0, 3.0, (0.3, 0.15, 0.3), speed=1.0,
                                                 direction=(1.0, 0.0, 0.0), atlas=(2, 0, 0)),
                        b.tnps_billboard_emitter("card", 1, 10.0, 100.0, (1.0, 0.5, 1.0), atlas=(2, 0, 0))]
    place_forces(db, [(10, b.instance("#mist", materials=[b.binding(0)],
                                      forces=["#pull", "#wall", "#nobody", "#blow"]))],
                 [b.node("aside", instances=[(10, b.instance("#card", materials=[b.binding(0)]))],
                         position=(-1.25, 1.0, 0.0))])
    return db


def place_forces(db, nozzle, others=()):
    """The force nodes, the nozzle with the given instances, other nodes."""
    head = lambda url: [b.Str(None), b.Str(url)]  # noqa: E731
    # Quarter turns about X: (-half, 0, 0, half) takes +Z to -Y, (half, 0, 0,
    # half) takes it to +Y.
    half = math.sqrt(0.5)
    nodes = [
        b.node("pull", instances=[(12, head("#gravity"))], rotation=(-half, 0.0, 0.0, half)),
        b.node("blow", instances=[(12, head("#wind"))], position=(0.0, 40.0, 0.0)),
        b.node("wall", instances=[(12, head("#deflector"))], position=(1.0, -1.0, 0.0),
               rotation=(half, 0.0, 0.0, half)),
        b.node("nozzle", instances=nozzle),
    ] + list(others)
    db.visual_scenes = [b.visual_scene("main", nodes)]
    db.scene = [(6, b.instance("#main"))]


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    with open(os.path.join(sys.argv[1], "forces.bdae"), "wb") as out:
        out.write(forces().write())
    with open(os.path.join(sys.argv[1], "newer_forces.bdae"), "wb") as out:
        out.write(newer().write())
