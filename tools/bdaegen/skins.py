"""Skin and morph controller records for bdaegen.py, and the databases the
skinned and morphing mesh tests read (the billboard scene drawn on Mesa
included, for its modular character).

Laid out from the file format alone, like the rest of bdaegen:
    skin (156 bytes): 0, inverse bind matrices (16 floats a joint), 2 words,
        bind shape matrix (16 floats), 8 words, source URL, joint count,
        joint scope ids, 0, influences, 2 words, joint box count, joint boxes
        (6 floats a joint), 0, influences per vertex (byte) and 3 pad bytes
    influence record: four joint index bytes, then N float weights
    morph (32 bytes): source URL, method, target names, targets (geometry
        indices), 0, weights
Matrices are written column after column; the python values here are rows.

The data of the test databases is kept in module constants, so that the
numpy references (engine/collada/tests/skin_reference.py) read the same
values.
"""

import math
import struct

from bdaegen import (FLOAT, Database, Pad, Raw, Ref, Str, Vec, binding, camera, channel, floats, geometry, instance,
                     interleaved_mesh, key_block, keyed_animation, keyed_sampler, keyed_segment, material, mesh_buffer,
                     node, visual_scene)


def columns(rows):
    """A 4 x 4 matrix given as rows, as the 16 stored floats."""
    return [rows[r][c] for c in range(4) for r in range(4)]


def identity():
    return [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]


def translate(x, y, z):
    m = identity()
    m[0][3], m[1][3], m[2][3] = x, y, z
    return m


def rotate(axis, degrees):
    """A rotation about the x, y or z axis, acting on column vectors."""
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    i, j = {"x": (1, 2), "y": (2, 0), "z": (0, 1)}[axis]
    m = identity()
    m[i][i], m[i][j], m[j][i], m[j][j] = c, -s, s, c
    return m


