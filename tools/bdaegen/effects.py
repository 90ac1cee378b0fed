"""Material, effect, pass, parameter and image records for bdaegen.py, and the
databases the material tests read.

Laid out from the file format alone, like the rest of bdaegen:
    pass record (programmable, 116 bytes): 0, vertex shader, 0, vertex options,
        fragment shader, 0, fragment options, render states (60 bytes),
        5 words, bindings vector
    pass record (fixed-function, 224 bytes): 35 words, render states,
        4 words, bindings vector
    render states: blend factors byte + 7 bytes, modes, flags, 0, blend colour
        (4 bytes), 4 words, line width, point size, offset factor, offset
        units, sample coverage
    binding (programmable): symbol string, kind byte, stage byte, 2 bytes,
        source (a string for kind 1, else a parameter index)
    binding (fixed-function): type uint16, kind byte, stage byte, 0, source
    effect parameter: name, type, semantic, dimension count, dimensions,
        value block
"""

import struct

import bdaegen
from bdaegen import Database, Pad, Raw, Ref, Str, Vec, floats, image, material

# Parameter value types.
INT, INT2, INT3, INT4, FLOAT, FLOAT2, FLOAT3, FLOAT4 = range(8)
FLOAT4X4, SAMPLER2D, COLOR, COLORF, LIGHT, TECHNIQUE = 10, 11, 15, 16, 17, 20
# Renderer parameter types (semantics).
CONSTANT, TEXTURE = 0, 2

GLOBAL = 1


def render_states(src=1, dst=0, modes=0, flags=(1 << 22) | (1 << 23) | (3 << 12), color=(0, 0, 0, 0),
                  line=1.0, point=1.0, factor=0.0, units=1.0, coverage=1.0):
    """The stored block; the default is opaque with the depth test on
    (function 3, "less or equal") and depth writes on."""
    return [Raw(bytes([src | dst << 4, 0, 0, 0, 0, 0, 0, 0])), modes, flags, 0, Raw(bytes(color)), Pad(4),
            line, point, factor, units, coverage]


def binding(symbol, source, kind=0, stage=0):
    """A programmable binding: source is a parameter index, or for kind 1 the
    name of a global parameter."""
    return [Str(symbol), Raw(bytes([kind, stage, 0, 0])), Str(source) if kind == GLOBAL else source]


def fixed_binding(symbol_type, source, kind=0, stage=0):
    return [Raw(struct.pack("<HBB", symbol_type, kind, stage)), 0, Str(source) if kind == GLOBAL else source]


def pass_gles2(vertex, fragment, bindings=(), vertex_options=None, fragment_options=None, states=None):
    return [0, Str(vertex), 0, Str(vertex_options), Str(fragment), 0, Str(fragment_options)] + \
        (states or render_states()) + [Pad(5), Vec(bindings)]


def pass_gles(bindings=(), states=None):
    return [Pad(35)] + (states or render_states()) + [Pad(4), Vec(bindings)]


def technique(name, passes):
    return [Str(name), Vec(passes)]


def value_param(name, type_, value, count=None, semantic=CONSTANT):
    """An effect parameter; count gives it a first dimension."""
    dims = Ref(Raw(struct.pack("<I", count))) if count is not None else Ref(None)
    return [Str(name), type_, semantic, 1 if count is not None else 0, dims, Ref(value)]


def sampler_param(name, cells, semantic=TEXTURE):
    return [Str(name), SAMPLER2D, semantic, 1, Ref(Raw(struct.pack("<I", len(cells)))),
            Ref([[Ref(bdaegen.cell(c))] for c in cells])]


def set_param(name, type_, value, count=None):
    """A material's value; count gives it dimensions."""
    dims = Ref(Raw(struct.pack("<I", count))) if count is not None else Ref(None)
    return [Str(name), 0, type_, 0, dims, Ref(value)]


def set_sampler(name, cells):
    dims = Ref(Raw(struct.pack("<I", len(cells)))) if len(cells) != 1 else Ref(None)
    return [Str(name), 0, SAMPLER2D, 0, dims, Ref([[Ref(bdaegen.cell(c))] for c in cells])]


def urls(*texts):
    """The value block of a light parameter: one string per element."""
    return [[Str(t)] for t in texts]


def technique_value(name):
    return [[0, Str(name)]]


def ints(*values):
    return Raw(struct.pack("<%di" % len(values), *values))


def effect(id_, gles=(), gles_params=(), gles2=(), gles2_params=()):
    return [Str(id_), 0, Vec(gles), Vec(gles_params), Pad(2), Vec(gles2), Vec(gles2_params), Pad(3), Pad(2),
            Vec([]), Pad(5), Vec([]), Pad(3)]


