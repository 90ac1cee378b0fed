#!/usr/bin/env python3
"""Writes a track's archive set with python's struct and zipfile and the
project's .bdae writer (tools/bdaegen): beside the track pack "<Base>.track"
(tools/packs/packwriter.py), the asset databases the track scene loads:

    <Base>.bdae           zip archive: the scene database, then the texture
                          list "dependancies.txt" (lines ended by CR LF or LF)
    <Base>Col.bdae        "Collision_Floor" (the road's floor) and
                          "Collision_Wall" (a wall along the road's left side)
    <Base>NitroLine.bdae  one quad node "nitro"
    <Base>Extra.bdae      "sky_skybox": a box of half size SKY_HALF with the
                          sky texture, seen from inside
the TGA images of the list (uncompressed, 32 bits, bottom-up rows), the
loose images of the race ("Car_Skidmark.tga", "Car_SkidmarkTurbo.tga",
"Car_Nitro_Streak.tga", "lens_flare.tga", "rank_1.tga" ... "rank_6.tga") and
the shaders the materials name ("shaders/track.vsh", "shaders/track.fsh",
"shaders/sky.fsh").

Scene database (up axis y), the root's children in order:
    "main_road"       the road: x -ROAD_HALF..ROAD_HALF, y 0, z ROAD_Z0..ROAD_Z1,
                      texture "road.tga" (grey), fogged
    "grass"           the ground: x -GROUND_HALF..GROUND_HALF, y -2,
                      z ROAD_Z0..ROAD_Z1, texture "grass.tga" (green), fogged
    "hill_low"        a quad standing at z 60000, texture "grass.tga"
    "track_sun"       no geometry, at SUN_POSITION
    "old_skybox"      a quad (discarded by the load)
    "marker_node"     a quad (discarded by the load)
    "CENTER_ROUTE"    a line strip along the road's middle (the guide line)
    extra segments: with --segments N the road is cut into N stretches
                      "main_road_k" and the ground into N "grass_k" (for the
                      sample-sized benchmark track)
The fogged material mixes the texel with the global "FogColor0" linearly
over the view depth from "FogStartEnd0".x to .y.

With a circuit radius R (--circuit R) the track is a round course instead:
    "CENTER_ROUTE"    CIRCUIT_POINTS points on the circle of radius R about
                      the origin, counter-clockwise seen from above, from
                      (R, 0, 0) (the lap line) onwards
    "startK_customspline" (K 0..5) the grid: two points 400 apart heading +z,
                      row K // 2 at z = -600 (row + 1), x = R -/+ 200 for
                      even/odd K
    "Collision_Floor" a square floor of half size R + 4000 at y 0
    "Collision_Wall"  moved out to x = -(R + 3000)

Usage: trackarchive.py FOLDER [--base Alps] [--segments N] [--grid N] [--circuit R]
    --grid N adds N x N scenery quads over the ground ("block_i_j").
"""

import argparse
import io
import math
import os
import struct
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bdaegen"))
sys.path.insert(0, HERE)
import bdaegen as b  # noqa: E402
import effects as fx  # noqa: E402

ROAD_HALF = 1000.0
GROUND_HALF = 100000.0
ROAD_Z0 = -2000.0
ROAD_Z1 = 100000.0
SKY_HALF = 50000.0
SUN_POSITION = (1000.0, 2000.0, 3000.0)
CIRCUIT_POINTS = 32

TEXTURE_LIST = "road.tga\r\ngrass.tga\n# not a texture\nsky.tga\r\n../outside.tga\nmissing.tga"

COLOURS = {"road.tga": (128, 128, 128), "grass.tga": (40, 160, 40), "sky.tga": (40, 90, 230)}

TRACK_VSH = ("attribute highp vec4 Vertex;\n"
             "attribute mediump vec2 TexCoord0;\n"
             "uniform highp mat4 WorldViewProjectionMatrix;\n"
             "uniform highp vec2 FogStartEnd0;\n"
             "varying mediump vec2 v_uv;\n"
             "varying mediump float v_fog;\n"
             "void main(void)\n"
             "{\n"
             "    v_uv = TexCoord0;\n"
             "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
             "    v_fog = clamp((gl_Position.w - FogStartEnd0.x) / (FogStartEnd0.y - FogStartEnd0.x), 0.0, 1.0);\n"
             "}\n")
