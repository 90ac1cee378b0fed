#!/usr/bin/env python3
"""The sample cars and traffic: car packs (tools/packs/packwriter.py) with
their info, attributes, torque curves, paint colours, decal layouts and
names; their models (tools/bdaegen) with the mesh nodes the race car looks
for; their body, mask, wheel, light and decal images; and one traffic kind.

Cars (game units, 92 a metre; +z forward, +y up, x to the left):
    "Car00.car"  a coupe, class 1, 4.5 m x 1.9 m x 1.3 m
    "Car01.car"  a sedan, class 2, 4.8 m x 1.9 m x 1.5 m
    "Car02.car"  a motorbike (info field 13 = 1), class 2, 2.1 m x 0.8 m,
                 locked until the career's first star
Each model "CarNN.bdae" (and the same bytes as "CarNN_NoMorph.bdae",
"CarNN_HiRes.bdae", "CarNN_HiResNoMorph.bdae") holds under its root:
"BoxRes", "LowRes" (the body on "CarNN_Body_low.tga"), "FullRes" and "HiRes"
(the body on "CarNN_Body.tga"), "Wheel_FL" ... "Wheel_BR" (wheels on
"wheel.tga"), the rim and high-resolution wheel nodes, "GlowHead",
"LightsHeadOn", "GlowStop", "LightsStopOn", "GlowReverse", "GlassLights",
"ShadowPlane", "ParticleWheelFL" ... "ParticleWheelBR", "ParticleFireL",
"ParticleFireR", "BrakeL", "BrakeR", "Driver", "Rank" and "Damage_Effect".
The traffic kind "TrafficSedan" is a van-like box; its pack holds its model.
"""

import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bdaegen"))
sys.path.insert(0, os.path.join(HERE, "..", "packs"))
import bdaegen as b  # noqa: E402
import packwriter as p  # noqa: E402
import sampletrack as st  # noqa: E402

M = st.UNITS_PER_METRE


class CarKind:
    def __init__(self, name, car_id, cls, length, width, height, colours, motorbike=False, sound=0,
                 attributes=None, torque=None, stars=None):
        self.name, self.car_id, self.cls = name, car_id, cls
        # None: the player owns the car from the start; else it is locked
        # until the career's stars reach this many.
        self.stars = stars
        self.length, self.width, self.height = length * M, width * M, height * M
        self.colours, self.motorbike, self.sound = colours, motorbike, sound
        self.attributes = attributes or dict(p.SAMPLE_CAR_ATTRIBUTES)
        self.torque = torque or list(p.SAMPLE_CAR_TORQUE)


def _race_car_attributes(changes=None):
    a = dict(p.SAMPLE_CAR_ATTRIBUTES)
    a.update(changes or {})
    # The engine speed of an automatic up-shift (raw attribute 85, also the
    # engine sound's rev limit), 500 rpm below the engine's most. Without it
    # every gear's up-shift speed lay below idle: a car standing on the grid
    # shifted up through all five gears before it moved, while the AI cars
    # behind it left on their nitro.
    a[85] = a[84] - 500
    return a


def _bike_attributes():
    # 250 kg, 1.45 m wheelbase, narrow track, lighter and quicker to rev.
    return _race_car_attributes({0: 2.1, 1: 0.8, 3: 1.45, 4: 0.6, 5: 0.6, 8: 250, 84: 9000, 102: 0.3})


def _sedan_attributes():
    return _race_car_attributes({0: 4.8, 3: 2.8, 8: 1600})