def attribute_binding(technique_name, passes):
    """One technique's stream tables: per pass a list of (target, source)
    attribute pairs."""
    records = []
    for pairs in passes:
        data = b"".join(bytes([t, s]) for t, s in pairs)
        data += b"\0" * (-len(data) % 4)
        records.append([0, len(pairs), Ref(Raw(data) if pairs else None)])
    return [Str(technique_name), Vec(records)]


def material_binding(index, lists=((), (), (), ())):
    """An instance material with its four stream-binding lists (the third is
    the OpenGL ES 2 driver's)."""
    return [Str(None), Str(None), index, Pad(2)] + [Vec(l) for l in lists] + [0, 0]


# Vertex attributes of the engine, as the stream tables name them.
POSITION, TEXCOORD0, TEXCOORD1, NORMAL = 0, 1, 2, 17

LIT_BINDINGS = [binding("Texture0", 0), binding("Tint", 1), binding("Sun", 2)]
LIT_PARAMS = [sampler_param("Texture0", [0]), value_param("Tint", FLOAT4, floats(1.0, 1.0, 1.0, 1.0), 1),
              value_param("Sun", FLOAT3, floats(0.0, 0.0, 1.0), 1)]


def effects():
    """The material tests' database. Libraries, in index order:
    images: "checker" checker.png
    effects:
      0 "fx-lit": technique "main", one pass shaders/lit.vsh + lit.fsh
        binding Texture0, Tint, Sun to its parameters (sampler cells [0],
        float4 (1,1,1,1), float3 (0,0,1)); its fixed-function profile has
        technique "main" with one pass binding type 2 to parameter 0
      1 "fx-auto": technique "main", the lit pass without bindings or parameters
      2 "fx-global": technique "main", pass shaders/light.vsh + light.fsh
        binding LightPosition to the global "SceneLight", LightTint to
        parameter 0 (float4 (0.5,0.5,0.5,1))
      3 "fx-shared": technique "main" of two passes with the same texts and
        technique "second" with one more; all lit shaders
      4 "fx-add": technique "main" (pass shaders/flat.vsh + flat.fsh) and
        "other" (the lit pass), its Tint (0,1,0,1) bound in both
      5 "fx-bad": technique "main", the lit pass binding "Nope", the
        global "Missing" through "AlsoNope" and "Sun" in stage 5
      6 "fx-null": fixed-function techniques "one" (2 passes) and "two"
        (1 pass) with no bindings
      7 "fx-states": technique "main", the lit pass with blending (source 6,
        destination 7, equation 1), depth function 1, culling mode 2 on,
        polygon modes 1/2, front face 1, depth test on and writes off,
        filled offset, coverage bits, colour (1,2,3,4), floats 2,3,4,5,0.5
    materials:
      0 "mat-lit" fx-lit, Tint (1,0.5,0.25,1)
      1 "mat-missing" effect -1 without a file
      2 "mat-values" fx-lit with the value cases of the writer tests
      3 "mat-add" fx-lit
    visual scene "scene": node "quad" with a geometry instance "#quad" and a
      material binding to "mat-lit" whose GLES2 stream list maps technique
      "main" pass 0: Position and Normal from their own streams, TexCoord0
      from the TexCoord1 stream
    """
    db = Database()
    db.images = [image("checker", "checker.png")]
    lit = pass_gles2("shaders/lit.vsh", "shaders/lit.fsh", LIT_BINDINGS)
    unbound = pass_gles2("shaders/lit.vsh", "shaders/lit.fsh")
    db.effects = [
        effect("fx-lit", gles=[technique("main", [pass_gles([fixed_binding(TEXTURE, 0)])])],
               gles_params=[sampler_param("Texture0", [0])],
               gles2=[technique("main", [lit])], gles2_params=LIT_PARAMS),
        effect("fx-auto", gles2=[technique("main", [unbound])]),
        effect("fx-global", gles2=[technique("main", [pass_gles2(
            "shaders/light.vsh", "shaders/light.fsh",
            [binding("LightPosition", "SceneLight", GLOBAL), binding("LightTint", 0)])])],
            gles2_params=[value_param("LightTint", FLOAT4, floats(0.5, 0.5, 0.5, 1.0), 1)]),
        effect("fx-shared", gles2=[technique("main", [lit, lit]), technique("second", [lit])],
               gles2_params=LIT_PARAMS),
        effect("fx-add", gles2=[technique("main", [pass_gles2("shaders/flat.vsh", "shaders/flat.fsh",
                                                              [binding("Tint", 0)])]),
                                technique("other", [pass_gles2("shaders/lit.vsh", "shaders/lit.fsh",
                                                               [binding("Tint", 0)])])],
               gles2_params=[value_param("Tint", FLOAT4, floats(0.0, 1.0, 0.0, 1.0), 1)]),
        effect("fx-bad", gles2=[technique("main", [pass_gles2(
            "shaders/lit.vsh", "shaders/lit.fsh", LIT_BINDINGS + [binding("Nope", 1),
                                                                  binding("AlsoNope", "Missing", GLOBAL),
                                                                  binding("Sun", 2, stage=5)])])],
            gles2_params=LIT_PARAMS),
        effect("fx-null", gles=[technique("one", [pass_gles(), pass_gles()]), technique("two", [pass_gles()])]),
        effect("fx-states", gles2=[technique("main", [pass_gles2(
            "shaders/lit.vsh", "shaders/lit.fsh", LIT_BINDINGS,
            states=render_states(src=6, dst=7, modes=(1 << 12) | (2 << 30),
                                 flags=(1 << 12) | (1 << 15) | (2 << 17) | (1 << 19) | (1 << 20) | (1 << 21) |
                                 (1 << 22) | (1 << 25) | (1 << 28) | (1 << 29) | (1 << 30),
                                 color=(1, 2, 3, 4), line=2.0, point=3.0, factor=4.0, units=5.0,
                                 coverage=0.5))])],
            gles2_params=LIT_PARAMS),
    ]
    identity = (1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0)
    near_identity = list(identity)
    near_identity[5] += 0.0000001
    moved = list(identity)
    moved[12] = 0.00001
    db.materials = [
        material("mat-lit", 0, effect_url="#fx-lit", params=[set_param("Tint", FLOAT4, floats(1.0, 0.5, 0.25, 1.0))]),
        material("mat-missing", -1),
        material("mat-values", 0, effect_url="#fx-lit", params=[
            set_param("Short", FLOAT4, floats(9.0, 9.0, 9.0, 9.0)),
            set_param("Narrow", FLOAT3, floats(7.0, 7.0, 7.0)),
            set_param("Kept", FLOAT4X4, floats(*near_identity)),
            set_param("Moved", FLOAT4X4, floats(*moved)),
            set_param("Counts", INT4, ints(1, 2, 3, 4, 5, 6, 7, 8), count=2),
            set_sampler("Map", [0]),
            set_param("Nowhere", LIGHT, urls("#")),
            set_param("Lamps", LIGHT, urls("#lamp-a", ""), count=2),
            set_param("Unknown", FLOAT, floats(1.0)),
            set_param("Pick", TECHNIQUE, technique_value("second")),
            set_param("PickMissing", TECHNIQUE, technique_value("absent")),
        ]),
        material("mat-add", 0, effect_url="#fx-lit"),
    ]
    stream_list = [attribute_binding("main", [[(POSITION, POSITION), (NORMAL, NORMAL), (TEXCOORD0, TEXCOORD1)]])]
    quad = bdaegen.node("quad", instances=[(3, bdaegen.instance("#quad", materials=[
        material_binding(0, ((), (), stream_list, ()))]))])
    db.visual_scenes = [bdaegen.visual_scene("scene", [quad])]
    db.scene = [(6, bdaegen.instance("#scene"))]
    return db