TRACK_FSH = ("uniform sampler2D Texture0;\n"
             "uniform mediump vec4 FogColor0;\n"
             "varying mediump vec2 v_uv;\n"
             "varying mediump float v_fog;\n"
             "void main(void) { gl_FragColor = vec4(mix(texture2D(Texture0, v_uv).rgb, FogColor0.rgb, v_fog), 1.0); }\n")
SKY_VSH = ("attribute highp vec4 Vertex;\n"
           "attribute mediump vec2 TexCoord0;\n"
           "uniform highp mat4 WorldViewProjectionMatrix;\n"
           "varying mediump vec2 v_uv;\n"
           "void main(void) { v_uv = TexCoord0; gl_Position = WorldViewProjectionMatrix * Vertex; }\n")
SKY_FSH = ("uniform sampler2D Texture0;\n"
           "varying mediump vec2 v_uv;\n"
           "void main(void) { gl_FragColor = vec4(texture2D(Texture0, v_uv).rgb, 1.0); }\n")


def tga(width, height, rgba):
    """An uncompressed 32-bit TGA of one colour."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8)
    r, g, bl, a = rgba
    return header + bytes([bl, g, r, a]) * (width * height)


def quad(corners, uv=(1.0, 1.0)):
    """Two triangles over four corners (counter-clockwise seen from the side
    that shows), position float3 and TexCoord0 float2, stride 20."""
    us = [(0.0, 0.0), (uv[0], 0.0), (uv[0], uv[1]), (0.0, uv[1])]
    data = b"".join(struct.pack("<5f", *c, *t) for c, t in zip(corners, us))
    xs, ys, zs = zip(*corners)
    return b.interleaved_mesh(4, 20, [(0, b.FLOAT, 3, None), (12, b.FLOAT, 2, None)], data,
                              [b.mesh_buffer([0, 1, 2, 0, 2, 3], tex=[1])],
                              box=(min(xs), min(ys), min(zs), max(xs), max(ys), max(zs)))


def box_inside(half):
    """The six faces of a cube of that half size, position and TexCoord0."""
    h = half
    faces = [[(-h, -h, h), (h, -h, h), (h, h, h), (-h, h, h)], [(h, -h, -h), (-h, -h, -h), (-h, h, -h), (h, h, -h)],
             [(-h, -h, -h), (-h, -h, h), (-h, h, h), (-h, h, -h)], [(h, -h, h), (h, -h, -h), (h, h, -h), (h, h, h)],
             [(-h, h, h), (h, h, h), (h, h, -h), (-h, h, -h)], [(-h, -h, -h), (h, -h, -h), (h, -h, h), (-h, -h, h)]]
    data = b""
    index = []
    for f, face in enumerate(faces):
        for c, t in zip(face, [(0, 0), (1, 0), (1, 1), (0, 1)]):
            data += struct.pack("<5f", *c, *t)
        k = 4 * f
        index += [k, k + 1, k + 2, k, k + 2, k + 3]
    return b.interleaved_mesh(24, 20, [(0, b.FLOAT, 3, None), (12, b.FLOAT, 2, None)], data,
                              [b.mesh_buffer(index, tex=[1])], box=(-h, -h, -h, h, h, h))


def line_strip(points):
    data = b"".join(struct.pack("<3f", *p) for p in points)
    xs, ys, zs = zip(*points)
    return b.interleaved_mesh(len(points), 12, [(0, b.FLOAT, 3, None)], data,
                              [b.mesh_buffer(list(range(len(points))), kind=b.LINE_STRIP)],
                              box=(min(xs), min(ys), min(zs), max(xs), max(ys), max(zs)))


def materials_for(db, images):
    """One image, effect and material per texture; returns material index by
    image file."""
    out = {}
    for i, (file_, fogged) in enumerate(images):
        db.images.append(b.image("img-" + file_, file_))
        eff = fx.effect("fx-" + file_, gles2=[fx.technique("main", [fx.pass_gles2(
            "shaders/track.vsh" if fogged else "shaders/sky.vsh",
            "shaders/track.fsh" if fogged else "shaders/sky.fsh",
            [fx.binding("Texture0", 0)] + ([fx.binding("FogColor0", "FogColor0", fx.GLOBAL),
                                            fx.binding("FogStartEnd0", "FogStartEnd0", fx.GLOBAL)]
                                           if fogged else []))])],
            gles2_params=[fx.sampler_param("Texture0", [i])])
        db.effects.append(eff)
        db.materials.append(b.material("mat-" + file_, i, effect_url="#fx-" + file_))
        out[file_] = i
    return out


def mesh_node(db, name, mesh, material, position=(0.0, 0.0, 0.0)):
    db.geometries.append(b.geometry("geo-" + name, mesh))
    return b.node(name, position=position,
                  instances=[(3, b.instance("#geo-" + name, materials=[b.binding(material)]))])


def circuit_route(radius):
    return [(radius * math.cos(2 * math.pi * i / CIRCUIT_POINTS), 0.0,
             radius * math.sin(2 * math.pi * i / CIRCUIT_POINTS)) for i in range(CIRCUIT_POINTS)]


def circuit_start_line(radius, slot):
    row = slot // 2
    x = radius + (-200.0 if slot % 2 == 0 else 200.0)
    z = -600.0 * (row + 1)
    return [(x, 0.0, z), (x, 0.0, z + 400.0)]


def scene_database(segments=1, grid=0, circuit=None):
    db = b.Database()
    mats = materials_for(db, [("road.tga", True), ("grass.tga", True)])
    nodes = []
    step = (ROAD_Z1 - ROAD_Z0) / segments
    for k in range(segments):
        z0, z1 = ROAD_Z0 + k * step, ROAD_Z0 + (k + 1) * step
        suffix = "" if segments == 1 else "_%d" % k
        nodes.append(mesh_node(db, "main_road" + suffix, quad(
            [(-ROAD_HALF, 0.0, z1), (ROAD_HALF, 0.0, z1), (ROAD_HALF, 0.0, z0), (-ROAD_HALF, 0.0, z0)],
            uv=(1.0, step / 2000.0)), mats["road.tga"]))
        nodes.append(mesh_node(db, "grass" + suffix, quad(
            [(-GROUND_HALF, -2.0, z1), (GROUND_HALF, -2.0, z1), (GROUND_HALF, -2.0, z0),
             (-GROUND_HALF, -2.0, z0)]), mats["grass.tga"]))
    for i in range(grid):
        for j in range(grid):
            x = -GROUND_HALF + (i + 0.5) * 2 * GROUND_HALF / grid
            z = ROAD_Z0 + (j + 0.5) * (ROAD_Z1 - ROAD_Z0) / grid
            if abs(x) < 4 * ROAD_HALF:
                continue
            nodes.append(mesh_node(db, "block_%d_%d" % (i, j), quad(
                [(x - 300, 0.0, z), (x + 300, 0.0, z), (x + 300, 600.0, z), (x - 300, 600.0, z)]),
                mats["grass.tga"]))
    nodes.append(mesh_node(db, "hill_low", quad(
        [(-20000.0, 0.0, 60000.0), (-10000.0, 0.0, 60000.0), (-10000.0, 3000.0, 60000.0),
         (-20000.0, 3000.0, 60000.0)]), mats["grass.tga"]))
    nodes.append(b.node("track_sun", position=SUN_POSITION))
    nodes.append(mesh_node(db, "old_skybox", quad([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]), mats["grass.tga"]))
    nodes.append(mesh_node(db, "marker_node", quad([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]),
                           mats["grass.tga"]))
    route = [(0.0, 0.0, 0.0), (0.0, 0.0, 30000.0), (0.0, 0.0, 60000.0), (0.0, 0.0, 90000.0)]
    if circuit is not None:
        route = circuit_route(circuit)
        for slot in range(6):
            name = "start%d_customspline" % slot
            db.geometries.append(b.geometry("geo-" + name, line_strip(circuit_start_line(circuit, slot))))
            nodes.append(b.node(name, instances=[(3, b.instance("#geo-" + name))]))
    db.geometries.append(b.geometry("geo-route", line_strip(route)))
    nodes.append(b.node("CENTER_ROUTE", instances=[(3, b.instance("#geo-route"))]))
    db.visual_scenes = [b.visual_scene("track", nodes)]
    db.scene = [(6, b.instance("#track"))]
    return db


def triangles_mesh(tris):
    points = [p for t in tris for p in t]
    data = b"".join(struct.pack("<3f", *p) for p in points)
    xs, ys, zs = zip(*points)
    return b.interleaved_mesh(len(points), 12, [(0, b.FLOAT, 3, None)], data,
                              [b.mesh_buffer(list(range(len(points))))],
                              box=(min(xs), min(ys), min(zs), max(xs), max(ys), max(zs)))


def collision_database(circuit=None):
    db = b.Database()
    a, c = (-ROAD_HALF, 0.0, ROAD_Z0), (ROAD_HALF, 0.0, ROAD_Z1)
    wall_x = -ROAD_HALF
    if circuit is not None:
        h = circuit + 4000.0
        a, c = (-h, 0.0, -h), (h, 0.0, h)
        wall_x = -(circuit + 3000.0)
    floor = [[a, (c[0], 0.0, a[2]), c], [a, c, (a[0], 0.0, c[2])]]
    w0, w1 = (wall_x, 0.0, a[2]), (wall_x, 0.0, c[2])
    wall = [[w0, w1, (w1[0], 300.0, w1[2])], [w0, (w1[0], 300.0, w1[2]), (w0[0], 300.0, w0[2])]]
    db.geometries = [b.geometry("floor", triangles_mesh(floor)), b.geometry("wall", triangles_mesh(wall))]
    db.visual_scenes = [b.visual_scene("col", [
        b.node("Collision_Floor", instances=[(3, b.instance("#floor"))]),
        b.node("Collision_Wall", instances=[(3, b.instance("#wall"))])])]
    db.scene = [(6, b.instance("#col"))]
    return db


def nitro_database():
    db = b.Database()
    mats = materials_for(db, [("road.tga", True)])
    db.visual_scenes = [b.visual_scene("nitro", [mesh_node(db, "nitro", quad(
        [(-50.0, 1.0, 1000.0), (50.0, 1.0, 1000.0), (50.0, 1.0, 0.0), (-50.0, 1.0, 0.0)]), mats["road.tga"])])]
    db.scene = [(6, b.instance("#nitro"))]
    return db


def extra_database():
    db = b.Database()
    mats = materials_for(db, [("sky.tga", False)])
    sky = mesh_node(db, "sky_mesh", box_inside(SKY_HALF), mats["sky.tga"])
    db.visual_scenes = [b.visual_scene("extra", [b.node("sky_skybox", children=[sky])])]
    db.scene = [(6, b.instance("#extra"))]
    return db


def scene_archive(segments=1, grid=0, texture_list=TEXTURE_LIST, circuit=None):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr(b.ZIP_ENTRY, scene_database(segments, grid, circuit).write())
        if texture_list is not None:
            archive.writestr("dependancies.txt", texture_list)
    return out.getvalue()


def write(folder, base="Alps", segments=1, grid=0, texture_list=TEXTURE_LIST, circuit=None):
    """Writes the databases, images and shaders of one track (not its pack)."""
    os.makedirs(os.path.join(folder, "shaders"), exist_ok=True)
    files = {
        base + ".bdae": scene_archive(segments, grid, texture_list, circuit),
        base + "Col.bdae": b.zipped(collision_database(circuit).write()),
        base + "NitroLine.bdae": b.zipped(nitro_database().write()),
        base + "Extra.bdae": b.zipped(extra_database().write()),
        "shaders/track.vsh": TRACK_VSH.encode(),
        "shaders/track.fsh": TRACK_FSH.encode(),
        "shaders/sky.vsh": SKY_VSH.encode(),
        "shaders/sky.fsh": SKY_FSH.encode(),
    }
    for name, rgb in COLOURS.items():
        files[name] = tga(4, 4, rgb + (255,))
    for name in ["Car_Skidmark.tga", "Car_SkidmarkTurbo.tga", "Car_Nitro_Streak.tga", "lens_flare.tga"] + \
            ["rank_%d.tga" % n for n in range(1, 7)]:
        files[name] = tga(2, 2, (255, 255, 255, 255))
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--base", default="Alps")
    parser.add_argument("--segments", type=int, default=1)
    parser.add_argument("--grid", type=int, default=0)
    parser.add_argument("--circuit", type=float, default=None)
    args = parser.parse_args()
    write(args.folder, args.base, args.segments, args.grid, circuit=args.circuit)
