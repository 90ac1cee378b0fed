#!/usr/bin/env python3
"""Scenes for the level-object tests, written with tools/bdaegen.

    level_object_fixtures.py OUTPUT_FOLDER

bonus.bdae     two animated nodes (keys 0 to 1000 ms) with the clips
               "start" 0-200, "idle" 200-600, "pickup" 600-800, "after" 800-1000
still.bdae     one node "prop", nothing to play
outro.bdae     nodes "outro_car" at (10, 0, 0) turned a quarter about y and
               "UpNode" at (10, 0, 5); clip "outrocar_anim" 0-1000
outronowin.bdae, relative_cam.bdae, carstart.bdae, countdownintro.bdae,
anim_1to6.bdae  copies of bonus.bdae
CustomSphereMap.bdae, CustomEffects.bdae, SphereMap.bdae, SphereMapVC.bdae,
SphereMapLightMap.bdae, SphereMapVCLightMap.bdae, Minimap.bdae, RoadLM.bdae
                the game's added effects, each file holding a decoy effect
                "other" first and then the named ones
materials.bdae  effects "fx0" and "fx2" (no passes), materials "m0" on "#fx0"
               and "m2" on "#fx2", nodes "a" (quad in m0) and "b" (quad in m2)
glmaterial.bdae node "a" holding a quad in material "m" on the effect
               "Unlit Non Textured" of DefaultEffects.bdae (written by
               tools/bdaegen/defaulteffects.py beside it for a GL driver)
collision.bdae  "Collision_Floor" a flat floor at y = 20 from (-3000, -3000) to
                (40000, 3000), and a small wall far away
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "bdaegen"))

import bdaegen  # noqa: E402
import tracklines  # noqa: E402
from bdaegen import clip, instance, node, visual_scene  # noqa: E402


def bonus():
    db = bdaegen.animated()
    db.clips = [clip("start", 0, 200), clip("idle", 200, 600), clip("pickup", 600, 800), clip("after", 800, 1000)]
    return db.write()


def still():
    db = bdaegen.Database()
    db.visual_scenes = [visual_scene("s", [node("prop")])]
    db.scene = [(6, instance("#s"))]
    return db.write()


def outro():
    db = bdaegen.animated()
    half = math.radians(90) / 2
    car = node("outro_car", position=(10.0, 0.0, 0.0), rotation=(0.0, math.sin(half), 0.0, math.cos(half)))
    up = node("UpNode", position=(10.0, 0.0, 5.0))
    db.visual_scenes = [visual_scene("s", [node("node-a"), node("node-b"), car, up])]
    db.clips = [clip("outrocar_anim", 0, 1000)]
    return db.write()


ADDED_EFFECTS = {
    "CustomSphereMap.bdae": ["ProfileCOMMON_Body_Refl", "ProfileCOMMON_Window_Refl", "ProfileCOMMON_Body_Refl_Menu",
                             "ProfileCOMMON_Window_Refl_Menu"],
    "CustomEffects.bdae": ["Road Specular Map", "Road Specular Light"],
    "SphereMap.bdae": ["SphereMap-fx"],
    "SphereMapVC.bdae": ["SphereMapVC-fx"],
    "SphereMapLightMap.bdae": ["SphereMapLightMap-fx"],
    "SphereMapVCLightMap.bdae": ["SphereMapVCLightMap-fx"],
    "Minimap.bdae": ["Minimap-fx"],
    "RoadLM.bdae": ["RoadLM-fx"],
}


def materials():
    db = bdaegen.Database()
    db.effects = [bdaegen.effect("fx0"), bdaegen.effect("fx2")]
    db.materials = [bdaegen.material("m0", 0, None, "#fx0"), bdaegen.material("m2", 1, None, "#fx2")]
    db.geometries = [bdaegen.geometry("quad", bdaegen.quad_mesh())]
    db.visual_scenes = [visual_scene("s", [
        node("a", instances=[(3, instance("#quad", materials=[bdaegen.binding(0)]))]),
        node("b", instances=[(3, instance("#quad", materials=[bdaegen.binding(1)]))]),
    ])]
    db.scene = [(6, instance("#s"))]
    return db.write()


def gl_material():
    db = bdaegen.Database()
    db.materials = [bdaegen.material("m", -1, "DefaultEffects.bdae", "#Unlit Non Textured")]
    db.geometries = [bdaegen.geometry("quad", bdaegen.quad_mesh())]
    db.visual_scenes = [visual_scene("s", [
        node("a", instances=[(3, instance("#quad", materials=[bdaegen.binding(0)]))])])]
    db.scene = [(6, instance("#s"))]
    return db.write()


def effects_file(names):
    db = bdaegen.Database()
    db.effects = [bdaegen.effect(name) for name in ["other"] + names]
    return db.write()


def main(folder):
    os.makedirs(folder, exist_ok=True)
    files = {"bonus.bdae": bonus(), "still.bdae": still(), "outro.bdae": outro(), "materials.bdae": materials(),
             "glmaterial.bdae": gl_material(),
             "collision.bdae": tracklines.collision(tracklines.rect(-3000, -3000, 40000, 3000, 20.0),
                                                     tracklines.NO_WALL)}
    for name, effects in ADDED_EFFECTS.items():
        files[name] = effects_file(effects)
    for name in ("outronowin.bdae", "relative_cam.bdae", "carstart.bdae", "countdownintro.bdae", "anim_1to6.bdae"):
        files[name] = files["bonus.bdae"]
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
