#!/usr/bin/env python3
"""Crash scenes for the crash-animation tests, written with tools/bdaegen.

    crash_scene_fixtures.py OUTPUT_FOLDER

Writes the 16 crash scene files ("crash_anim_frontal_a_1.bdae" ...), each
the animated scene of tools/bdaegen with a third node "Crash_car" and the
clips "idle" 0-500 and "crash" 500-1000 ms.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "bdaegen"))

import bdaegen  # noqa: E402
from bdaegen import clip, node, visual_scene  # noqa: E402

NAMES = ["crash_anim_frontal_a_%d.bdae" % i for i in range(1, 5)] + \
        ["crash_anim_frontal_b_%d.bdae" % i for i in range(1, 5)] + \
        ["crash_anim_wall_angle_%d.bdae" % i for i in range(1, 5)] + \
        ["crash_anim_wall_front_%d.bdae" % i for i in range(1, 5)]


def crash_scene():
    db = bdaegen.animated()
    db.visual_scenes = [visual_scene("s", [node("node-a"), node("node-b"), node("Crash_car")])]
    db.clips = [clip("idle", 0, 500), clip("crash", 500, 1000)]
    return db.write()


def main(folder):
    os.makedirs(folder, exist_ok=True)
    data = crash_scene()
    for name in NAMES:
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