def times(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def influences(records, count):
    """records: (indices, weights) per vertex; padded to four indices and
    `count` weights."""
    out = b""
    for indices, weights in records:
        indices = list(indices) + [0] * (4 - len(indices))
        weights = (list(weights) + [0.0] * count)[:count]
        out += struct.pack("<4B", *indices) + struct.pack("<%df" % count, *weights)
    return out


def skin_record(source, inverse_binds, bind_shape, joints, influence_bytes, count, boxes=None, joint_count=None):
    return [0, Ref(floats(*[v for m in inverse_binds for v in columns(m)])), Pad(2), floats(*columns(bind_shape)),
            Pad(8), Str(source), len(joints) if joint_count is None else joint_count,
            Ref([[Str(j)] for j in joints] or None), 0, Ref(Raw(influence_bytes) if influence_bytes else None),
            Pad(2), 1 if boxes else 0, Ref(floats(*[v for b in boxes for v in b]) if boxes else None), 0,
            Raw(bytes([count, 0, 0, 0]))]


def skin_controller(id_, *args, **kwargs):
    return [0, Str(id_), Ref([skin_record(*args, **kwargs)])]


def morph_controller(id_, source, targets, weights, method=0):
    morph = [Str(source), method, Vec([[Str("t%d" % i)] for i in range(len(targets))]), Vec([[t] for t in targets]),
             0, Ref(floats(*weights))]
    return [1, Str(id_), Ref([morph])]


def position_normal_mesh(vertices, normals, index_list):
    data = b"".join(struct.pack("<3f", *p) + struct.pack("<3f", *(n or (0.0, 0.0, 0.0)))
                    for p, n in zip(vertices, normals))
    return interleaved_mesh(len(vertices), 24, [(0, FLOAT, 3, None), (12, FLOAT, 3, None)], data,
                            [mesh_buffer(index_list, normal=1)])


def position_mesh(vertices, index_list):
    data = b"".join(struct.pack("<3f", *p) for p in vertices)
    return interleaved_mesh(len(vertices), 12, [(0, FLOAT, 3, None)], data, [mesh_buffer(index_list)])


# --- "skins.bdae": the CPU skinning, technique and morph cases ------------------

CASE_VERTICES = [(1.0, 2.0, 3.0), (0.5, -1.0, 2.0), (-1.0, 0.5, 0.25), (2.0, 1.0, -1.0), (0.1, 0.2, 0.3),
                 (3.0, 3.0, 3.0)]
CASE_NORMALS = [(0.0, 0.0, 1.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, -1.0), (0.6, 0.8, 0.0),
                (0.0, 0.6, 0.8)]
# Per vertex: joint indices and weights. Vertex 0 stops at its zero weight,
# vertex 1 starts with one, vertex 2 uses the joint at the origin and the
# joint no node has, vertex 3 names joint 7 of four.
CASE_INFLUENCES = [((0, 1, 0, 2), (0.7, 0.3, 0.0, 0.5)), ((0, 1), (0.0, 1.0)), ((2, 3), (0.6, 0.4)),
                   ((7, 1), (0.5, 0.5)), ((1,), (1.0,)), ((0, 1, 2, 3), (0.25, 0.25, 0.25, 0.25))]
CASE_JOINTS = ["j0", "J1", "j2", "nowhere"]
CASE_INVERSE_BINDS = [times(translate(-1.0, 0.0, 0.5), rotate("z", 30.0)), times(translate(0.0, -2.0, 0.0),
                                                                                  rotate("x", 90.0)),
                      translate(0.25, -0.5, 1.0), times(rotate("y", -45.0), translate(0.0, 1.0, 0.0))]
CASE_BIND_SHAPE = times(translate(0.5, 0.0, -0.25), rotate("z", 10.0))
CASE_BOXES = [(-1.0, -1.0, -1.0, 1.0, 1.0, 1.0), (0.0, 0.0, 0.0, 1.0, 2.0, 3.0), (-2.0, -0.5, 0.0, -1.0, 0.5, 4.0),
              (5.0, 5.0, 5.0, 6.0, 6.0, 6.0)]
# The joint nodes (scope ids ignore case): j0 at (1, 0, 0) turned, its child
# j1 at (0, 2, 0) turned and stretched, and j2 at the origin.
CASE_J0 = dict(position=(1.0, 0.0, 0.0), rotation=(0.0, 0.0, math.sin(0.3), math.cos(0.3)))
CASE_J1 = dict(position=(0.0, 2.0, 0.0), rotation=(math.sin(0.2), 0.0, 0.0, math.cos(0.2)))

# Morph geometries: four vertices each.
BASE = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 0.0), (0.0, 1.0, 0.0)]
BASE_NORMALS = [(0.0, 0.0, 1.0)] * 4
TARGET = [(0.0, 0.0, 4.0), (2.0, 0.0, 4.0), (2.0, 2.0, 4.0), (0.0, 2.0, 4.0)]
TARGET_NORMALS = [(1.0, 0.0, 0.0)] * 4
OTHER = [(8.0, 0.0, 0.0), (8.0, 8.0, 0.0), (0.0, 8.0, 0.0), (0.0, 0.0, 8.0)]
QUAD = [0, 1, 2, 0, 2, 3]


