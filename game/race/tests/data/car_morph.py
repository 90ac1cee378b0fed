"""Writes "car_morph.bdae": a car body whose damage morphs are found by name.

Usage: car_morph.py OUTPUT

Nodes "HiRes" and "FullRes" carry the morphing meshes "HiRes-mesh-morpher"
(targets named "HiRes_B-mesh" then "HiRes_F-mesh": the back at position 1,
the front at 2) and "FullRes-mesh-morpher" (only "FullRes_F-mesh", at 1; no
back target), both relative over one quad with every weight 0.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "tools", "bdaegen"))

from bdaegen import Database, Ref, Str, Vec, floats, geometry, instance, node, visual_scene  # noqa: E402
from skins import BASE, BASE_NORMALS, QUAD, TARGET, TARGET_NORMALS, position_normal_mesh  # noqa: E402


def named_morph(id_, names, targets):
    """A relative morph over "#base" with its targets named as given."""
    morph = [Str("#base"), 1, Vec([[Str(n)] for n in names]), Vec([[t] for t in targets]), 0,
             Ref(floats(*([0.0] * len(targets))))]
    return [1, Str(id_), Ref([morph])]


def car_morph():
    db = Database()
    db.geometries = [geometry("base", position_normal_mesh(BASE, BASE_NORMALS, QUAD)),
                     geometry("dent", position_normal_mesh(TARGET, TARGET_NORMALS, QUAD))]
    db.controllers = [named_morph("HiRes-mesh-morpher", ["HiRes_B-mesh", "HiRes_F-mesh"], [1, 1]),
                      named_morph("FullRes-mesh-morpher", ["FullRes_F-mesh"], [1])]
    db.visual_scenes = [visual_scene("s", [node("HiRes", instances=[(2, instance("#HiRes-mesh-morpher"))]),
                                           node("FullRes", instances=[(2, instance("#FullRes-mesh-morpher"))])])]
    db.scene = [(6, instance("#s"))]
    return db


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(car_morph().write())
