#!/usr/bin/env python3
"""Writes the engine's default effects file, DefaultEffects.bdae, and the
GLSL files its passes name (shaders/builtin/) into a folder:

    defaulteffects.py OUTPUT_FOLDER

or, for the copy built into the engine, the same files as a C++ source
that defines their names and bytes:

    defaulteffects.py --cpp OUTPUT.cpp

It also writes ShadowVolume.bdae, the stencil-shadow effect "ShadowVolume"
(below, shadow_effects).

One effect per built-in material type, its id the type's name, and a
"Lit Textured" effect lit by the first dynamic light and the scene's ambient
light. Each has one
technique "Main" of one programmable pass, and a fixed-function technique of
the same name for the null driver. Parameters: "DiffuseColor" (float4, white,
diffuse colour), and "Texture0" / "Texture1" (textures) for the textured
kinds; the vertex shaders take "Vertex" and "TexCoord0", and those of the
textured kinds drawn with "textured.vsh" and of the non-textured kinds other
than "Material Color" the vertex colour "Color", which the drawn colour is
multiplied by (the opaque kinds take its alpha for theirs). Render states follow
the names: "Blend" blends by source alpha ("Additive" adds), "No Depth" turns
the depth test and depth writes off; faces are never culled.
"""

import os
import sys

from bdaegen import Database, floats
from effects import (FLOAT4, TEXTURE, binding, effect, fixed_binding, pass_gles, pass_gles2,
                     render_states, sampler_param, technique, value_param)

DIFFUSE = 6
SRC_ALPHA, ONE_MINUS_SRC_ALPHA, ONE = 4, 5, 1

SHADERS = {
    "position.vsh": "attribute highp vec4 Vertex;\n"
                    "uniform highp mat4 WorldViewProjectionMatrix;\n"
                    "void main(void) { gl_Position = WorldViewProjectionMatrix * Vertex; }\n",
    # The vertex colour, white where the mesh has none (the driver's
    # default for a missing colour stream).
    "colored.vsh": "attribute highp vec4 Vertex;\n"
                   "attribute lowp vec4 Color;\n"
                   "uniform highp mat4 WorldViewProjectionMatrix;\n"
                   "varying lowp vec4 v_color;\n"
                   "void main(void)\n"
                   "{\n"
                   "    v_color = Color;\n"
                   "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                   "}\n",
    # Texture coordinates and the vertex colour (white without a colour
    # stream): 2D images, font glyphs and trails are tinted by it.
    "textured.vsh": "attribute highp vec4 Vertex;\n"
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
    # Positions already in clip space: for full-screen passes.
    "screen.vsh": "attribute highp vec4 Vertex;\n"
                  "attribute mediump vec2 TexCoord0;\n"
                  "varying mediump vec2 v_uv;\n"
                  "void main(void) { v_uv = TexCoord0; gl_Position = Vertex; }\n",
    "cube.vsh": "attribute highp vec4 Vertex;\n"
                "uniform highp mat4 WorldViewProjectionMatrix;\n"
                "varying mediump vec3 v_direction;\n"
                "void main(void)\n"
                "{\n"
                "    v_direction = Vertex.xyz;\n"
                "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
                "}\n",
    # Lit per vertex by the first dynamic light, over the scene's ambient light.
    "lit.vsh": "attribute highp vec4 Vertex;\n"
               "attribute mediump vec3 Normal;\n"
               "attribute mediump vec2 TexCoord0;\n"
               "uniform highp mat4 WorldViewProjectionMatrix;\n"
               "uniform highp mat4 WorldMatrix;\n"
               "uniform highp vec4 Light0Position;\n"
               "uniform mediump vec4 Light0Color;\n"
               "uniform mediump vec4 SceneAmbientLight;\n"
               "varying mediump vec2 v_uv;\n"
               "varying mediump vec3 v_light;\n"
               "void main(void)\n"
               "{\n"
               "    highp vec3 world = (WorldMatrix * Vertex).xyz;\n"
               "    mediump vec3 normal = normalize(mat3(WorldMatrix) * Normal);\n"
               "    mediump vec3 toLight = normalize(Light0Position.xyz - world);\n"
               "    v_light = SceneAmbientLight.rgb + Light0Color.rgb * max(dot(normal, toLight), 0.0);\n"
               "    v_uv = TexCoord0;\n"
               "    gl_Position = WorldViewProjectionMatrix * Vertex;\n"
               "}\n",
    "lit.fsh": "uniform sampler2D Texture0;\n"
               "uniform mediump vec4 DiffuseColor;\n"
               "varying mediump vec2 v_uv;\n"
               "varying mediump vec3 v_light;\n"
               "void main(void)\n"
               "{\n"
               "    mediump vec4 texel = texture2D(Texture0, v_uv) * DiffuseColor;\n"
               "    gl_FragColor = vec4(min(texel.rgb * v_light, 1.0), texel.a);\n"
               "}\n",
    "color.fsh": "uniform mediump vec4 DiffuseColor;\n"
                 "void main(void) { gl_FragColor = DiffuseColor; }\n",
    "vertexcolor.fsh": "uniform mediump vec4 DiffuseColor;\n"
                       "varying lowp vec4 v_color;\n"
                       "void main(void) { gl_FragColor = v_color * DiffuseColor; }\n",
    "textured.fsh": "uniform sampler2D Texture0;\n"
                    "uniform mediump vec4 DiffuseColor;\n"
                    "varying mediump vec2 v_uv;\n"
                    "varying lowp vec4 v_color;\n"
                    "void main(void) { gl_FragColor = texture2D(Texture0, v_uv) * v_color * DiffuseColor; }\n",
    "opaque.fsh": "uniform sampler2D Texture0;\n"
                  "uniform mediump vec4 DiffuseColor;\n"
                  "varying mediump vec2 v_uv;\n"
                  "varying lowp vec4 v_color;\n"
                  "void main(void) { gl_FragColor = vec4(texture2D(Texture0, v_uv).rgb * v_color.rgb * "
                  "DiffuseColor.rgb, v_color.a * DiffuseColor.a); }\n",
    "multi.fsh": "uniform sampler2D Texture0;\n"
                 "uniform sampler2D Texture1;\n"
                 "uniform mediump vec4 DiffuseColor;\n"
                 "varying mediump vec2 v_uv;\n"
                 "varying lowp vec4 v_color;\n"
                 "void main(void) { gl_FragColor = texture2D(Texture0, v_uv) * texture2D(Texture1, v_uv) * "
                 "v_color * DiffuseColor; }\n",
    "lerp.fsh": "uniform sampler2D Texture0;\n"
                "uniform sampler2D Texture1;\n"
                "uniform mediump vec4 DiffuseColor;\n"
                "varying mediump vec2 v_uv;\n"
                "void main(void) { gl_FragColor = mix(texture2D(Texture0, v_uv), texture2D(Texture1, v_uv), "
                "DiffuseColor.a); }\n",
    # The shadow volumes write only the stencil (the scene manager masks the
    # colour); the shadow zone is the full-screen quad in its vertex colour.
    "shadowvolume.fsh": "void main(void) { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }\n",
    "shadowzone.fsh": "varying lowp vec4 v_color;\n"
                      "void main(void) { gl_FragColor = v_color; }\n",
    "cube.fsh": "uniform samplerCube Texture0;\n"
                "uniform mediump vec4 DiffuseColor;\n"
                "varying mediump vec3 v_direction;\n"
                "void main(void) { gl_FragColor = textureCube(Texture0, v_direction) * DiffuseColor; }\n",
}