def skins():
    """geometries: "cases" (the six case vertices with normals), "base",
        "target" (with normals), "other" and "base-bare" (positions only),
        "short" (two vertices)
    controllers: "skin" (the cases, four influences, joint boxes), "skin-n3"
        (three influences, no boxes), "skin-nosource" ("#nothing"),
        "skin-loop" (its own source), "morph-norm" (normalized:
        target 0.25, other 0), "morph-rel" (relative: target 0.25, other 0),
        "morph-one" (normalized: target 1), "morph-bare" (relative, base
        without normals: target 0.5, other 0.25), "morph-short" (relative:
        short 0.5, target 0.25), "morph-loop" (its own source), "skin-morph"
        (the skin of the cases over "morph-cases", relative, no target weight),
        "skin-five" (the cases with a fifth joint), "skin-empty" (joint 0 has
        an empty scope id, which the root node has too)
    visual scene "s": "j0" (child "j1", scope "J1" in upper case), "j2",
        "body" (the skin), "hollow" ("skin-empty")"""
    db = Database()
    count = len(CASE_VERTICES)
    cases = position_normal_mesh(CASE_VERTICES, CASE_NORMALS, list(range(count)))
    db.geometries = [geometry("cases", cases),
                     geometry("base", position_normal_mesh(BASE, BASE_NORMALS, QUAD)),
                     geometry("target", position_normal_mesh(TARGET, TARGET_NORMALS, QUAD)),
                     geometry("other", position_mesh(OTHER, QUAD)),
                     geometry("base-bare", position_mesh(BASE, QUAD)),
                     geometry("short", position_mesh(BASE[:2], [0, 1, 1]))]
    joints = [j.lower() if i != 1 else "j1" for i, j in enumerate(CASE_JOINTS)]
    args = (CASE_INVERSE_BINDS, CASE_BIND_SHAPE, joints)
    db.controllers = [
        skin_controller("skin", "#cases", *args, influences(CASE_INFLUENCES, 4), 4, boxes=CASE_BOXES),
        skin_controller("skin-n3", "#cases", *args, influences(CASE_INFLUENCES, 3), 3),
        skin_controller("skin-nosource", "#nothing", *args, influences(CASE_INFLUENCES, 4), 4),
        skin_controller("skin-loop", "#skin-loop", *args, influences(CASE_INFLUENCES, 4), 4),
        morph_controller("morph-norm", "#base", [2, 3], [0.25, 0.0], method=0),
        morph_controller("morph-rel", "#base", [2, 3], [0.25, 0.0], method=1),
        morph_controller("morph-one", "#base", [2], [1.0], method=0),
        morph_controller("morph-bare", "#base-bare", [2, 3], [0.5, 0.25], method=1),
        morph_controller("morph-short", "#base", [5, 2], [0.5, 0.25], method=1),
        morph_controller("morph-loop", "#morph-loop", [2], [0.5]),
        morph_controller("morph-cases", "#cases", [0], [0.0], method=1),
        skin_controller("skin-morph", "#morph-cases", *args, influences(CASE_INFLUENCES, 4), 4),
        skin_controller("skin-five", "#cases", CASE_INVERSE_BINDS + [identity()], CASE_BIND_SHAPE,
                        joints + ["j2"], influences(CASE_INFLUENCES, 4), 4),
        skin_controller("skin-empty", "#cases", CASE_INVERSE_BINDS, CASE_BIND_SHAPE, ["", "j0", "j2", "j1"],
                        influences(CASE_INFLUENCES, 4), 4),
    ]
    j1 = node("j1", scope="J1", **CASE_J1)
    db.visual_scenes = [visual_scene("s", [node("j0", scope="j0", children=[j1], **CASE_J0), node("j2", scope="j2"),
                                           node("body", instances=[(2, instance("#skin"))]),
                                           node("hollow", instances=[(2, instance("#skin-empty"))])])]
    db.scene = [(6, instance("#s"))]
    return db


# --- "bent.bdae": a strip bent by two joints, drawn on Mesa ----------------------

STRIP_ROWS = 9


def strip():
    """Two columns (x -0.25 and 0.25) by nine rows (y 0 to 2), normals +z."""
    vertices = []
    for row in range(STRIP_ROWS):
        y = row * 0.25
        vertices += [(-0.25, y, 0.0), (0.25, y, 0.0)]
    index_list = []
    for row in range(STRIP_ROWS - 1):
        a = 2 * row
        index_list += [a, a + 1, a + 3, a, a + 3, a + 2]
    return vertices, index_list


