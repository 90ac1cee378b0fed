#!/usr/bin/env python3
"""The race's effect files of the sample data set, from the project's .bdae
writer (tools/bdaegen) and computed images. Everything is computed: the same
call writes the same bytes.

Files (relative to the data folder):
    PostEffect.bdae, LensAnimation.bdae, shaders/post/
                          the post effects: the plain copy of the race's
                          frame, the radial blur and the lens animation
                          (tools/bdaegen/posteffects.py)
    CustomEffects.bdae    "Lens Flare Effect": the flare's texture times the
                          elements' colours, added to the frame
    ShadowNeon.bdae, shadow2.tga
                          "ShadowNeon-fx": the player's car's blob shadow,
                          dark under the car, with a glow of "neonColor"
                          around it
    Minimap.bdae, minimapmask.tga, minimap01_bahamas.tga, minimapcar0.tga,
    minimapcar1.tga       "Minimap-fx" (technique "Minimap"): the map of the
                          sample track (track id 1 reads the first map row)
                          through a round mask, and the cars' icons
    RainDropEffect.tga, RainEffect.tga, SnowEffect.tga
                          the weather's falling drops and the drops on the
                          screen (four 32 x 32 images side by side)
    shaders/fx/           the GLSL files of the effects above
"""

import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "bdaegen"))
import defaulteffects  # noqa: E402
import flinteffects  # noqa: E402
import posteffects  # noqa: E402
from bdaegen import Database, floats  # noqa: E402
from effects import (FLOAT4, FLOAT4X4, SAMPLER2D, TEXTURE, binding, effect, fixed_binding, pass_gles, pass_gles2,  # noqa: E402
                     render_states, sampler_param, technique, value_param)
import sampletrack as st  # noqa: E402

ONE, SRC_ALPHA, ONE_MINUS_SRC_ALPHA = 1, 4, 5
LESS_OR_EQUAL = 3
BLEND, DEPTH_TEST, DEPTH_WRITE = 1 << 19, 1 << 22, 1 << 23

# The first map row: world units per map unit (the map image spans one map
# unit, centred on the world's origin).
MINIMAP_SCALE = 310000.0
MINIMAP_SIZE = 256
# The road drawn on the map a little wider than it is, to be seen.
MINIMAP_ROAD_HALF = 1800.0

SHADERS = {
    # The vertex shaders of a textured pass with and without the vertex
    # colour are the Flash renderer's and the engine's own.
    "flare.vsh": flinteffects.SHADERS["flint.vsh"],
    "textured.vsh": defaulteffects.SHADERS["textured.vsh"],
    "flare.fsh": "uniform sampler2D Texture0;\n"
                 "varying mediump vec2 v_uv;\n"
                 "varying lowp vec4 v_color;\n"
                 "void main(void) { gl_FragColor = texture2D(Texture0, v_uv) * v_color; }\n",
    # The texture's red says how much of the glow colour shows; its alpha
    # how opaque the shadow is.
    "neon.fsh": "uniform sampler2D DiffSampler;\n"
                "uniform mediump vec4 neonColor;\n"
                "varying mediump vec2 v_uv;\n"
                "void main(void)\n"
                "{\n"
                "    mediump vec4 texel = texture2D(DiffSampler, v_uv);\n"
                "    gl_FragColor = vec4(neonColor.rgb * texel.r, texel.a);\n"
                "}\n",
    "minimap.vsh": "attribute highp vec4 Vertex;\n"
                   "attribute mediump vec2 TexCoord0;\n"
                   "attribute mediump vec2 TexCoord1;\n"
                   "uniform highp mat4 WorldViewProjectionMatrix;\n"
                   "uniform highp mat4 DifMatrix;\n"
                   "uniform highp mat4 MaskMatrix;\n"
                   "varying highp vec2 v_map;\n"
                   "varying mediump vec2 v_mask;\n"
                   "void main(void)\n"
                   "{\n"
                   "    v_map = (DifMatrix * vec4(TexCoord0, 1.0, 0.0)).xy;\n"
                   "    v_mask = (MaskMatrix * vec4(TexCoord1, 1.0, 0.0)).xy;\n"
                   "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                   "}\n",
    "minimap.fsh": "uniform sampler2D DiffuseSampler;\n"
                   "uniform sampler2D MaskSampler;\n"
                   "varying highp vec2 v_map;\n"
                   "varying mediump vec2 v_mask;\n"
                   "void main(void)\n"
                   "{\n"
                   "    mediump vec4 texel = texture2D(DiffuseSampler, v_map);\n"
                   "    gl_FragColor = vec4(texel.rgb, texel.a * texture2D(MaskSampler, v_mask).a);\n"
                   "}\n",
}