# Name, vertex shader, fragment shader, textures (0, 1 or 2), blending
# ("none", "alpha" or "add"), depth.
TYPES = [
    # The non-textured kinds draw their vertices' colours (full-screen fades,
    # 2D rectangles, debug lines), times "DiffuseColor"; only the "Material
    # Color" kind takes its colour from the material alone.
    ("Unlit Non Textured", "colored.vsh", "vertexcolor.fsh", 0, "none", True),
    ("Unlit Non Textured Blend", "colored.vsh", "vertexcolor.fsh", 0, "alpha", True),
    ("Unlit Non Textured Blend Material Color", "position.vsh", "color.fsh", 0, "alpha", True),
    ("Unlit Non Textured No Depth", "colored.vsh", "vertexcolor.fsh", 0, "none", False),
    ("Unlit Non Textured Blend No Depth", "colored.vsh", "vertexcolor.fsh", 0, "alpha", False),
    ("Unlit Textured Blend", "textured.vsh", "textured.fsh", 1, "alpha", True),
    ("Unlit Textured Blend No Depth", "textured.vsh", "textured.fsh", 1, "alpha", False),
    ("Unlit Textured Additive Blend No Depth No Culling", "textured.vsh", "textured.fsh", 1, "add", False),
    ("Unlit Textured Blend Texture Alpha No Culling", "textured.vsh", "textured.fsh", 1, "alpha", True),
    ("Unlit Textured Blend Texture Alpha No Culling No Depth", "textured.vsh", "textured.fsh", 1, "alpha", False),
    ("Unlit Textured No Depth", "textured.vsh", "opaque.fsh", 1, "none", False),
    ("Unlit Cube Map No Depth", "cube.vsh", "cube.fsh", 1, "none", False),
    ("Unlit Textured Blend Color Filter", "textured.vsh", "textured.fsh", 1, "alpha", True),
    ("Unlit Multi Textured Blend", "textured.vsh", "multi.fsh", 2, "alpha", True),
    ("Unlit Two Texture Lerp No Matrices", "screen.vsh", "lerp.fsh", 2, "none", False),
    ("Force Commit Texture", "textured.vsh", "opaque.fsh", 1, "none", True),
]

# Effects beside the built-in types, asked for by name.
EXTRA = [
    ("Lit Textured", "lit.vsh", "lit.fsh", 1, "none", True),
]


def states(blend, depth):
    flags = 3 << 12  # depth function "less or equal"
    if depth:
        flags |= (1 << 22) | (1 << 23)
    src, dst = ONE, 0
    if blend != "none":
        flags |= 1 << 19
        src, dst = SRC_ALPHA, (ONE if blend == "add" else ONE_MINUS_SRC_ALPHA)
    return render_states(src=src, dst=dst, flags=flags)