def strip_influences():
    """The tip joint takes over from y 0.5 to 1.5; the larger weight first."""
    records = []
    vertices, _ = strip()
    for _, y, _ in vertices:
        tip = min(max(y - 0.5, 0.0), 1.0)
        records.append(((1, 0), (tip, 1.0 - tip)) if tip > 0.5 else ((0, 1), (1.0 - tip, tip)))
    return records


BENT_TIP_DEGREES = -50.0


def bent():
    """geometry "strip", controller "skin" (joints "root-joint" at the
    origin and "tip-joint" at (0, 1, 0), the bind pose; two influences),
    material "mat-skin"; visual scene: "root-joint" at (0, -1, 0) with child
    "tip-joint" at (0, 1, 0) turned by -50 degrees about z, "body" with the
    skin, "eye" at (0, 0, 5) with the orthographic camera "cam" (half height
    1.5, aspect 4/3)."""
    db = Database()
    vertices, index_list = strip()
    db.geometries = [geometry("strip", position_normal_mesh(vertices, [(0.0, 0.0, 1.0)] * len(vertices), index_list))]
    db.materials = [material("mat-skin", 0)]
    db.controllers = [skin_controller("skin", "#strip", [identity(), translate(0.0, -1.0, 0.0)], identity(),
                                      ["root-joint", "tip-joint"], influences(strip_influences(), 2), 2)]
    db.cameras = [camera("cam", fov=2.0, projection=1, aspect=4.0 / 3.0, near=1.0, far=100.0)]
    half = math.radians(BENT_TIP_DEGREES) / 2
    tip = node("tip-joint", scope="tip-joint", position=(0.0, 1.0, 0.0),
               rotation=(0.0, 0.0, math.sin(half), math.cos(half)))
    db.visual_scenes = [visual_scene("main", [
        node("root-joint", scope="root-joint", position=(0.0, -1.0, 0.0), children=[tip]),
        node("body", instances=[(2, instance("#skin", materials=[binding(0)]))]),
        node("eye", instances=[(1, instance("#cam"))], position=(0.0, 0.0, 5.0))])]
    db.scene = [(6, instance("#main"))]
    return db


def morph_animated():
    """Controller "morpher" (relative: base "base", target "target" at
    weight 0) on node "face", and animation "a-weight" of its target 0 from
    0 at 0 ms to 1 at 1000 ms."""
    db = Database()
    db.geometries = [geometry("base", position_normal_mesh(BASE, BASE_NORMALS, QUAD)),
                     geometry("target", position_normal_mesh(TARGET, TARGET_NORMALS, QUAD))]
    db.controllers = [morph_controller("morpher", "#base", [1], [0.0], method=1)]
    db.visual_scenes = [visual_scene("s", [node("face", instances=[(2, instance("#morpher"))])])]
    db.scene = [(6, instance("#s"))]
    sources = [(2, struct.pack("<2i", 0, 1000)), (2, struct.pack("<2f", 0.0, 1.0))]
    db.animations = [keyed_animation("a-weight", [channel("morpher", 14, 0)], [keyed_sampler(0, 1)])]
    db.segments = [keyed_segment(0, 1001, key_block(sources))]
    db.whole_range = ("whole", 0, 1000)
    return db


# --- "modular.bdae": a character assembled from skin modules -----------------------

def modular_category(name, default, urls):
    return [Str(name), Str(default), Vec([[0, Ref([instance(url)])] for url in urls])]


def modular_skin(categories, extra, layer=0):
    return [len(categories) - extra, Ref(categories), extra, Pad(2), layer]


