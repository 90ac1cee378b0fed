#!/usr/bin/env python3
"""Scenes for the game scene manager's construction tests, written with
tools/bdaegen.

    scene_construct_fixtures.py OUTPUT_FOLDER

lamps.bdae   node "prop" with a child "lamp" (light "#sun"), and a node
             "lamp2" (light "#sun") beside it
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "bdaegen"))

import bdaegen  # noqa: E402
from bdaegen import instance, light, node, visual_scene  # noqa: E402

LIGHT = 4


def lamps():
    db = bdaegen.Database()
    db.lights = [light("sun")]
    lamp = node("lamp", instances=[(LIGHT, instance("#sun"))])
    db.visual_scenes = [visual_scene("s", [node("prop", children=[lamp]),
                                           node("lamp2", instances=[(LIGHT, instance("#sun"))])])]
    db.scene = [(6, instance("#s"))]
    return db.write()


def main(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "lamps.bdae"), "wb") as out:
        out.write(lamps())


if __name__ == "__main__":
    main(sys.argv[1])
