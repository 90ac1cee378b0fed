#!/usr/bin/env python3
"""The sample track's databases and images, from the project's .bdae writer
(tools/bdaegen) and the track archive writer's helpers
(tools/packs/trackarchive.py). Everything is computed: the same call writes
the same bytes.

The track is a closed loop of about 1.96 km (92 game units a metre): two
straights along z at x = +RADIUS (driven towards +z) and x = -RADIUS (driven
towards -z), joined by half circles of radius RADIUS about (0, +-HALF_STRAIGHT).
The road is 2 ROAD_HALF wide, asphalt ("molvan") on the straights and
concrete ("brick") on the half circles; walls stand on both sides, the inner
wall of the far half circle leaving an opening at either end for the
shortcut: a straight chord at z = HALF_STRAIGHT from (RADIUS, 0) to
(-RADIUS, 0) with a floor of its own ("CollisionFloor_shortcut") and walls
along both its sides. A ramp lifts the back straight by RAMP_HEIGHT, with
grass verges out to its walls, whose collision walls stand higher than the
drawn ones (COLLISION_WALL_HEIGHT); a tunnel roofs the back straight's other
half, and a grass ground lies under everything (GROUND_Y); its collision
floor leaves out the band under the start straight's road, where the grid's
cars are placed.

Files (beside the track pack, which make_sample_data.py writes):
    <Base>.bdae           zip: the scene ("main_road", "shortcut_road",
                          "grass", "walls", "tunnel", "LOD_low", "track_sun",
                          the navigation lines) and "dependancies.txt"
    <Base>Col.bdae        "Collision_Floor" (road and ground, one buffer per
                          surface), "Collision_Wall", "CollisionFloor_shortcut"
    <Base>NitroLine.bdae  the nitro line "nitro" along the first straight
    <Base>Extra.bdae      "sky_skybox"
and the TGA images and shaders the materials name.
"""

import io
import math
import os
import struct
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bdaegen"))
sys.path.insert(0, os.path.join(HERE, "..", "packs"))
import bdaegen as b  # noqa: E402
import trackarchive as ta  # noqa: E402

UNITS_PER_METRE = 92.0
RADIUS = 14000.0
HALF_STRAIGHT = 23000.0
ROAD_HALF = 1000.0
WALL_GAP = 150.0
WALL_HEIGHT = 300.0
# Along the back straight, where the ramp is, the collision walls stand
# higher than the drawn ones: a jump off the ramp carries a car some 620
# over the road, and a car flying out over the drawn walls' top would leave
# the track.
COLLISION_WALL_HEIGHT = 1000.0
GROUND_Y = -5.0
GROUND_HALF = 60000.0
POINT_STEP = 1500.0
SKY_HALF = 50000.0
# The sun low over the far end of the start straight (x = RADIUS, driven
# towards +z), 8 to 13 degrees up from the straight: the chase camera looks
# into it there, and the lens flare shows.
SUN_POSITION = (RADIUS, 9000.0, 60000.0)
# The ramp on the back straight (x = -RADIUS, driven towards -z): up over
# RAMP_UP, flat over RAMP_TOP, down over RAMP_DOWN, starting at z RAMP_Z.
RAMP_Z = 15000.0
RAMP_UP = 4000.0
RAMP_TOP = 1500.0
RAMP_DOWN = 1500.0
RAMP_HEIGHT = 250.0
# The tunnel over the back straight, z from TUNNEL_Z0 to TUNNEL_Z1.
TUNNEL_Z0 = -16000.0
TUNNEL_Z1 = -4000.0
TUNNEL_HEIGHT = 900.0
# The road is a two-way road of left-hand driving (the level's opposite-side
# flag, tools/sampledata/make_sample_data.py): the race's direction owns the
# left half, where the traffic drives the race's way and where the player's
# car, on the grid's last place of a full field, starts and keeps; the right
# half is the other direction's lanes, where a player earns the "ONCOMING"
# reward. Offsets are to the driver's right (offset()). The grid spans the
# road, its even places right of the route.
TRAFFIC_OFFSET = -500.0
GRID_SIDES = (300.0, -300.0)