def modular():
    """The skins database plus node "character" with a modular skin:
    category "body" (modules "#skin", "#skin-n3"; default "#skin-n3"),
    category "head" ("#skin-n3", "#nothing"; default "#skin-n3", found as module
    1 of "body" and so "head"'s module 1, which builds nothing) and one extra
    slot ("#skin"; default "#skin"); rendering layer 5."""
    db = skins()
    record = modular_skin([modular_category("body", "#skin-n3", ["#skin", "#skin-n3"]),
                           modular_category("head", "#skin-n3", ["#skin-n3", "#nothing"]),
                           modular_category("extra", "#skin", ["#skin"])], 1, layer=5)
    nodes = db.visual_scenes[0][3].target + [node("character", instances=[(13, record)])]
    db.visual_scenes = [visual_scene("s", nodes)]
    return db


# --- a modular character for the billboard scene drawn on Mesa ---------------------

def position_normal_uv_mesh(vertices, uvs, index_list):
    """Position float3 at 0, normal float3 (+z) at 12, TexCoord0 float2 at
    24; stride 32."""
    data = b"".join(struct.pack("<3f", *p) + struct.pack("<3f", 0.0, 0.0, 1.0) + struct.pack("<2f", *uv)
                    for p, uv in zip(vertices, uvs))
    return interleaved_mesh(len(vertices), 32, [(0, FLOAT, 3, None), (12, FLOAT, 3, None), (24, FLOAT, 2, None)],
                            data, [mesh_buffer(index_list, normal=1, tex=[2])])


# In the bind pose the character stands on the hip joint at the origin, the
# neck joint at (0, 0.9, 0). Per part: vertices (z 0), texture coordinates
# (v down the image), triangles, and per vertex joint indices (0 hip, 1
# neck) and weights. The torso's top row follows the neck half way.
CHARACTER_PARTS = {
    # Each part's last vertex has texture coordinates other than (0, 0).
    "torso": ([(-0.3, 0.7, 0.0), (-0.3, -0.7, 0.0), (0.3, -0.7, 0.0), (0.3, 0.7, 0.0)],
              [(0.0, 0.0), (0.0, 1.0), (1.0, 1.0), (1.0, 0.0)], [1, 2, 3, 1, 3, 0],
              [((1, 0), (0.5, 0.5)), ((0,), (1.0,)), ((0,), (1.0,)), ((0, 1), (0.5, 0.5))]),
    # The image's top row: red on the left, blue on the right.
    "head-square": ([(-0.25, 1.4, 0.0), (-0.25, 0.9, 0.0), (0.25, 0.9, 0.0), (0.25, 1.4, 0.0)],
                    [(0.0, 0.0), (0.0, 0.5), (1.0, 0.5), (1.0, 0.0)], [1, 2, 3, 1, 3, 0],
                    [((1,), (1.0,))] * 4),
    # A house shape of five vertices over the bottom row: green, white.
    "head-point": ([(-0.2, 0.9, 0.0), (0.2, 0.9, 0.0), (0.2, 1.2, 0.0), (0.0, 1.5, 0.0), (-0.2, 1.2, 0.0)],
                   [(0.0, 1.0), (1.0, 1.0), (1.0, 0.6), (0.5, 0.5), (0.0, 0.6)], [0, 1, 2, 0, 2, 4, 4, 2, 3],
                   [((1,), (1.0,))] * 5),
}
CHARACTER_INVERSE_BINDS = [identity(), translate(0.0, -0.9, 0.0)]
CHARACTER_HIP = (1.45, -0.6, 0.0)
CHARACTER_NECK = (0.0, 0.9, 0.0)
# The neck's stored rotation: the quaternion of 20 degrees about z.
CHARACTER_NECK_QUATERNION = (0.0, 0.0, math.sin(math.radians(10.0)), math.cos(math.radians(10.0)))


