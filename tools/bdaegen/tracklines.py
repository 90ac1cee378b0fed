#!/usr/bin/env python3
"""Track databases for the navigation-line tests of game/track: a track scene
whose spline nodes carry the guide lines, and collision scenes (a road of
floor rectangles with at most one small wall) to validate their lanes.

Usage: tracklines.py FOLDER

A spline node holds one geometry whose single buffer is a line strip of
float3 positions in vertex order; a collision section holds one triangle
geometry. Every y is 0 on the lines and FLOOR_Y on the floors.

lines.bdae, the root's children in order:
    "CENTER_ROUTE"          (0,0,0) (2000,0,0) (4000,0,0) (4000,0,4000)
                            (0,0,4000)
    "group"                 holds "camera_customspline" (0,0,4100)
                            (4000,0,4100) and "traffic_hidden" (not a
                            direct child of the root)
    "start0_customspline" to "start5_customspline" (start k: (100k,0,-100)
                            (100k,0,-50)); "start3_customspline" comes
                            last of them and is also a direct child name
                            that qualifies as a custom spline
    "traffic_main"          (100,0,-2000) (2100,0,-2000) (3900,0,-2000): open
    "shortcut_customspline" (1000,0,-300) (3000,0,-300)
    "traffic_loop_customspline" (500,0,500) (900,0,500) (900,0,700): closed
    "twin_customspline"     a mesh of two buffers
    "bare_customspline"     no mesh at all
    "Traffic_main"          a name differing from "traffic_main" in letter
                            case only, holding (0,0,-900) (10,0,-900): names
                            qualify case for case, so it is no line
crowded.bdae: "CENTER_ROUTE" as above, no "start2_customspline", the other
    fixed lines, then 40 children "traffic_00" to "traffic_39" of two points.
col_<case>.bdae: "Collision_Floor" and "Collision_Wall" (see COLLISION).
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bdaegen as b  # noqa: E402

FLOOR_Y = 50.0
CENTER = [(0, 0, 0), (2000, 0, 0), (4000, 0, 0), (4000, 0, 4000), (0, 0, 4000)]


def box_of(points):
    xs, ys, zs = zip(*points)
    return (min(xs), min(ys), min(zs), max(xs), max(ys), max(zs))


def strip(points, buffers=1):
    data = b"".join(struct.pack("<3f", *p) for p in points)
    index = list(range(len(points)))
    return b.interleaved_mesh(len(points), 12, [(0, b.FLOAT, 3, None)], data,
                              [b.mesh_buffer(index, kind=b.LINE_STRIP) for _ in range(buffers)],
                              box=box_of(points))


def triangles(tris):
    points = [p for t in tris for p in t]
    data = b"".join(struct.pack("<3f", *p) for p in points)
    return b.interleaved_mesh(len(points), 12, [(0, b.FLOAT, 3, None)], data,
                              [b.mesh_buffer(list(range(len(points))))], box=box_of(points))


class Scene:
    def __init__(self):
        self.db = b.Database()
        self.count = 0

    def mesh_node(self, name, mesh, children=()):
        self.count += 1
        geometry_id = "g%d" % self.count
        self.db.geometries.append(b.geometry(geometry_id, mesh))
        return b.node("n%d" % self.count, name=name, children=children,
                      instances=[(3, b.instance("#" + geometry_id))])

    def plain_node(self, name, children=()):
        self.count += 1
        return b.node("n%d" % self.count, name=name, children=children)

    def write(self, nodes):
        self.db.visual_scenes = [b.visual_scene("main", nodes)]
        self.db.scene = [(6, b.instance("#main"))]
        return self.db.write()


def start_line(k):
    return [(100.0 * k, 0, -100), (100.0 * k, 0, -50)]


def lines():
    s = Scene()
    nodes = [s.mesh_node("CENTER_ROUTE", strip(CENTER)),
             s.plain_node("group", [s.mesh_node("camera_customspline", strip([(0, 0, 4100), (4000, 0, 4100)])),
                                    s.mesh_node("traffic_hidden", strip([(0, 0, 9000), (10, 0, 9000)]))])]
    nodes += [s.mesh_node("start%d_customspline" % k, strip(start_line(k))) for k in (0, 1, 2, 4, 5, 3)]
    nodes += [s.mesh_node("traffic_main", strip([(100, 0, -2000), (2100, 0, -2000), (3900, 0, -2000)])),
              s.mesh_node("shortcut_customspline", strip([(1000, 0, -300), (3000, 0, -300)])),
              s.mesh_node("traffic_loop_customspline", strip([(500, 0, 500), (900, 0, 500), (900, 0, 700)])),
              s.mesh_node("twin_customspline", strip([(0, 0, 0), (10, 0, 0)], buffers=2)),
              s.plain_node("bare_customspline"),
              s.mesh_node("Traffic_main", strip([(0, 0, -900), (10, 0, -900)]))]
    return s.write(nodes)


def crowded():
    s = Scene()
    nodes = [s.mesh_node("CENTER_ROUTE", strip(CENTER)),
             s.mesh_node("camera_customspline", strip([(0, 0, 4100), (4000, 0, 4100)]))]
    nodes += [s.mesh_node("start%d_customspline" % k, strip(start_line(k))) for k in (0, 1, 3, 4, 5)]
    nodes += [s.mesh_node("traffic_%02d" % k, strip([(10.0 * k, 0, -3000), (10.0 * k, 0, -2900)]))
              for k in range(40)]
    return s.write(nodes)


def rect(x0, z0, x1, z1, y=FLOOR_Y):
    return [((x0, y, z0), (x1, y, z0), (x1, y, z1)), ((x0, y, z0), (x1, y, z1), (x0, y, z1))]


def holed(x0, z0, x1, z1):
    """The road's floor with a rectangular hole."""
    return (rect(-3000, -3000, x0, 7000) + rect(x1, -3000, 7000, 7000) + rect(x0, -3000, x1, z0) +
            rect(x0, z1, x1, 7000))


