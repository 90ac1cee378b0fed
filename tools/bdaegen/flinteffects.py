#!/usr/bin/env python3
"""Writes the Flash renderer's effects file, flint_effects.bdae, and the GLSL
files its passes name (shaders/flint/) into a folder:

    flinteffects.py OUTPUT_FOLDER

One effect, "_1_-_Default-fx", with the techniques "default", "multiply",
"screen" and "overlay", each of one programmable pass (and a fixed-function
technique of the same name for the null driver). Parameters: "DiffuseColor"
(float4, diffuse-colour semantic), added to the texel, and "Texture0"
(texture). The vertex shader takes "Vertex", "TexCoord0" and "Color".

The fragment is the vertex colour times (texel + DiffuseColor): the renderer
sets DiffuseColor to (1, 1, 1, 0) for coverage (alpha-only) textures, whose
texels read (0, 0, 0, a), and to 0 for colour textures. Blending:
  default   source alpha over the target
  multiply  target x source, the target kept where the source is clear
  screen    source + target - source x target
  overlay   drawn as default: no fixed blend state gives it
Depth test and depth writes are off; the mask states switch them.
"""

import os
import sys

from bdaegen import Database, floats
from effects import (FLOAT4, TEXTURE, binding, effect, fixed_binding, pass_gles, pass_gles2,
                     render_states, sampler_param, technique, value_param)

DIFFUSE = 6
ZERO, ONE, ONE_MINUS_SRC_COLOR, SRC_ALPHA, ONE_MINUS_SRC_ALPHA, DST_COLOR = 0, 1, 3, 4, 5, 6
LESS_OR_EQUAL = 3

SHADERS = {
    "flint.vsh": "attribute highp vec4 Vertex;\n"
                 "attribute mediump vec2 TexCoord0;\n"
                 "attribute lowp vec4 Color;\n"
                 "uniform highp mat4 WorldViewProjectionMatrix;\n"
                 "varying mediump vec2 v_uv;\n"
                 "varying lowp vec4 v_color;\n"
                 "void main(void)\n"
                 "{\n"
                 "    v_uv = TexCoord0;\n"
                 "    v_color = Color;\n"
                 "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                 "}\n",
    "flint.fsh": "uniform sampler2D Texture0;\n"
                 "uniform mediump vec4 DiffuseColor;\n"
                 "varying mediump vec2 v_uv;\n"
                 "varying lowp vec4 v_color;\n"
                 "void main(void) { gl_FragColor = v_color * (texture2D(Texture0, v_uv) + DiffuseColor); }\n",
}

# Technique name, source factor, destination factor.
TECHNIQUES = [
    ("default", SRC_ALPHA, ONE_MINUS_SRC_ALPHA),
    ("multiply", DST_COLOR, ONE_MINUS_SRC_ALPHA),
    ("screen", ONE, ONE_MINUS_SRC_COLOR),
    ("overlay", SRC_ALPHA, ONE_MINUS_SRC_ALPHA),
]


def states(src, dst):
    # Blending on (bit 19), depth function "less or equal", depth test and
    # writes off.
    return render_states(src=src, dst=dst, flags=(LESS_OR_EQUAL << 12) | (1 << 19))


def flint_effect():
    params = [value_param("DiffuseColor", FLOAT4, floats(0.0, 0.0, 0.0, 0.0), 1, semantic=DIFFUSE),
              sampler_param("Texture0", [-1])]
    bindings = [binding("DiffuseColor", 0), binding("Texture0", 1)]
    fixed = [fixed_binding(DIFFUSE, 0), fixed_binding(TEXTURE, 1)]
    return effect("_1_-_Default-fx",
                  gles=[technique(name, [pass_gles(fixed, states=states(src, dst))]) for name, src, dst in TECHNIQUES],
                  gles_params=params,
                  gles2=[technique(name, [pass_gles2("shaders/flint/flint.vsh", "shaders/flint/flint.fsh", bindings,
                                                     states=states(src, dst))]) for name, src, dst in TECHNIQUES],
                  gles2_params=params)


def flint_effects():
    db = Database()
    db.effects = [flint_effect()]
    return db


def run(folder):
    os.makedirs(os.path.join(folder, "shaders", "flint"), exist_ok=True)
    with open(os.path.join(folder, "flint_effects.bdae"), "wb") as out:
        out.write(flint_effects().write())
    for name, text in SHADERS.items():
        with open(os.path.join(folder, "shaders", "flint", name), "w") as out:
            out.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: flinteffects.py OUTPUT_FOLDER")
    run(sys.argv[1])