IDENTITY = (1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0)


def _states(dst, depth_test):
    flags = (LESS_OR_EQUAL << 12) | BLEND | (DEPTH_TEST if depth_test else 0)
    return render_states(src=SRC_ALPHA, dst=dst, flags=flags)


def _effect(name, technique_name, vertex, fragment, params, symbols, states):
    """One effect of one programmable pass (and a fixed-function technique of
    the same name for the null driver); symbols name the GLSL uniforms of
    the parameters, in parameter order."""
    bindings = [binding(symbol, i) for i, symbol in enumerate(symbols)]
    fixed = [fixed_binding(TEXTURE, i) for i, p in enumerate(params) if p[1] == SAMPLER2D]
    return effect(name,
                  gles=[technique(technique_name, [pass_gles(fixed, states=states)])], gles_params=params,
                  gles2=[technique(technique_name, [pass_gles2("shaders/fx/" + vertex, "shaders/fx/" + fragment,
                                                               bindings, states=states)])],
                  gles2_params=params)


def custom_effects():
    """The lens flare's elements, added to the frame over everything, without
    depth test."""
    db = Database()
    db.effects = [_effect("Lens Flare Effect", "main", "flare.vsh", "flare.fsh", [sampler_param("Texture0", [-1])],
                          ["Texture0"], _states(ONE, False))]
    return db


def shadow_neon():
    """The blob shadow and glow: blended over the road, depth-tested without
    writing depth."""
    db = Database()
    params = [sampler_param("DiffSampler", [-1]), value_param("neonColor", FLOAT4, floats(0.0, 0.0, 1.0, 1.0), 1)]
    db.effects = [_effect("ShadowNeon-fx", "main", "textured.vsh", "neon.fsh", params, ["DiffSampler", "neonColor"],
                          _states(ONE_MINUS_SRC_ALPHA, True))]
    return db


def minimap():
    """The minimap's map and icons: the map (or icon) texture through
    "DifMatrix" on the first texture coordinates, its alpha times the mask's
    (through "MaskMatrix", the identity) on the second."""
    db = Database()
    params = [sampler_param("diffuse-sampler", [-1]), sampler_param("mask-sampler", [-1]),
              value_param("DifMatrix", FLOAT4X4, floats(*IDENTITY), 1),
              value_param("MaskMatrix", FLOAT4X4, floats(*IDENTITY), 1)]
    db.effects = [_effect("Minimap-fx", "Minimap", "minimap.vsh", "minimap.fsh", params,
                          ["DiffuseSampler", "MaskSampler", "DifMatrix", "MaskMatrix"],
                          _states(ONE_MINUS_SRC_ALPHA, False))]
    return db


# ----------------------------------------------------------------- images

def _disc(x, y, cx, cy, radius):
    """1 inside a disc, fading to 0 over its last unit."""
    return max(0.0, min(1.0, radius - math.hypot(x + 0.5 - cx, y + 0.5 - cy)))


def lens_flare_image():
    """Four 32 x 32 images in the quadrants: a soft glow (top left), a ring
    (top right), a small bright disc (bottom right), a faint wide disc
    (bottom left). The glow's and the ring's billboards span most of the
    view (the sun's glow is 0.8 of its distance wide): the glow falls off
    steeply and the ring is faint, so that the sky and the road keep
    their colours beyond the sun's close surroundings."""
    def pixel(x, y):
        qx, qy = x % 32, y % 32
        r = math.hypot(qx + 0.5 - 16, qy + 0.5 - 16) / 16.0
        if y < 32 and x < 32:
            a = max(0.0, 1.0 - r) ** 5
        elif y < 32:
            a = 0.3 * max(0.0, 1.0 - abs(r - 0.75) * 6.0)
        elif x >= 32:
            a = _disc(qx, qy, 16, 16, 7)
        else:
            a = 0.2 * _disc(qx, qy, 16, 16, 14)
        return (255, 255, 255, int(255 * a))
    return st.tga_pixels(64, 64, pixel)