def add_character(db, material_index):
    """Adds to db the geometries "<part>-mesh" and skin controllers "<part>"
    of CHARACTER_PARTS (joints "hip" and "neck", two influences), the joint
    nodes "hip" at CHARACTER_HIP with child "neck", and the node "character"
    with a modular skin: category "head" ("#head-square", "#head-point";
    default "#head-square") then "body" ("#torso"), every module bound to
    material `material_index`. Returns the nodes to add to a visual scene."""
    bound = [binding(material_index)]
    for part, (vertices, uvs, index_list, weights) in CHARACTER_PARTS.items():
        db.geometries.append(geometry(part + "-mesh", position_normal_uv_mesh(vertices, uvs, index_list)))
        db.controllers.append(skin_controller(part, "#%s-mesh" % part, CHARACTER_INVERSE_BINDS, identity(),
                                              ["hip", "neck"], influences(weights, 2), 2))

    def category(name, default, urls):
        return [Str(name), Str(default), Vec([[0, Ref([instance(url, materials=bound)])] for url in urls])]
    record = modular_skin([category("head", "#head-square", ["#head-square", "#head-point"]),
                           category("body", "#torso", ["#torso"])], 0)
    neck = node("neck", scope="neck", position=CHARACTER_NECK, rotation=CHARACTER_NECK_QUATERNION)
    return [node("hip", scope="hip", position=CHARACTER_HIP, children=[neck]),
            node("character", instances=[(13, record)])]


def billboard_scene():
    """bdaegen's billboard scene with the character of add_character on its
    right, the parts bound to "mat-tex"."""
    import bdaegen
    db = bdaegen.billboard_scene()
    nodes = db.visual_scenes[0][3].target + add_character(db, 0)
    db.visual_scenes = [visual_scene("main", nodes)]
    return db


def hostile_skin(joint_count=None, influence_count=4):
    """The cases' skin alone with a joint count or an influence count that no
    skin can use; the load-time check refuses the database."""
    db = Database()
    count = len(CASE_VERTICES)
    db.geometries = [geometry("cases", position_normal_mesh(CASE_VERTICES, CASE_NORMALS, list(range(count))))]
    joints = [j.lower() for j in CASE_JOINTS]
    db.controllers = [skin_controller("skin", "#cases", CASE_INVERSE_BINDS, CASE_BIND_SHAPE, joints,
                                      influences(CASE_INFLUENCES, influence_count), influence_count,
                                      boxes=CASE_BOXES, joint_count=joint_count)]
    return db


def misaligned_morph():
    """"morph" (relative, weight 0.5) of "base" towards "target", whose
    positions lie at byte 2 of 16-byte vertices; node "body" shows it."""
    db = Database()
    data = b"".join(b"\0\0" + struct.pack("<3f", *p) + b"\0\0" for p in TARGET)
    target = interleaved_mesh(len(TARGET), 16, [(2, FLOAT, 3, None)], data, [mesh_buffer(QUAD)])
    db.geometries = [geometry("base", position_mesh(BASE, QUAD)), geometry("target", target)]
    db.controllers = [morph_controller("morph", "#base", [1], [0.5], method=1)]
    db.visual_scenes = [visual_scene("s", [node("body", instances=[(2, instance("#morph"))])])]
    db.scene = [(6, instance("#s"))]
    return db


FIXTURES = {
    "hostile-morph-misaligned.bdae": lambda: misaligned_morph().write(),
    # 0x40000001 joints: 16 floats each come to 16 floats in 32 bits.
    "hostile-skin-joints.bdae": lambda: hostile_skin(joint_count=0x40000001).write(),
    "hostile-skin-million.bdae": lambda: hostile_skin(joint_count=1000000).write(),
    "hostile-skin-negative.bdae": lambda: hostile_skin(joint_count=-1).write(),
    "hostile-skin-influences.bdae": lambda: hostile_skin(influence_count=5).write(),
    "billboard-scene.bdae": lambda: billboard_scene().write(),
    "modular.bdae": lambda: modular().write(),
    "morph-animated.bdae": lambda: morph_animated().write(),
    "skins.bdae": lambda: skins().write(),
    "bent.bdae": lambda: bent().write(),
}