CARS = [
    CarKind("Car00", 1, 1, 4.5, 1.9, 1.3, [(0xC81E1E, 0xF0F0F0, 0x808080), (0x1E50C8, 0xF0F0F0, 0x404040)],
            attributes=_race_car_attributes()),
    CarKind("Car01", 2, 2, 4.8, 1.9, 1.5, [(0x1E8C3C, 0xE0E0E0, 0x606060)], sound=1,
            attributes=_sedan_attributes(), torque=[int(v * 1.15) for v in p.SAMPLE_CAR_TORQUE]),
    CarKind("Car02", 3, 2, 2.1, 0.8, 1.2, [(0xF0C814, 0x202020, 0x303030)], motorbike=True, sound=1,
            attributes=_bike_attributes(), torque=[int(v * 0.35) for v in p.SAMPLE_CAR_TORQUE], stars=1),
]
TRAFFIC = CarKind("TrafficSedan", 0, 0, 5.0, 2.0, 2.0, [(0xD0D0D0, 0, 0)])

SHARED_IMAGES = ["wheel.tga", "lights_head.tga", "lights_stop.tga", "lights_reverse.tga", "shadow.tga",
                 "decal_stripe.tga", "decal_number.tga"]


# ----------------------------------------------------------------- meshes

def box_tris(x0, x1, y0, y1, z0, z1, uv_rect=(0.0, 0.0, 1.0, 1.0)):
    """A closed box seen from outside, each face over the uv rectangle."""
    u0, v0, u1, v1 = uv_rect

    def face(a, c, d, e):
        return [[(*a, u0, v1), (*c, u1, v1), (*d, u1, v0)], [(*a, u0, v1), (*d, u1, v0), (*e, u0, v0)]]
    return (face((x1, y0, z1), (x0, y0, z1), (x0, y1, z1), (x1, y1, z1)) +     # front (+z)
            face((x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0)) +     # back
            face((x0, y0, z1), (x0, y0, z0), (x0, y1, z0), (x0, y1, z1)) +     # left (-x)
            face((x1, y0, z0), (x1, y0, z1), (x1, y1, z1), (x1, y1, z0)) +     # right
            face((x0, y1, z0), (x1, y1, z0), (x1, y1, z1), (x0, y1, z1)) +     # top
            face((x0, y0, z1), (x1, y0, z1), (x1, y0, z0), (x0, y0, z0)))      # bottom


def body_tris(car):
    """The body: a lower box and a cabin (none on the bike), uv split so the
    lower half of the body image covers the lower box."""
    w, h, l = car.width / 2, car.height, car.length / 2
    clear = 0.12 * M
    if car.motorbike:
        return (box_tris(-w * 0.5, w * 0.5, clear + 0.1 * M, h * 0.55, -l * 0.6, l * 0.7, (0, 0.5, 1, 1)) +
                box_tris(-w * 0.35, w * 0.35, h * 0.55, h, -l * 0.25, l * 0.1, (0, 0, 1, 0.5)))
    return (box_tris(-w, w, clear, h * 0.55, -l, l, (0, 0.5, 1, 1)) +
            box_tris(-w * 0.85, w * 0.85, h * 0.55, h, -l * 0.45, l * 0.3, (0, 0, 1, 0.5)))


def wheel_tris(radius, width, sides=10):
    """A wheel about the x axis centred on the origin."""
    tris = []
    hw = width / 2
    for k in range(sides):
        a0, a1 = 2 * math.pi * k / sides, 2 * math.pi * (k + 1) / sides
        p0 = (math.sin(a0) * radius, math.cos(a0) * radius)
        p1 = (math.sin(a1) * radius, math.cos(a1) * radius)
        u0, u1 = k / sides, (k + 1) / sides
        # Tread.
        tris += [[(hw, p0[1], p0[0], u0, 0.0), (-hw, p0[1], p0[0], u0, 1.0), (-hw, p1[1], p1[0], u1, 1.0)],
                 [(hw, p0[1], p0[0], u0, 0.0), (-hw, p1[1], p1[0], u1, 1.0), (hw, p1[1], p1[0], u1, 0.0)]]
        # Both sides.
        for x, flip in ((hw, False), (-hw, True)):
            c = (x, 0.0, 0.0, 0.5, 0.5)
            q0 = (x, p0[1], p0[0], 0.5 + 0.5 * math.sin(a0), 0.5 + 0.5 * math.cos(a0))
            q1 = (x, p1[1], p1[0], 0.5 + 0.5 * math.sin(a1), 0.5 + 0.5 * math.cos(a1))
            tris.append([c, q1, q0] if not flip else [c, q0, q1])
    return tris