def hostile(kind):
    """The effects database made hostile in one place."""
    db = effects()
    if kind == "shader-name":
        db.effects[1] = effect("fx-auto", gles2=[technique("main", [pass_gles2("../outside.vsh",
                                                                               "shaders/lit.fsh")])])
    elif kind == "value-size":
        # Four float4 elements claimed, one stored at the end of the image.
        db.materials[0] = material("mat-lit", 0, effect_url="#fx-lit", params=[set_param("Tint", FLOAT4, floats(1.0), count=0x40000001)])
    elif kind == "stream-table":
        table = [Str("main"), Vec([[0, 0x10000000, Ref(Raw(b"\1\1\0\0"))]])]
        quad = bdaegen.node("quad", instances=[(3, bdaegen.instance("#quad", materials=[
            material_binding(0, ((), (), [table], ()))]))])
        db.visual_scenes = [bdaegen.visual_scene("scene", [quad])]
    return db


FIXTURES = {
    "effects.bdae": lambda: effects().write(),
    "no-effects.bdae": lambda: Database().write(),
    "effects-hostile-shader-name.bdae": lambda: hostile("shader-name").write(),
    "effects-hostile-value-size.bdae": lambda: hostile("value-size").write(),
    "effects-hostile-stream-table.bdae": lambda: hostile("stream-table").write(),
}