TEXTURES = ["road.tga", "road_concrete.tga", "grass.tga", "wall.tga", "tunnel.tga"]
TEXTURE_LIST = "\r\n".join(TEXTURES + ["sky.tga"]) + "\r\n"


def perimeter():
    return 4.0 * HALF_STRAIGHT + 2.0 * math.pi * RADIUS


def ramp_height(z):
    """The ramp's height at z on the back straight."""
    d = RAMP_Z - z
    if d < 0.0:
        return 0.0
    if d < RAMP_UP:
        return RAMP_HEIGHT * d / RAMP_UP
    d -= RAMP_UP
    if d < RAMP_TOP:
        return RAMP_HEIGHT
    d -= RAMP_TOP
    if d < RAMP_DOWN:
        return RAMP_HEIGHT * (1.0 - d / RAMP_DOWN)
    return 0.0


def at(s):
    """The route at distance s from the start (x = RADIUS, z = 0): the point,
    the unit direction (x, z) and the surface index (0 asphalt, 1 concrete)."""
    s %= perimeter()
    half = math.pi * RADIUS
    legs = [HALF_STRAIGHT, half, 2 * HALF_STRAIGHT, half, HALF_STRAIGHT]
    if s < legs[0]:
        return (RADIUS, 0.0, s), (0.0, 1.0), 0
    s -= legs[0]
    if s < legs[1]:
        a = s / RADIUS
        return (RADIUS * math.cos(a), 0.0, HALF_STRAIGHT + RADIUS * math.sin(a)), (-math.sin(a), math.cos(a)), 1
    s -= legs[1]
    if s < legs[2]:
        z = HALF_STRAIGHT - s
        return (-RADIUS, ramp_height(z), z), (0.0, -1.0), 0
    s -= legs[2]
    if s < legs[3]:
        a = math.pi + s / RADIUS
        return (RADIUS * math.cos(a), 0.0, -HALF_STRAIGHT + RADIUS * math.sin(a)), (-math.sin(a), math.cos(a)), 1
    s -= legs[3]
    return (RADIUS, 0.0, -HALF_STRAIGHT + s), (0.0, 1.0), 0


def samples():
    """The route's sample distances: every POINT_STEP, one loop, not closed."""
    n = int(round(perimeter() / POINT_STEP))
    return [perimeter() * k / n for k in range(n)]


def offset(s, side):
    """The point at distance s, moved sideways (positive to the driver's
    right) by side."""
    p, (dx, dz), _ = at(s)
    # Right of a driver facing (dx, dz) with y up is (-dz, dx).
    return (p[0] - dz * side, p[1], p[2] + dx * side)


def centre_route():
    return [at(s)[0] for s in samples()]


def traffic_line():
    return [offset(s, TRAFFIC_OFFSET) for s in samples()]


def camera_line():
    return [(x, y + 300.0, z) for x, y, z in centre_route()]


def shortcut_line():
    return [(RADIUS - 500.0, 0.0, HALF_STRAIGHT), (0.0, 0.0, HALF_STRAIGHT), (-RADIUS + 500.0, 0.0, HALF_STRAIGHT)]