def default_effect(name, vertex, fragment, textures, blend, depth):
    params = [value_param("DiffuseColor", FLOAT4, floats(1.0, 1.0, 1.0, 1.0), 1, semantic=DIFFUSE)]
    params += [sampler_param("Texture%d" % i, [-1]) for i in range(textures)]
    bindings = [binding(p, i) for i, p in enumerate(["DiffuseColor"] + ["Texture%d" % i for i in range(textures)])]
    fixed = [fixed_binding(DIFFUSE, 0)] + [fixed_binding(TEXTURE, 1 + i) for i in range(textures)]
    state = states(blend, depth)
    return effect(name,
                  gles=[technique("Main", [pass_gles(fixed, states=state)])], gles_params=params,
                  gles2=[technique("Main", [pass_gles2("shaders/builtin/" + vertex, "shaders/builtin/" + fragment,
                                                       bindings, states=state)])],
                  gles2_params=params)


CULL_ENABLE = 1 << 20
CULL_FRONT = 1 << 30  # in the modes word; 0 culls the back faces
DEPTH_TEST = 1 << 22
BLEND = 1 << 19
LESS_OR_EQUAL = 3 << 12

# The stencil-shadow techniques the scene asks for by name: each volume pass
# tests depth without writing it and culls the faces the other pass counts
# (the stencil operations are the scene's); the shadow zone blends the
# shadow colour by its alpha over the whole screen, depth untested.
SHADOW_TECHNIQUES = [
    ("DepthPassFirstPass", "position.vsh", "shadowvolume.fsh",
     render_states(modes=0, flags=LESS_OR_EQUAL | DEPTH_TEST | CULL_ENABLE)),
    ("DepthPassSecondPass", "position.vsh", "shadowvolume.fsh",
     render_states(modes=CULL_FRONT, flags=LESS_OR_EQUAL | DEPTH_TEST | CULL_ENABLE)),
    ("DepthFailFirstPass", "position.vsh", "shadowvolume.fsh",
     render_states(modes=CULL_FRONT, flags=LESS_OR_EQUAL | DEPTH_TEST | CULL_ENABLE)),
    ("DepthFailSecondPass", "position.vsh", "shadowvolume.fsh",
     render_states(modes=0, flags=LESS_OR_EQUAL | DEPTH_TEST | CULL_ENABLE)),
    ("DrawShadowZone", "colored.vsh", "shadowzone.fsh",
     render_states(src=SRC_ALPHA, dst=ONE_MINUS_SRC_ALPHA, flags=LESS_OR_EQUAL | BLEND)),
]


def shadow_effects():
    """ShadowVolume.bdae: the effect "ShadowVolume", one pass per technique,
    without parameters; a fixed-function profile of the same techniques and
    states for the null driver."""
    db = Database()
    db.effects = [effect(
        "ShadowVolume",
        gles=[technique(name, [pass_gles(states=state)]) for name, _, _, state in SHADOW_TECHNIQUES],
        gles2=[technique(name, [pass_gles2("shaders/builtin/" + vertex, "shaders/builtin/" + fragment,
                                           states=state)])
               for name, vertex, fragment, state in SHADOW_TECHNIQUES])]
    return db


def default_effects():
    db = Database()
    db.effects = [default_effect(*t) for t in TYPES + EXTRA]
    return db


def files():
    """The files by their names below the output folder."""
    out = {"DefaultEffects.bdae": default_effects().write(), "ShadowVolume.bdae": shadow_effects().write()}
    for name, text in SHADERS.items():
        out["shaders/builtin/" + name] = text.encode("ascii")
    return out


def run(folder):
    for name, data in files().items():
        path = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)


def write_cpp(path):
    lines = ["// Written by tools/bdaegen/defaulteffects.py: the engine's built-in effects.",
             '#include "engine/device/BuiltInEffects.h"', "",
             "namespace travik::detail", "{", ""]
    entries = []
    for index, (name, data) in enumerate(sorted(files().items())):
        lines.append("static const unsigned char BuiltInFile%d[] = {" % index)
        for start in range(0, len(data), 16):
            lines.append("    " + ", ".join(str(b) for b in data[start:start + 16]) + ",")
        lines.append("};")
        entries.append('    {"%s", BuiltInFile%d, %d},' % (name, index, len(data)))
    lines += ["", "const SBuiltInFile BuiltInEffectFiles[] = {"] + entries + ["};",
              "const unsigned BuiltInEffectFileCount = %d;" % len(entries), "", "} // namespace travik::detail", ""]
    text = "\n".join(lines)
    old = open(path).read() if os.path.exists(path) else None
    if old != text:
        with open(path, "w") as out:
            out.write(text)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--cpp":
        write_cpp(sys.argv[2])
    elif len(sys.argv) == 2:
        run(sys.argv[1])
    else:
        sys.exit("usage: defaulteffects.py OUTPUT_FOLDER | --cpp OUTPUT.cpp")
