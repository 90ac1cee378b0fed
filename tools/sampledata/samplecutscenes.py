#!/usr/bin/env python3
"""The race's extra scenes of the sample data set: the cut-scene cameras
that the race start, the countdown and the race end play, written with the
project's .bdae writer (tools/bdaegen).

Each scene is placed by the game at a car (the race start at the end of the
player's start line, the others at the player's car), turned to its
heading: in a scene's own frame the car stands at the origin, +z is ahead
of it and +y is up. Units are the track's (92 a metre).

    carstart.bdae        "racestart_cam" sweeps in front of the grid while
                         the cars drive to it, looking at the player's place;
                         clip "racestart_anim"
    countdownintro.bdae  "countdown_cam" circles the player's car from ahead
                         to behind it (where the race camera takes over);
                         clip "countdown_anim", up node "UpVector"
    outro.bdae,          "outro_cam" turns about the car ("outro_anim"),
    outronowin.bdae      then holds still ("outrostillanim"); the car node
                         "outro_car" (up node "UpNode") stays at the origin
                         ("outrocar_anim")
    relative_cam.bdae    "relative_cam" behind the car ("camangle1"), a turn
                         to its side ("camangle11") and a slow orbit
                         ("camangle12"); up node "relative_up"

and the unlocks page's scene, in which a newly unlocked car is shown:

    unlock.bdae          the still camera "unlock_cam", ahead of the car's
                         front left and above it, looking at the car, which
                         the page puts at (146, 41, 340) turned by its angles
                         (0.07, 1.082, 0)

A camera node carries a database camera aimed at a still target node; its
up node is its child, straight above it. Every clip's keys are linear
(camera positions at KEY_STEP ms), all of one scene in one timeline.

camera_keys(name) gives a scene's camera clip as (clip, [(ms, (x, y, z))])
for the tests that check where the game's camera goes.
"""

import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bdaegen"))
import bdaegen as b  # noqa: E402

KEY_STEP = 250
# The countdown's circle: radius and height about the player's car, from
# COUNTDOWN_FROM degrees (0 is straight ahead, turning through the car's
# right) to straight behind it, in COUNTDOWN_MS.
COUNTDOWN_RADIUS = 700.0
COUNTDOWN_HEIGHT = 180.0
COUNTDOWN_FROM = 20.0
COUNTDOWN_MS = 3000
COUNTDOWN_TARGET = (0.0, 60.0, 0.0)
# The race start: a straight sweep ahead of the grid.
RACESTART_FROM = (900.0, 150.0, 2200.0)
RACESTART_TO = (350.0, 260.0, 1200.0)
RACESTART_MS = 4000
RACESTART_TARGET = (0.0, 60.0, 0.0)
# The outro: a turn about the car, then still.
OUTRO_RADIUS = 800.0
OUTRO_HEIGHT = 200.0
OUTRO_MS = 3000
OUTRO_STILL_MS = 1000
OUTRO_TARGET = (0.0, 60.0, 0.0)
UP_OFFSET = (0.0, 1000.0, 0.0)


def _circle(radius, height, start_deg, end_deg, ms, offset=0):
    keys = []
    for t in range(0, ms + 1, KEY_STEP):
        a = math.radians(start_deg + (end_deg - start_deg) * t / ms)
        keys.append((offset + t, (radius * math.sin(a), height, radius * math.cos(a))))
    return keys


def _line(start, end, ms, offset=0):
    keys = []
    for t in range(0, ms + 1, KEY_STEP):
        f = t / ms
        keys.append((offset + t, tuple(s + (e - s) * f for s, e in zip(start, end))))
    return keys


def _still(position, ms, offset=0):
    return [(offset, position), (offset + ms, position)]


def camera_clips(name):
    """The scene's camera clips: [(clip, [(ms, position)])] in timeline
    order (each clip's keys at the clip's own times)."""
    if name == "countdownintro.bdae":
        return [("countdown_anim", _circle(COUNTDOWN_RADIUS, COUNTDOWN_HEIGHT, COUNTDOWN_FROM, 180.0, COUNTDOWN_MS))]
    if name == "carstart.bdae":
        return [("racestart_anim", _line(RACESTART_FROM, RACESTART_TO, RACESTART_MS))]
    if name in ("outro.bdae", "outronowin.bdae"):
        turn = _circle(OUTRO_RADIUS, OUTRO_HEIGHT, 0.0, 120.0, OUTRO_MS)
        return [("outro_anim", turn), ("outrostillanim", _still(turn[-1][1], OUTRO_STILL_MS, OUTRO_MS + 1))]
    if name == "relative_cam.bdae":
        behind = (0.0, 200.0, -600.0)
        side = _circle(650.0, 180.0, 180.0, 90.0, 2000, 1001)
        orbit = _circle(650.0, 180.0, 90.0, -90.0, 2000, 3002)
        return [("camangle1", _still(behind, 1000)), ("camangle11", side), ("camangle12", orbit)]
    raise KeyError(name)