def start_lines():
    """Six grid places behind the start (the route's first point): two a row,
    600 units between rows, GRID_SIDES beside the route; each a two-point
    line along the route."""
    lines = []
    for place in range(6):
        back = -600.0 * (place // 2 + 1)
        side = GRID_SIDES[place % 2]
        a = offset(back, side)
        b = offset(back + 100.0, side)
        lines.append([(a[0], 0.0, a[2]), (b[0], 0.0, b[2])])
    return lines


# ----------------------------------------------------------------- meshes

def textured_mesh(buffers):
    """One mesh over several buffers; each buffer is a list of triangles of
    (x, y, z, u, v) corners. Position float3, TexCoord0 float2, stride 20."""
    data = b""
    out_buffers = []
    count = 0
    pts = []
    for tris in buffers:
        index = []
        for tri in tris:
            for corner in tri:
                data += struct.pack("<5f", *corner)
                pts.append(corner[:3])
                index.append(count)
                count += 1
        out_buffers.append(b.mesh_buffer(index, tex=[1]))
    return b.interleaved_mesh(count, 20, [(0, b.FLOAT, 3, None), (12, b.FLOAT, 2, None)], data, out_buffers,
                              box=_box(pts))


def _box(pts):
    xs, ys, zs = zip(*pts)
    return (min(xs), min(ys), min(zs), max(xs), max(ys), max(zs))


def plain_mesh(buffers):
    """Position-only triangles (collision), one buffer per list."""
    data = b""
    out_buffers = []
    count = 0
    pts = []
    for tris in buffers:
        index = []
        for tri in tris:
            for corner in tri:
                data += struct.pack("<3f", *corner)
                pts.append(corner)
                index.append(count)
                count += 1
        out_buffers.append(b.mesh_buffer(index))
    return b.interleaved_mesh(count, 12, [(0, b.FLOAT, 3, None)], data, out_buffers, box=_box(pts))


def quad_tris(a, c, d, e, uv=(1.0, 1.0)):
    """Two triangles a c d, a d e (corners counter-clockwise seen from the
    shown side) with texture coordinates over uv."""
    u, v = uv
    ta_, tc, td, te = (0.0, 0.0), (u, 0.0), (u, v), (0.0, v)
    return [[(*a, *ta_), (*c, *tc), (*d, *td)], [(*a, *ta_), (*d, *td), (*e, *te)]]


def strip_tris(left, right, v_step, two_sided=False, v_start=0.0):
    """The quads between two polylines (closed loop when the first point is
    repeated by the caller), texture v running along from v_start."""
    tris = []
    for k in range(len(left) - 1):
        v0, v1 = v_start + k * v_step, v_start + (k + 1) * v_step
        l0, l1, r0, r1 = left[k], left[k + 1], right[k], right[k + 1]
        tris += [[(*l0, 0.0, v0), (*r0, 1.0, v0), (*r1, 1.0, v1)], [(*l0, 0.0, v0), (*r1, 1.0, v1), (*l1, 0.0, v1)]]
        if two_sided:
            tris += [[(*l0, 0.0, v0), (*r1, 1.0, v1), (*r0, 1.0, v0)],
                     [(*l0, 0.0, v0), (*l1, 0.0, v1), (*r1, 1.0, v1)]]
    return tris


def joints():
    """The route's distances where a straight meets a half circle."""
    half = math.pi * RADIUS
    return [HALF_STRAIGHT, HALF_STRAIGHT + half, 3 * HALF_STRAIGHT + half, 3 * HALF_STRAIGHT + 2 * half]


def road_pieces():
    """The road's pieces along the route as (s0, s1, v0, v1): the sections
    between the sample distances, those that hold a joint of a straight and
    a half circle cut there (and their surface changes there). A section
    run across a joint as one straight quad would cut the corner off the
    road's outer edge: at the start straight's ends, over the band the
    ground's floor leaves out, a wedge with no floor at all. v runs from 0
    to 1 over each section: the texture repeats once a section."""
    ss = samples() + [perimeter()]
    pieces = []
    for k in range(len(ss) - 1):
        s0, s1 = ss[k], ss[k + 1]
        cuts = [s0] + [j for j in joints() if s0 < j < s1] + [s1]
        pieces += [(a, c, (a - s0) / (s1 - s0), (c - s0) / (s1 - s0)) for a, c in zip(cuts, cuts[1:])]
    return pieces


def road_sections():
    """The road's triangles by surface (0 asphalt, 1 concrete), textured."""
    by_surface = {0: [], 1: []}
    for s0, s1, v0, v1 in road_pieces():
        surface = at((s0 + s1) / 2)[2]
        left = [offset(s0, -ROAD_HALF), offset(s1, -ROAD_HALF)]
        right = [offset(s0, ROAD_HALF), offset(s1, ROAD_HALF)]
        by_surface[surface] += strip_tris(left, right, v1 - v0, v_start=v0)
    return by_surface


def verge_sections():
    """The grass verges between the raised road and its walls, textured: on
    either side from the road's edge to the wall line, at the road's height,
    wherever the road is raised over the ground (the ramp). Without them the
    space between a raised road and its walls would be a trench down to the
    ground, a car driving along the road's edge would drop its outer wheels
    into it, and the walls, standing on the road's height, would leave an
    opening under them."""
    ss = samples() + [perimeter()]
    tris = []
    for k in range(len(ss) - 1):
        s0, s1 = ss[k], ss[k + 1]
        if at(s0)[0][1] <= 0.0 and at(s1)[0][1] <= 0.0:
            continue
        for inner, outer in ((-(ROAD_HALF + WALL_GAP), -ROAD_HALF), (ROAD_HALF, ROAD_HALF + WALL_GAP)):
            left = [offset(s0, inner), offset(s1, inner)]
            right = [offset(s0, outer), offset(s1, outer)]
            tris += strip_tris(left, right, 1.0)
    return tris


def wall_lines():
    """The walls as polylines (closed loops repeat their first point): the
    outer wall whole, the inner wall in three parts, the far half circle's
    part leaving the shortcut's floor and its ends open, and the shortcut's
    two side walls. Each line
    runs with the road on its left, so that a collision wall's front face
    (the one that pushes a car back) looks at the road: the outer wall along
    the driving direction, the inner walls against it."""
    ss = samples() + [perimeter()]
    outer = [offset(s, -(ROAD_HALF + WALL_GAP)) for s in ss]
    inner_all = [(s, offset(s, ROAD_HALF + WALL_GAP)) for s in ss]
    far_start, far_end = HALF_STRAIGHT, HALF_STRAIGHT + math.pi * RADIUS
    inner_a = [p for s, p in inner_all if s <= far_start + 1.0]
    inner_b = [p for s, p in inner_all if s >= far_end - 1.0]
    # The wall ends where the shortcut's near side wall meets it, WALL_GAP
    # before the shortcut's floor: no end of it stands out into the way
    # between the shortcut and the straights, where a car coming off the
    # shortcut would meet its back face.
    corner_z = HALF_STRAIGHT - ROAD_HALF - WALL_GAP
    inner_a[-1] = (RADIUS - ROAD_HALF - WALL_GAP, 0.0, corner_z)
    inner_b[0] = (-RADIUS + ROAD_HALF + WALL_GAP, ramp_height(corner_z), corner_z)
    # The far half circle's inner wall stands clear of the shortcut's floor
    # (ROAD_HALF either side of the chord) by WALL_GAP, so that the infield
    # between the chord and the loop is closed.
    inner_r = RADIUS - ROAD_HALF - WALL_GAP
    a0 = math.asin((ROAD_HALF + WALL_GAP) / inner_r)
    steps = 24
    inner_far = [(inner_r * math.cos(a), 0.0, HALF_STRAIGHT + inner_r * math.sin(a))
                 for a in (a0 + (math.pi - 2 * a0) * k / steps for k in range(steps + 1))]
    # The shortcut's own walls, WALL_GAP beside its floor, from one inner
    # wall to the other: the near one meets the straights' inner walls, the
    # far one the far half circle's, so that both infields are closed.
    near_side = [(-inner_r, 0.0, HALF_STRAIGHT - ROAD_HALF - WALL_GAP),
                 (inner_r, 0.0, HALF_STRAIGHT - ROAD_HALF - WALL_GAP)]
    far_side = [inner_far[0], inner_far[-1]]
    return [outer, inner_a[::-1], inner_b[::-1], inner_far[::-1], near_side, far_side]


def on_back_straight(p):
    """Whether a wall point stands beside the back straight (the ramp's)."""
    return abs(p[0] + RADIUS) <= ROAD_HALF + WALL_GAP + 1.0 and abs(p[2]) <= HALF_STRAIGHT + 1.0


def wall_tris(line, textured):
    """A wall along the line; untextured (collision) walls are one-sided,
    their front to the right of the line's direction seen from above with y
    up (the normal (c - a) x (d - a) of the triangle a c d)."""
    tris = []
    for k in range(len(line) - 1):
        p0, p1 = line[k], line[k + 1]
        a, c = (p0[0], p0[1] - 50.0, p0[2]), (p1[0], p1[1] - 50.0, p1[2])
        top = WALL_HEIGHT if textured or not (on_back_straight(p0) and on_back_straight(p1)) else COLLISION_WALL_HEIGHT
        d, e = (p1[0], p1[1] + top, p1[2]), (p0[0], p0[1] + top, p0[2])
        if textured:
            tris += quad_tris(a, c, d, e)
            tris += quad_tris(a, e, d, c)
        else:
            tris += [[a, c, d], [a, d, e]]
    return tris


def shortcut_tris(textured):
    z0, z1 = HALF_STRAIGHT - ROAD_HALF, HALF_STRAIGHT + ROAD_HALF
    x0, x1 = -RADIUS, RADIUS
    corners = [(x0, 0.0, z1), (x1, 0.0, z1), (x1, 0.0, z0), (x0, 0.0, z0)]
    if textured:
        return quad_tris(*corners, uv=(1.0, 2 * RADIUS / 2000.0))
    a, c, d, e = corners
    return [[a, c, d], [a, d, e]]


def ground_corners():
    h = GROUND_HALF
    return [(-h, GROUND_Y, h), (h, GROUND_Y, h), (h, GROUND_Y, -h), (-h, GROUND_Y, -h)]


def ground_floor_tris():
    """The ground's collision floor: the whole ground except the band under
    the start straight's road (x = RADIUS +- ROAD_HALF along the straight),
    where the grid stands."""
    h = GROUND_HALF
    x0, x1 = RADIUS - ROAD_HALF, RADIUS + ROAD_HALF

    def rect(xa, xb, za, zb):
        a, c, d, e = (xa, GROUND_Y, zb), (xb, GROUND_Y, zb), (xb, GROUND_Y, za), (xa, GROUND_Y, za)
        return [[a, c, d], [a, d, e]]

    return (rect(-h, x0, -h, h) + rect(x1, h, -h, h) + rect(x0, x1, -h, -HALF_STRAIGHT) +
            rect(x0, x1, HALF_STRAIGHT, h))


GROUND_TILES = 12


def ground_tiles():
    """The ground cut into GROUND_TILES x GROUND_TILES squares, so that the
    batched scenery's cells each hold their own part of it."""
    tris = []
    step = 2 * GROUND_HALF / GROUND_TILES
    # One image a tile: a texture repeated many times over a surface seen at
    # a grazing angle costs the software rasteriser dearly.
    repeat = 1.0
    for i in range(GROUND_TILES):
        for j in range(GROUND_TILES):
            x0, z0 = -GROUND_HALF + i * step, -GROUND_HALF + j * step
            x1, z1 = x0 + step, z0 + step
            tris += quad_tris((x0, GROUND_Y, z1), (x1, GROUND_Y, z1), (x1, GROUND_Y, z0), (x0, GROUND_Y, z0),
                              uv=(repeat, repeat))
    return tris


def tunnel_tris():
    x = -RADIUS
    w = ROAD_HALF + WALL_GAP
    y = TUNNEL_HEIGHT
    roof_top = quad_tris((x - w, y, TUNNEL_Z0), (x + w, y, TUNNEL_Z0), (x + w, y, TUNNEL_Z1), (x - w, y, TUNNEL_Z1),
                         uv=(1.0, (TUNNEL_Z1 - TUNNEL_Z0) / 2000.0))
    roof_under = quad_tris((x - w, y, TUNNEL_Z1), (x + w, y, TUNNEL_Z1), (x + w, y, TUNNEL_Z0), (x - w, y, TUNNEL_Z0),
                           uv=(1.0, (TUNNEL_Z1 - TUNNEL_Z0) / 2000.0))
    sides = []
    for sx in (x - w, x + w):
        sides += quad_tris((sx, WALL_HEIGHT, TUNNEL_Z0), (sx, WALL_HEIGHT, TUNNEL_Z1), (sx, y, TUNNEL_Z1),
                           (sx, y, TUNNEL_Z0))
        sides += quad_tris((sx, y, TUNNEL_Z0), (sx, y, TUNNEL_Z1), (sx, WALL_HEIGHT, TUNNEL_Z1),
                           (sx, WALL_HEIGHT, TUNNEL_Z0))
    return roof_top + roof_under + sides


def line_node(scene, name, points):
    data = b"".join(struct.pack("<3f", *p) for p in points)
    mesh = b.interleaved_mesh(len(points), 12, [(0, b.FLOAT, 3, None)], data,
                              [b.mesh_buffer(list(range(len(points))), kind=b.LINE_STRIP)], box=_box(points))
    return scene.node(name, mesh)


class _Scene:
    """Databases whose nodes carry one geometry each, with material
    bindings by buffer."""

    def __init__(self, textures=()):
        self.db = b.Database()
        self.mats = ta.materials_for(self.db, textures) if textures else {}
        self.count = 0

    def node(self, name, mesh, materials=(), position=(0.0, 0.0, 0.0), children=()):
        self.count += 1
        gid = "geo%d-%s" % (self.count, name)
        self.db.geometries.append(b.geometry(gid, mesh))
        return b.node("n%d-%s" % (self.count, name), name=name, position=position, children=children,
                      instances=[(3, b.instance("#" + gid, materials=[b.binding(self.mats[m]) for m in materials]))])

    def plain(self, name, position=(0.0, 0.0, 0.0), children=()):
        self.count += 1
        return b.node("n%d-%s" % (self.count, name), name=name, position=position, children=children)

    def write(self, nodes):
        self.db.visual_scenes = [b.visual_scene("main", nodes)]
        self.db.scene = [(6, b.instance("#main"))]
        return self.db.write()


def scene_database():
    s = _Scene([(t, True) for t in TEXTURES])
    road = road_sections()
    nodes = [s.node("main_road", textured_mesh([road[0], road[1]]), ["road.tga", "road_concrete.tga"]),
             s.node("shortcut_road", textured_mesh([shortcut_tris(True)]), ["road_concrete.tga"]),
             s.node("grass", textured_mesh([ground_tiles() + verge_sections()]), ["grass.tga"]),
             s.node("walls", textured_mesh([sum((wall_tris(line, True) for line in wall_lines()), [])]),
                    ["wall.tga"]),
             s.node("tunnel", textured_mesh([tunnel_tris()]), ["tunnel.tga"]),
             # The level-of-detail occluder: a low box around the infield.
             s.node("LOD_low", textured_mesh([quad_tris((-RADIUS + 3000, 0.0, 0.0), (RADIUS - 3000, 0.0, 0.0),
                                                        (RADIUS - 3000, 2000.0, 0.0),
                                                        (-RADIUS + 3000, 2000.0, 0.0))]), ["wall.tga"]),
             s.plain("track_sun", position=SUN_POSITION),
             line_node(s, "CENTER_ROUTE", centre_route()),
             line_node(s, "camera_customspline", camera_line())]
    nodes += [line_node(s, "start%d_customspline" % k, line) for k, line in enumerate(start_lines())]
    nodes += [line_node(s, "traffic_main", traffic_line()),
              line_node(s, "shortcut_customspline", shortcut_line())]
    return s.write(nodes)


def collision_database():
    s = _Scene()
    road = road_sections()
    strip = {k: [[c[:3] for c in tri] for tri in tris] for k, tris in road.items()}
    ground = ground_floor_tris() + [[c[:3] for c in tri] for tri in verge_sections()]
    walls = sum((wall_tris(line, False) for line in wall_lines()), [])
    s.db.materials = [b.material(name, 0) for name in ("molvan", "brick", "grass")]
    s.mats = {"molvan": 0, "brick": 1, "grass": 2}
    return s.write([
        s.node("Collision_Floor", plain_mesh([strip[0], strip[1], ground]), ["molvan", "brick", "grass"]),
        s.node("Collision_Wall", plain_mesh([walls])),
        s.node("CollisionFloor_shortcut", plain_mesh([shortcut_tris(False)]), ["brick"]),
    ])


def nitro_database():
    s = _Scene([("road.tga", True)])
    tris = quad_tris((RADIUS - 60.0, 2.0, 12000.0), (RADIUS + 60.0, 2.0, 12000.0), (RADIUS + 60.0, 2.0, 4000.0),
                     (RADIUS - 60.0, 2.0, 4000.0), uv=(1.0, 4.0))
    return s.write([s.node("nitro", textured_mesh([tris]), ["road.tga"])])


def extra_database():
    s = _Scene([("sky.tga", False)])
    sky = s.node("sky_mesh", ta.box_inside(SKY_HALF), ["sky.tga"])
    return s.write([s.plain("sky_skybox", children=[sky])])


# ----------------------------------------------------------------- images

def tga_pixels(width, height, pixel):
    """An uncompressed 32-bit TGA, bottom-up rows; pixel(x, y) gives RGBA
    with y counted from the top."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8)
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, bl, a = pixel(x, y)
            row += bytes((bl, g, r, a))
        rows.append(bytes(row))
    return header + b"".join(rows)


def _noise(x, y, seed):
    """A fixed hash of a pixel, 0..15."""
    return ((x * 73856093) ^ (y * 19349663) ^ (seed * 83492791)) % 16


def images():
    """The track's images by file name."""
    def road(x, y):
        # Grey asphalt with white edge lines and a dashed centre line.
        if x < 2 or x > 61:
            return (230, 230, 230, 255)
        if 31 <= x <= 32 and (y // 8) % 2 == 0:
            return (230, 230, 230, 255)
        g = 96 + _noise(x, y, 1)
        return (g, g, g, 255)

    def concrete(x, y):
        if x < 2 or x > 61:
            return (200, 40, 40, 255) if (y // 8) % 2 == 0 else (240, 240, 240, 255)
        g = 150 + _noise(x, y, 2)
        return (g, g, g - 10, 255)

    def grass(x, y):
        n = _noise(x, y, 3)
        return (40 + n, 140 + 2 * n, 40, 255)

    def wall(x, y):
        return (200, 60, 40, 255) if (x // 16 + y // 16) % 2 == 0 else (235, 235, 235, 255)

    def tunnel(x, y):
        g = 70 + _noise(x, y, 4)
        return (g, g, g + 10, 255)

    def sky(x, y):
        # Light blue at the top to pale at the horizon (v runs down the
        # box's sides).
        t = y / 63.0
        return (int(90 + 110 * t), int(150 + 80 * t), 240, 255)

    out = {"road.tga": tga_pixels(64, 64, road), "road_concrete.tga": tga_pixels(64, 64, concrete),
           "grass.tga": tga_pixels(64, 64, grass), "wall.tga": tga_pixels(64, 64, wall),
           "tunnel.tga": tga_pixels(64, 64, tunnel), "sky.tga": tga_pixels(64, 64, sky)}
    white = ta.tga(2, 2, (255, 255, 255, 255))
    for name in ["Car_Skidmark.tga", "Car_SkidmarkTurbo.tga", "Car_Nitro_Streak.tga"] + \
            ["rank_%d.tga" % n for n in range(1, 7)]:
        out[name] = white
    return out


def scene_archive():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in ((b.ZIP_ENTRY, scene_database()), ("dependancies.txt", TEXTURE_LIST)):
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return out.getvalue()


def zipped(data):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
        info = zipfile.ZipInfo(b.ZIP_ENTRY, date_time=(2020, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, data)
    return out.getvalue()


def files(base):
    """The track's files by name (relative to the data folder)."""
    out = {
        base + ".bdae": scene_archive(),
        base + "Col.bdae": zipped(collision_database()),
        base + "NitroLine.bdae": zipped(nitro_database()),
        base + "Extra.bdae": zipped(extra_database()),
        "shaders/track.vsh": ta.TRACK_VSH.encode(),
        "shaders/track.fsh": ta.TRACK_FSH.encode(),
        "shaders/sky.vsh": ta.SKY_VSH.encode(),
        "shaders/sky.fsh": ta.SKY_FSH.encode(),
    }
    out.update(images())
    return out