def quad_tris(cx, cy, cz, hw, hh, facing):
    """A quad in a plane of constant z facing +z (facing 1) or -z (-1)."""
    a, c = (cx - hw * facing, cy - hh, cz), (cx + hw * facing, cy - hh, cz)
    d, e = (cx + hw * facing, cy + hh, cz), (cx - hw * facing, cy + hh, cz)
    return [[(*a, 0.0, 1.0), (*c, 1.0, 1.0), (*d, 1.0, 0.0)], [(*a, 0.0, 1.0), (*d, 1.0, 0.0), (*e, 0.0, 0.0)]]


def wheel_places(car):
    w, l = car.width / 2, car.length / 2
    r = 0.33 * M
    if car.motorbike:
        return {"FL": (0.0, r, l * 0.62), "FR": (0.0, r, l * 0.62), "BL": (0.0, r, -l * 0.55),
                "BR": (0.0, r, -l * 0.55)}
    return {"FL": (w * 0.85, r, l * 0.65), "FR": (-w * 0.85, r, l * 0.65), "BL": (w * 0.85, r, -l * 0.62),
            "BR": (-w * 0.85, r, -l * 0.62)}


def model_database(car, traffic=False):
    """The asset database of one car (or the traffic kind)."""
    body_image = car.name + "_Body.tga"
    textures = [(body_image, True), (car.name + "_Body_low.tga", True)] + [(n, True) for n in SHARED_IMAGES]
    s = st._Scene(textures)
    nodes = []
    body = st.textured_mesh([body_tris(car)])
    low = st.textured_mesh([body_tris(car)])
    w, h, l = car.width / 2, car.height, car.length / 2
    if traffic:
        nodes.append(s.node("body", st.textured_mesh([box_tris(-w, w, 0.15 * M, h, -l, l)]), [body_image]))
    else:
        nodes.append(s.node("BoxRes", st.textured_mesh([box_tris(-w, w, 0.15 * M, h * 0.8, -l, l)]),
                            [car.name + "_Body_low.tga"]))
        nodes.append(s.node("LowRes", low, [car.name + "_Body_low.tga"]))
        nodes.append(s.node("FullRes", body, [body_image]))
        nodes.append(s.node("HiRes", st.textured_mesh([body_tris(car)]), [body_image]))
    wheel_width = 0.12 * M if car.motorbike else 0.22 * M
    for corner, (x, y, z) in wheel_places(car).items():
        nodes.append(s.node("Wheel_" + corner, st.textured_mesh([wheel_tris(0.33 * M, wheel_width)]), ["wheel.tga"],
                            position=(x, y, z)))
        if not traffic:
            nodes.append(s.plain("Rim_" + corner, position=(x, y, z)))
            nodes.append(s.plain("RimHiRes_" + corner, position=(x, y, z)))
            nodes.append(s.plain("WheelHiRes_" + corner, position=(x, y, z)))
            nodes.append(s.plain("ParticleWheel" + corner, position=(x, 0.0, z)))
    lamp_y = car.height * 0.42
    lamp_x = w * 0.6 if not car.motorbike else 0.0
    heads = []
    stops = []
    for side in ((lamp_x, -lamp_x) if lamp_x else (0.0,)):
        heads += quad_tris(side, lamp_y, l + 2.0, 0.14 * M, 0.07 * M, 1)
        stops += quad_tris(side, lamp_y, -l - 2.0, 0.14 * M, 0.06 * M, -1)
    if not traffic:
        nodes.append(s.node("GlowHead", st.textured_mesh([heads]), ["lights_head.tga"]))
        nodes.append(s.node("LightsHeadOn", st.textured_mesh([heads]), ["lights_head.tga"]))
        nodes.append(s.node("GlowStop", st.textured_mesh([stops]), ["lights_stop.tga"]))
        nodes.append(s.node("LightsStopOn", st.textured_mesh([stops]), ["lights_stop.tga"]))
        nodes.append(s.node("GlowReverse", st.textured_mesh([quad_tris(0.0, lamp_y * 0.8, -l - 2.0, 0.08 * M,
                                                                        0.04 * M, -1)]), ["lights_reverse.tga"]))
        nodes.append(s.plain("GlassLights"))
        shadow = [[(w * 1.1, 2.0, l * 1.1, 0, 1), (-w * 1.1, 2.0, l * 1.1, 1, 1), (-w * 1.1, 2.0, -l * 1.1, 1, 0)],
                  [(w * 1.1, 2.0, l * 1.1, 0, 1), (-w * 1.1, 2.0, -l * 1.1, 1, 0), (w * 1.1, 2.0, -l * 1.1, 0, 0)]]
        nodes.append(s.node("ShadowPlane", st.textured_mesh([shadow]), ["shadow.tga"]))
        for name, place in (("ParticleFireL", (w * 0.4, 0.3 * M, -l)), ("ParticleFireR", (-w * 0.4, 0.3 * M, -l)),
                            ("BrakeL", (lamp_x, lamp_y, -l)), ("BrakeR", (-lamp_x, lamp_y, -l)),
                            ("Driver", (0.0, car.height * 0.6, 0.0)), ("Rank", (0.0, car.height + 60.0, 0.0)),
                            ("Damage_Effect", (0.0, car.height * 0.5, l * 0.7))):
            nodes.append(s.plain(name, position=place))
    else:
        nodes.append(s.node("lights", st.textured_mesh([heads + stops]), ["lights_head.tga"]))
    return s.write([s.plain(car.name, children=nodes)])