def camera_keys(name):
    """The first camera clip of a scene: (clip, [(ms, position)])."""
    return camera_clips(name)[0]


# The scenes' node names (the game's extra-scene table).
SCENES = {
    "carstart.bdae": dict(camera="racestart_cam", up=None, target=RACESTART_TARGET),
    "countdownintro.bdae": dict(camera="countdown_cam", up="UpVector", target=COUNTDOWN_TARGET),
    "outro.bdae": dict(camera="outro_cam", up=None, target=OUTRO_TARGET, car="outro_car", car_up="UpNode",
                       car_clip="outrocar_anim"),
    "outronowin.bdae": dict(camera="outro_cam", up=None, target=OUTRO_TARGET, car="outro_car", car_up="UpNode",
                            car_clip="outrocar_anim"),
    "relative_cam.bdae": dict(camera="relative_cam", up="relative_up", target=(0.0, 60.0, 0.0)),
}


def scene_bytes(name):
    row = SCENES[name]
    clips = camera_clips(name)
    cam = row["camera"]
    target = cam + "_target"
    keys = [k for _, clip_keys in clips for k in clip_keys]
    db = b.Database()
    db.cameras = [b.camera(cam + "-lens", "#" + target, fov=50.0, aspect=1024.0 / 600.0, near=10.0, far=60000.0)]
    children = [b.node(row["up"], name=row["up"], position=UP_OFFSET)] if row["up"] else []
    nodes = [b.node(cam, name=cam, position=keys[0][1], children=children,
                    instances=[(1, b.instance("#" + cam + "-lens"))]),
             b.node(target, name=target, position=row["target"])]
    if "car" in row:
        nodes.append(b.node(row["car"], name=row["car"]))
        nodes.append(b.node(row["car_up"], name=row["car_up"], position=(0.0, 100.0, 0.0)))
    db.visual_scenes = [b.visual_scene("s", nodes)]
    db.scene = [(6, b.instance("#s"))]
    times = [t for t, _ in keys]
    values = [v for _, p in keys for v in p]
    sources = [(len(times), struct.pack("<%di" % len(times), *times)),
               (len(values), struct.pack("<%df" % len(values), *values))]
    db.animations = [b.keyed_animation(cam + "-move", [b.channel(cam, 1)], [b.keyed_sampler(0, 1)])]
    end = times[-1]
    db.clips = [b.clip(clip, clip_keys[0][0], clip_keys[-1][0]) for clip, clip_keys in clips]
    if "car_clip" in row:
        db.clips.append(b.clip(row["car_clip"], 0, clips[0][1][-1][0]))
    db.segments = [b.keyed_segment(0, end + 1, b.key_block(sources))]
    db.whole_range = ("whole", 0, end)
    return db.write()


# The unlocks page's camera: where it stands and what it looks at. The page
# draws the scene over the whole screen and shows it through its 400 x 220
# box at (312, 260) of 1024 x 600, so the camera (45 degrees across, the
# screen's aspect) frames the car there rather than at the screen's middle:
# 35 degrees off the car's heading (towards its front left), 16 degrees
# above it, 1750 units from its middle, aimed 84 units above that middle.
# The longest sample car (the 4.8 m sedan, with its shadow plane) then fits
# the box with 20 pixels or more to spare on every side.
UNLOCK_CAMERA = (-619.0, 592.0, 1833.0)
UNLOCK_TARGET = (146.0, 194.0, 335.0)


def unlock_scene_bytes():
    db = b.Database()
    db.cameras = [b.camera("unlock_cam-lens", "#unlock_target", fov=45.0, aspect=1024.0 / 600.0, near=10.0,
                           far=20000.0)]
    db.visual_scenes = [b.visual_scene("s", [
        b.node("unlock_cam", name="unlock_cam", position=UNLOCK_CAMERA, instances=[(1, b.instance("#unlock_cam-lens"))]),
        b.node("unlock_target", name="unlock_target", position=UNLOCK_TARGET)])]
    db.scene = [(6, b.instance("#s"))]
    return db.write()


def files():
    out = {name: scene_bytes(name) for name in SCENES}
    out["unlock.bdae"] = unlock_scene_bytes()
    return out


if __name__ == "__main__":
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for file_name, data in files().items():
        with open(os.path.join(out, file_name), "wb") as f:
            f.write(data)