def shadow_image():
    """The blob shadow: the middle (under the car, u 0.317 to 0.684, v 0.238
    to 0.765 of the node's texture coordinates) dark and half opaque, the
    border a glow that stays bright most of its way out (the car's dark
    road plane covers its inner part) and fades at the edge."""
    size = 64

    def pixel(x, y):
        u, v = (x + 0.5) / size, (y + 0.5) / size
        du = max(0.0, 0.317 - u, u - 0.684) / 0.317
        dv = max(0.0, 0.238 - v, v - 0.765) / 0.238
        d = max(du, dv)
        if d <= 0.0:
            return (0, 0, 0, 140)
        return (255, 255, 255, int(255 * max(0.0, 1.0 - d * d)))
    return st.tga_pixels(size, size, pixel)


def _track_distance(x, z):
    """Distance from (x, z) to the sample track's centre line or to the
    shortcut's chord."""
    r, h = st.RADIUS, st.HALF_STRAIGHT
    if abs(z) <= h:
        d = abs(abs(x) - r)
    else:
        d = abs(math.hypot(x, abs(z) - h) - r)
    if abs(x) <= r:
        d = min(d, abs(z - h))
    return d


def minimap_image():
    """The sample track's map: the road in light grey on grass. Texel (u, v)
    shows the world's (x, z) = ((u - 0.5), (v - 0.5)) x the map row's
    scale, v counted from the image's top row."""
    size = MINIMAP_SIZE

    def pixel(col, row):
        x = ((col + 0.5) / size - 0.5) * MINIMAP_SCALE
        z = ((row + 0.5) / size - 0.5) * MINIMAP_SCALE
        if _track_distance(x, z) <= MINIMAP_ROAD_HALF:
            return (215, 215, 215, 255)
        return (50, 120, 50, 255)
    return st.tga_pixels(size, size, pixel)


def minimap_mask():
    """The minimap's round window: opaque inside the circle."""
    return st.tga_pixels(64, 64, lambda x, y: (255, 255, 255, int(255 * _disc(x, y, 32, 32, 30))))


def car_icon(colour):
    """A car's icon: a disc with a dark rim, clear around it (the icon's
    texture is clamped over the whole minimap, so its edge stays clear)."""
    def pixel(x, y):
        inner = _disc(x, y, 16, 16, 10)
        rim = _disc(x, y, 16, 16, 13)
        if inner > 0.0:
            return colour + (int(255 * inner),) if inner < 1.0 else colour + (255,)
        return (20, 20, 20, int(255 * rim))
    return st.tga_pixels(32, 32, pixel)


def screen_drops(colour, alpha):
    """Four 32 x 32 drop images side by side: discs of 12, 10, 8 and 6
    texels' radius."""
    def pixel(x, y):
        radius = 12 - 2 * (x // 32)
        a = _disc(x % 32, y, 16, 16, radius)
        return colour + (int(alpha * a),)
    return st.tga_pixels(128, 32, pixel)


def rain_drop():
    """A falling drop: a pale streak, clear at its ends."""
    return st.tga_pixels(8, 32, lambda x, y: (200, 215, 235, int(200 * math.sin(math.pi * (y + 0.5) / 32))
                                               if 2 <= x <= 5 else 0))


def files():
    """The effect files by name (relative to the data folder)."""
    out = {"PostEffect.bdae": posteffects.post_effects().write(),
           "LensAnimation.bdae": posteffects.lens_animation().write(),
           "CustomEffects.bdae": custom_effects().write(),
           "ShadowNeon.bdae": shadow_neon().write(),
           "Minimap.bdae": minimap().write(),
           "lens_flare.tga": lens_flare_image(),
           "shadow2.tga": shadow_image(),
           "minimap01_bahamas.tga": minimap_image(),
           "minimapmask.tga": minimap_mask(),
           "minimapcar0.tga": car_icon((250, 60, 40)),
           "minimapcar1.tga": car_icon((240, 240, 240)),
           "RainDropEffect.tga": rain_drop(),
           "RainEffect.tga": screen_drops((200, 220, 255), 170),
           "SnowEffect.tga": screen_drops((255, 255, 255), 230)}
    for name, text in posteffects.SHADERS.items():
        out["shaders/post/" + name] = text.encode("ascii")
    for name, text in SHADERS.items():
        out["shaders/fx/" + name] = text.encode("ascii")
    return out