# ----------------------------------------------------------------- images

def body_image(car, size):
    """The body image: the paint base (light grey, shaded towards the
    bottom) with dark window bands in the top half."""
    def pixel(x, y):
        if y < size // 2 and size // 8 < y < 3 * size // 8 and size // 8 < x < 7 * size // 8:
            return (30, 40, 60, 255)
        shade = 230 - (y * 60) // size
        return (shade, shade, shade, 255)
    return st.tga_pixels(size, size, pixel)


def mask_image(size):
    """The paint mask: green (slot 1) over the body, red (slot 2) in a band
    along the sides, black (unpainted) on the windows."""
    def pixel(x, y):
        if y < size // 2 and size // 8 < y < 3 * size // 8 and size // 8 < x < 7 * size // 8:
            return (0, 0, 0, 255)
        if 5 * size // 8 < y < 11 * size // 16:
            return (255, 0, 0, 255)
        return (0, 255, 0, 255)
    return st.tga_pixels(size, size, pixel)


def shared_images():
    def wheel(x, y):
        r = math.hypot(x - 15.5, y - 15.5)
        return (40, 40, 40, 255) if r > 10 else (170, 170, 180, 255)
    return {
        "wheel.tga": st.tga_pixels(32, 32, wheel),
        "lights_head.tga": st.tga_pixels(8, 8, lambda x, y: (255, 250, 220, 255)),
        "lights_stop.tga": st.tga_pixels(8, 8, lambda x, y: (230, 20, 20, 255)),
        "lights_reverse.tga": st.tga_pixels(8, 8, lambda x, y: (250, 250, 250, 255)),
        "shadow.tga": st.tga_pixels(16, 16, lambda x, y: (0, 0, 0, max(0, 160 - 20 * int(math.hypot(x - 7.5,
                                                                                                 y - 7.5))))),
        "decal_stripe.tga": st.tga_pixels(32, 16, lambda x, y: (255, 255, 255, 255 if 4 <= y < 12 else 0)),
        "decal_number.tga": st.tga_pixels(16, 16, lambda x, y: (20, 20, 20, 255 if 3 <= x < 13 else 0)),
    }