def wall_x(x, z0, z1):
    """A wall in the plane x = x from z0 to z1, from y -100 to 300."""
    return [((x, -100, z0), (x, 300, z0), (x, -100, z1)), ((x, 300, z0), (x, 300, z1), (x, -100, z1))]


def wall_z(z, x0, x1):
    return [((x0, -100, z), (x0, 300, z), (x1, -100, z)), ((x0, 300, z), (x1, 300, z), (x1, -100, z))]


ROAD = rect(-3000, -3000, 7000, 7000)
# Far off the road: a wall section the quadtree can hold when a case has none.
NO_WALL = wall_x(-20000, -20000, -19990)
COLLISION = {
    "open": (ROAD, NO_WALL),
    "hole_at_point": (holed(1900, 1400, 2100, 1600), NO_WALL),
    "hole_at_first_point": (holed(1400, -100, 1600, 100), NO_WALL),
    "wall_across": (ROAD, wall_x(3000, 1490, 1510)),
    "wall_beside": (ROAD, wall_z(1700, 1990, 2010)),
    "wall_outer_edge": (ROAD, wall_x(3000, 1530, 1550)),
    "wall_inner_edge": (ROAD, wall_x(3000, 1450, 1470)),
    "wall_between": (ROAD, wall_z(1200, 1990, 2010)),
}


def collision(floor, wall):
    s = Scene()
    return s.write([s.mesh_node("Collision_Floor", triangles(floor)), s.mesh_node("Collision_Wall", triangles(wall))])


def run(folder):
    os.makedirs(folder, exist_ok=True)
    files = {"lines.bdae": lines(), "crowded.bdae": crowded()}
    for name, (floor, wall) in COLLISION.items():
        files["col_%s.bdae" % name] = collision(floor, wall)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: tracklines.py FOLDER")
    run(sys.argv[1])
