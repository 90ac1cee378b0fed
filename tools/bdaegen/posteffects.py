#!/usr/bin/env python3
"""Writes the post effects' database, PostEffect.bdae, and the GLSL files
its passes name (shaders/post/) into a folder:

    posteffects.py OUTPUT_FOLDER [--lens]

Two effects of one programmable pass each (and a fixed-function technique
for the null driver), opaque, without depth test or depth writes:
  "Null"        the colour texture "texture0" as it is
  "RadialBlur"  the mean of SAMPLES reads of "texture0" along the line from
                the pixel towards ("center_x", "center_y"), read k is at
                uv + (centre - uv) x scale x k for k = 0 .. SAMPLES - 1
The vertex shader takes "Vertex" and "TexCoord0".

With --lens it also writes LensAnimation.bdae: the effect "Lens-fx" (the
copy of "DiffuseMap"), its material "LensAnimation" on a quad node "lens",
and one animation "slide" moving the node over 0..LENS_MS ms, with the clip
"open" of that range.
"""

import os
import struct
import sys

import bdaegen
from bdaegen import (Database, clip, floats, geometry, instance, key_block, keyed_animation, keyed_sampler,
                     keyed_segment, material, node, quad_mesh, visual_scene)
from effects import (FLOAT, TEXTURE, binding, effect, fixed_binding, pass_gles, pass_gles2, render_states,
                     sampler_param, technique, value_param)

SAMPLES = 8
LENS_MS = 500
LESS_OR_EQUAL = 3

SHADERS = {
    "post.vsh": "attribute highp vec4 Vertex;\n"
                "attribute mediump vec2 TexCoord0;\n"
                "uniform highp mat4 WorldViewProjectionMatrix;\n"
                "varying highp vec2 v_uv;\n"
                "void main(void)\n"
                "{\n"
                "    v_uv = TexCoord0;\n"
                "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                "}\n",
    "null.fsh": "uniform sampler2D texture0;\n"
                "varying highp vec2 v_uv;\n"
                "void main(void) { gl_FragColor = texture2D(texture0, v_uv); }\n",
    "lens.fsh": "uniform sampler2D DiffuseMap;\n"
                "varying highp vec2 v_uv;\n"
                "void main(void) { gl_FragColor = texture2D(DiffuseMap, v_uv); }\n",
    "radialblur.fsh": "uniform sampler2D texture0;\n"
                      "uniform highp float center_x;\n"
                      "uniform highp float center_y;\n"
                      "uniform highp float scale;\n"
                      "varying highp vec2 v_uv;\n"
                      "void main(void)\n"
                      "{\n"
                      "    highp vec2 step = (vec2(center_x, center_y) - v_uv) * scale;\n"
                      "    mediump vec4 sum = vec4(0.0);\n"
                      "    for (int k = 0; k < %d; ++k)\n"
                      "        sum += texture2D(texture0, v_uv + step * float(k));\n"
                      "    gl_FragColor = sum / %d.0;\n"
                      "}\n" % (SAMPLES, SAMPLES),
}


def states():
    # Opaque; depth function "less or equal" with the test and writes off.
    return render_states(flags=(LESS_OR_EQUAL << 12))


def post_effect(name, fragment, values, sampler="texture0"):
    params = [sampler_param(sampler, [-1])] + [value_param(v, FLOAT, floats(0.0)) for v in values]
    bindings = [binding(sampler, 0)] + [binding(v, i + 1) for i, v in enumerate(values)]
    fixed = [fixed_binding(TEXTURE, 0)]
    return effect(name,
                  gles=[technique("main", [pass_gles(fixed, states=states())])],
                  gles_params=params,
                  gles2=[technique("main", [pass_gles2("shaders/post/post.vsh", "shaders/post/" + fragment, bindings,
                                                       states=states())])],
                  gles2_params=params)


def post_effects():
    db = Database()
    db.effects = [post_effect("Null", "null.fsh", []),
                  post_effect("RadialBlur", "radialblur.fsh", ["center_x", "center_y", "scale"])]
    return db


def lens_animation():
    db = Database()
    db.effects = [post_effect("Lens-fx", "lens.fsh", [], sampler="DiffuseMap")]
    db.materials = [material("LensAnimation", 0)]
    db.geometries = [geometry("quad", quad_mesh())]
    lens = node("lens", instances=[(3, instance("#quad", materials=[bdaegen.binding(0)]))])
    db.visual_scenes = [visual_scene("main", [lens])]
    db.scene = [(6, instance("#main"))]
    sources = [(2, struct.pack("<2i", 0, LENS_MS)), (6, struct.pack("<6f", 0.0, 0.0, 0.0, 1.0, 0.0, 0.0))]
    db.animations = [keyed_animation("slide", [bdaegen.channel("lens", 1)], [keyed_sampler(0, 1)])]
    db.segments = [keyed_segment(0, LENS_MS + 1, key_block(sources))]
    db.whole_range = ("whole", 0, LENS_MS)
    db.clips = [clip("open", 0, LENS_MS)]
    return db


def run(folder, lens=False):
    os.makedirs(os.path.join(folder, "shaders", "post"), exist_ok=True)
    with open(os.path.join(folder, "PostEffect.bdae"), "wb") as out:
        out.write(post_effects().write())
    for name, text in SHADERS.items():
        with open(os.path.join(folder, "shaders", "post", name), "w") as out:
            out.write(text)
    if lens:
        with open(os.path.join(folder, "LensAnimation.bdae"), "wb") as out:
            out.write(lens_animation().write())


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--lens"):
        sys.exit("usage: posteffects.py OUTPUT_FOLDER [--lens]")
    run(sys.argv[1], len(sys.argv) == 3)