# ----------------------------------------------------------------- packs

def decal_entry(images, modules, placements, frames):
    """A car pack's decal entry: a 16-bit and a 32-bit word; per image a
    32-bit name length, the name ending with a zero, and the 32-bit image
    id, then a 32-bit zero; the modules (u16 count; image id byte, x, y,
    width, height as i16); the placements (u16 count; module index low
    byte, x, y as i16, flags byte with the index's high bits in bits 6-7);
    the frames (u16 count; count byte, a zero byte, first placement u16)
    and four zero bytes per frame."""
    data = struct.pack("<HI", 7, 0)
    for image_id, name in images:
        raw = name.encode() + b"\0"
        data += struct.pack("<I", len(raw)) + raw + struct.pack("<I", image_id)
    data += struct.pack("<I", 0)
    data += struct.pack("<H", len(modules))
    for image_id, (x, y, w, h) in modules:
        data += struct.pack("<Bhhhh", image_id, x, y, w, h)
    data += struct.pack("<H", len(placements))
    for module_index, x, y, flags in placements:
        data += struct.pack("<BhhB", module_index & 0xFF, x, y, (flags & 0x3F) | ((module_index >> 8) << 6))
    data += struct.pack("<H", len(frames))
    for count, first in frames:
        data += struct.pack("<BBH", count, 0, first)
    data += b"\0" * (4 * len(frames))
    return data


def sample_decals():
    """Two decal images; frame 0 a side stripe, frame 1 the stripe and a
    number panel."""
    return decal_entry([(1, "decal_stripe.tga"), (2, "decal_number.tga")],
                       [(1, (0, 0, 32, 16)), (2, (0, 0, 16, 16))],
                       [(0, 40, 160, 0), (0, 40, 160, 0), (1, 100, 60, 0)],
                       [(1, 0), (2, 1)])


def car_pack(car):
    # Word 8 is the sound type: the engine sound set of the player's car
    # (an opponent's is the next set).
    # Word 14 is the car's state at the start (3 owned, 0 locked), word 57
    # the career stars that unlock it.
    words = {0: car.car_id, 5: 5000 * car.car_id, 8: car.sound, 11: car.cls, 13: 1 if car.motorbike else 0,
             14: 3 if car.stars is None else 0, 42: 0, 43: 0, 57: car.stars or 0, 58: len(car.colours)}
    for k, colour in enumerate(car.colours):
        for j in range(3):
            words[59 + 3 * k + j] = colour[j]
    strings = p.car_strings({(1, 0): "Sample", (1, 1): car.name})
    return p.car_pack(p.car_info(words), attributes=p.car_attribute_words(car.attributes), torque=car.torque,
                      decal=sample_decals(), strings=strings)


def traffic_pack():
    return p.traffic_pack(attributes=p.car_attribute_words(TRAFFIC.attributes), torque=TRAFFIC.torque,
                          scene=model_database(TRAFFIC, traffic=True))


def files():
    out = {}
    for i, car in enumerate(CARS):
        out[p.CAR_FILES[i]] = car_pack(car)
        model = model_database(car)
        for suffix in (".bdae", "_NoMorph.bdae", "_HiRes.bdae", "_HiResNoMorph.bdae"):
            out[car.name + suffix] = model
        out[car.name + "_Body.tga"] = body_image(car, 128)
        out[car.name + "_Body_low.tga"] = body_image(car, 64)
        out[car.name + "_mask.tga"] = mask_image(128)
        out[car.name + "_mask_low.tga"] = mask_image(64)
    out.update(shared_images())
    traffic = traffic_pack()
    # One traffic kind: the catalogue's nine names all carry it, so that the
    # traffic of every line drives the same vehicle.
    for name in p.TRAFFIC_FILES:
        out[name] = traffic
    out[TRAFFIC.name + "_Body.tga"] = body_image(TRAFFIC, 64)
    out[TRAFFIC.name + "_Body_low.tga"] = body_image(TRAFFIC, 32)
    return out
