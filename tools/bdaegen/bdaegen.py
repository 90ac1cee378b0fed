#!/usr/bin/env python3
"""Writes asset databases (".bdae") for the engine's tests, fuzz seeds and
benchmarks.

The records are laid out from the file format alone, with python's struct,
inside a "BRES" resource container written by tools/bresgen; nothing is
shared with the engine's loader, so that a fault there is not repeated here.

    bdaegen.py OUTPUT_FOLDER            the test fixtures (see FIXTURES)
    bdaegen.py --big OUTPUT_FILE MB     one database of about MB megabytes
    bdaegen.py --animator OUTPUT_FILE NODES shared|own
                                        animated nodes for the animator benchmark

A database is described with python values: a record is a list of fields,
each packed into 32-bit words:
    int / float        one word (negative ints signed)
    Str("text")        a reference to a string of the string table (Str(None): 0)
    Ref(target)        a reference to a list of records, to Raw bytes or to
                       another Str/Ref value's target; Ref(None) is 0
    Vec([records])     the count and a reference to the records
    Raw(bytes)         bytes stored inline (a multiple of 4)
    Pad(n)             n zero words
Geometry has helpers of its own: interleaved_mesh (one vertex block),
separate_mesh with source (one array per attribute), mesh_buffer (the
source indices, index range and indices of one drawable part) and quad_mesh.
Later record kinds (skins, animation keys) are added as more helpers that
return such lists.
"""

import io
import os
import struct
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bresgen"))
import bresgen  # noqa: E402

VERSION = "0,0,0,779"
ZIP_ENTRY = "little_endian_not_quantized.bdae"


class Str:
    def __init__(self, text):
        self.text = text


class Ref:
    def __init__(self, target):
        self.target = target


class Vec:
    def __init__(self, records):
        self.records = list(records)


class Raw:
    def __init__(self, data):
        assert len(data) % 4 == 0
        self.data = data


class InSegment(Raw):
    """Bytes laid out in a removable segment of their own, of a kind, instead
    of the body; a reference names the segment by its start."""

    def __init__(self, kind, data):
        super().__init__(data)
        self.kind = kind


class Pad:
    def __init__(self, words):
        self.words = words


# Ref(SELF) refers to the record that holds it.
SELF = object()


def floats(*values):
    return Raw(struct.pack("<%df" % len(values), *values))


def cell(value):
    """A sampler cell: one int32 image index, -1 for none."""
    return Raw(struct.pack("<i", value))


class Writer:
    """Emits records into a bresgen image; children before their parents."""

    def __init__(self, image):
        self.img = image
        self.strings = {}

    def string(self, text):
        if text not in self.strings:
            self.strings[text] = self.img.string(text)
        return self.strings[text]

    def target(self, value):
        if value is None:
            return None
        if isinstance(value, Str):
            return None if value.text is None else self.string(value.text)
        if isinstance(value, InSegment):
            index = self.img.segment(value.kind)
            self.img.segment_block(index, value.data)
            return bresgen.Place(index, 0)
        if isinstance(value, Raw):
            return self.img.block(value.data)
        if isinstance(value, bresgen.Place):
            return value
        return self.records(value)

    def records(self, records):
        """Lays out a list of records back to back; returns the first's place."""
        if not records:
            return None
        parts = []
        size = 0
        slots = []
        for record in records:
            data, refs = self.pack(record)
            slots += [(size + at, target, size) for at, target in refs]
            parts.append(data)
            size += len(data)
        place = self.img.block(b"".join(parts))
        for at, target, start in slots:
            self.img.ref(place + at, place + start if target is SELF else target)
        return place

    def pack(self, record):
        data = b""
        refs = []
        for field in record:
            if isinstance(field, bool):
                data += struct.pack("<I", int(field))
            elif isinstance(field, int):
                data += struct.pack("<i" if field < 0 else "<I", field)
            elif isinstance(field, float):
                data += struct.pack("<f", field)
            elif isinstance(field, Ref) and field.target is SELF:
                refs.append((len(data), SELF))
                data += b"\0\0\0\0"
            elif isinstance(field, (Str, Ref)):
                target = self.target(field if isinstance(field, Str) else field.target)
                if target is not None:
                    refs.append((len(data), target))
                data += b"\0\0\0\0"
            elif isinstance(field, Vec):
                target = self.target(field.records)
                data += struct.pack("<i", len(field.records))
                if target is not None:
                    refs.append((len(data), target))
                data += b"\0\0\0\0"
            elif isinstance(field, Raw):
                data += field.data
            elif isinstance(field, Pad):
                data += b"\0" * (4 * field.words)
            else:
                raise TypeError("unknown field %r" % (field,))
        return data, refs


# --- records ------------------------------------------------------------------

def channel(target, type_, component=0):
    """SChannel: component is an index, or a Str naming a material parameter."""
    return [0, Str(target), type_, component]


def sampler():
    return [1, 4, 0, 0, 6, 1, 1]


def animation(id_, channels):
    # Component and angle channels carry their rest value (an axis for angles).
    needs_default = channels and channels[0][2] in (2, 3, 4, 6, 7, 8, 9, 11, 12, 13)
    default = Ref([[0, 3, Ref(floats(0.0, 0.0, 1.0))]]) if needs_default else Ref(None)
    return [Str(id_), 0, Ref([sampler() for _ in channels]), len(channels), Ref(channels), 0, default,
            Ref(None)]


def clip(id_, start, end):
    return [Str(id_), start, end]


def segment(start, end):
    return [start, end, 1, 0, 0, Ref(None)]


def camera(id_, target="", fov=60.0, projection=0, aspect=1.5, near=1.0, far=1000.0):
    return [Str(id_), projection, fov, aspect, near, far, Str(target)]


def light(id_, color=(255, 128, 0, 255), intensity=1.0, kind=1, parameters=(1.0, 0.0, 0.0)):
    """SLight: kind 0 ambient, 1 point, 2 spot, 3 directional; parameters:
    attenuation (three), outer cone angle, falloff."""
    return [Str(id_), 0, kind, Raw(bytes(color)), intensity, Ref(floats(*parameters))]


def image(id_, file_, skip=0):
    return [Str(id_), 0, Str(file_), skip, 0]


def param(name, type_, cells=None, value=None):
    """SParam; a sampler (types 11-14) takes a list of image indices."""
    if cells is not None:
        dims = Ref(Raw(struct.pack("<I", len(cells)))) if len(cells) != 1 else Ref(None)
        return [Str(name), 0, type_, 0, dims, Ref([[Ref(cell(c))] for c in cells])]
    return [Str(name), 0, type_, 0, Ref(None), Ref(value)]


def new_param(name, type_, cells=None, value=None):
    """SNewParam; a sampler takes a list of image indices."""
    if cells is not None:
        return [Str(name), type_, 0, 1, Ref(Raw(struct.pack("<I", len(cells)))),
                Ref([[Ref(cell(c))] for c in cells])]
    return [Str(name), type_, 0, 0, Ref(None), Ref(value)]


def effect(id_, gles=(), gles2=(), third=(), fourth=()):
    return [Str(id_), 0, Vec([]), Vec(gles), Pad(2), Vec([]), Vec(gles2), Pad(3), Pad(2), Vec(third), Pad(5),
            Vec(fourth), Pad(3)]


def material(id_, effect_index, effect_file=None, effect_url=None, params=()):
    return [Str(id_), 0, Str(effect_file), Str(effect_url), Vec(params), effect_index, Pad(2)]


def geometry(id_, mesh=None):
    """SGeometry; without a mesh the geometry is marked as holding none."""
    return [Str(id_), 0, 0 if mesh else 1, Ref([mesh] if mesh else None)]


# Vertex value types and their sizes in bytes.
BYTE, UBYTE, SHORT, USHORT, INT, UINT, FLOAT = range(7)
TYPE_SIZES = (1, 1, 2, 2, 4, 4, 4)
TYPE_CODES = ("b", "B", "h", "H", "i", "I", "f")

# Database primitive kinds.
TRIANGLES, STRIP, LINES, LINE_STRIP, LINE_LOOP = range(5)


def values(type_, items):
    data = struct.pack("<%d%s" % (len(items), TYPE_CODES[type_]), *items)
    return Raw(data + b"\0" * (-len(data) % 4))


def indices(items, wide=False):
    return values(UINT if wide else USHORT, items)


def mesh_buffer(index_list, kind=TRIANGLES, position=0, normal=-1, color0=-1, color1=-1, tex=(), binormal=(),
                tangent=(), weights=-1, joints=-1, min_index=None, max_index=None, count=None, wide=None):
    """SMeshBuffer: source indices, then the index range and the indices
    (16-bit unless max_index is 65536 or more)."""
    lo = min(index_list) if min_index is None and index_list else (min_index or 0)
    hi = max(index_list) if max_index is None and index_list else (max_index or 0)
    wide = hi >= 65536 if wide is None else wide

    def sets(items):
        items = list(items) + [-1] * (4 - len(items))
        return struct.pack("<4b", *items)
    small = struct.pack("<4b", position, normal, color0, color1) + sets(tex) + sets(binormal) + sets(tangent) + \
        struct.pack("<2bxx", weights, joints)
    return [kind, Pad(2), Raw(small), lo, hi, len(index_list) if count is None else count,
            Ref(indices(index_list, wide) if index_list else None), 0, 0]


def interleaved_mesh(vertex_count, stride, attributes, data, buffers, box=(-1.0, -1.0, -1.0, 1.0, 1.0, 1.0)):
    """SMesh with one interleaved vertex block. attributes: (offset, type,
    components, scale-and-offset or None) per source; data: the block's bytes."""
    quantised = [[Ref(floats(*q[0], *q[1]) if q else None)] for _, _, _, q in attributes]
    vertices = [stride, Vec([[a[0]] for a in attributes]), Vec([[a[1]] for a in attributes]),
                Vec([[a[2]] for a in attributes]), Vec(quantised), Ref(Raw(data + b"\0" * (-len(data) % 4))), 0]
    return [1, vertex_count, Ref([vertices]), Vec(buffers), floats(*box)]


def source(type_, components, items, count=None):
    """SSource: count is the stored value count (len(items) by default)."""
    return [type_, components, len(items) if count is None else count, Ref(values(type_, items)), 0]


def separate_mesh(sources, buffers, box=(-1.0, -1.0, -1.0, 1.0, 1.0, 1.0)):
    return [0, len(sources), Ref(sources), Vec(buffers), floats(*box)]


def morph_controller(id_, targets, weights):
    morph = [Str("#base"), 0, Vec([[Str("t%d" % i)] for i in range(len(targets))]), Vec([[t] for t in targets]),
             0, Ref(floats(*weights))]
    return [1, Str(id_), Ref([morph])]


def emitter(id_, node_url):
    """An emitter whose particles are the mesh of a node."""
    return [Str(id_), Pad(19), 2, Ref([[Str(node_url), 0]]), Pad(14)]


def billboard_emitter(id_, cap, rate, life, size, speed, direction, box=(0.0, 0.0, 0.0), lock=(0, 0),
                      axes=((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)), spin=(0.0, 0.0), scale_multiplier=0.0):
    """A first-kind emitter drawn as billboards (shape 3). Words after the
    id: emitter type (0, a box: radius or length, width, height), sizes, cap,
    birth rate, life, life variation, target size, size variation, growth
    and fade times, speed, speed variation, direction type (1) and its data
    (x, y, z, variation), animation offset and variation, key mapping type,
    animation length and variation; the render kind and record (shape, lock
    flags, lock mode, two axes); then scale multiplier and variation, spin
    time and variation, spin phase and variation, spin axis type and data,
    and six unused words."""
    render = [3, lock[0], lock[1], floats(*axes[0]), floats(*axes[1])]
    return [Str(id_), 0, Ref(floats(box[2], box[0], box[1])), cap, float(rate), float(life), 0.0, float(size),
            0.0, 0.0, 0.0, float(speed), 0.0, 1, Ref(floats(*direction, 0.0)), 0.0, 0.0, 0, 0.0, 0.0,
            0, Ref([render]),
            float(scale_multiplier), 0.0, float(spin[0]), 0.0, float(spin[1]), 0.0, 1, Ref(floats(0.0, 0.0, 1.0, 0.0)),
            Pad(6)]


def tnps_emitter(id_, node_url):
    render = [Str(node_url), Pad(13), 0]
    return [Str(id_), Pad(9), Raw(bytes([1, 0, 0, 0])), Ref([render]), Pad(51)]


def tnps_billboard_emitter(id_, cap, rate, life, size, speed=0.0, direction=(0.0, 0.0, 0.0), cap_variation=0,
                           speed_scale=1.0, size_scale=(1.0, 1.0, 1.0), start_angle=1, atlas=(0, 0, 0),
                           spin=(0.0, 0.0), box=(0.0, 0.0, 0.0), lock=(0, 0, 0, 0, 0),
                           axes=((0.0, 0.0, 0.0), (0.0, 0.0, 0.0)), over_life=(0, 0, 0, 0)):
    """A newer-kind emitter drawn as billboards (render type 0), laid out by
    byte offset: 0 id (eight bytes), 8 emitter type (0, a box), 12 the box's
    radius or length, width and height, 16 birth rate and its variation, 24
    cap and its variation, 32 life and its variation, 40 render type (byte),
    44 render record, 48 target size, 60 size variation, 72 size scale (three
    floats each), 84 its over-life byte, 88 speed, variation and scale, 100
    its over-life byte, 104 direction and 116 its variation, 128 start angle
    type and follow-the-motion bytes, 132 spin phase, its variation, spin
    time, its variation and scale, 152 its over-life byte, 156 spin axis type
    and local-space bytes, 160 spin axis, 172 its variation, 184 pivot, 200
    wander, its variation and scale, 212 its over-life byte, 216 the atlas
    cells, rows and random-pick bytes; 252 bytes in all. The render record
    (60 bytes): axis settings enabled, mode, node space, lock axis 0 and 1
    (bytes), then the two axes at 8 and 20. over_life: the size, speed, spin
    and wander scales' over-life bytes."""
    def byte_word(*values):
        return Raw(bytes(list(values) + [0] * (4 - len(values))))
    render = [byte_word(*lock[:4]), byte_word(lock[4]), floats(*axes[0]), floats(*axes[1]), Pad(7)]
    record = [Str(id_), 0, 0, Ref(floats(box[2], box[0], box[1])), float(rate), 0.0, cap, cap_variation,
              float(life), 0.0, byte_word(0), Ref([render]),
              floats(*size), floats(0.0, 0.0, 0.0), floats(*size_scale), byte_word(over_life[0]),
              float(speed), 0.0, float(speed_scale), byte_word(over_life[1]),
              floats(*direction), floats(0.0, 0.0, 0.0), byte_word(start_angle, 0),
              0.0, 0.0, float(spin[0]), 0.0, float(spin[1]), byte_word(over_life[2]), byte_word(0, 0),
              floats(0.0, 0.0, 1.0), floats(0.0, 0.0, 0.0), floats(0.0, 0.0, 0.0), 0,
              0.0, 0.0, 0.0, byte_word(over_life[3]), byte_word(*atlas), Pad(8)]
    return record


def force(id_):
    return [Str(id_), 0, 0, Ref(None)]


def coronas(id_):
    return [Str(id_), Pad(8)]


def instance(url, file_=None, materials=(), layer=0, forces=()):
    return [Str(file_), Str(url), 0, len(materials), Ref(list(materials) or None), layer,
            Vec([[Str(f)] for f in forces])]


def binding(index, file_=None, target=None):
    return [Str(file_), Str(target), index, Pad(10), 0, 0]


def node(id_, children=(), instances=(), name=None, scope=None, position=(0.0, 0.0, 0.0),
         rotation=(0.0, 0.0, 0.0, 1.0), scale=(1.0, 1.0, 1.0), visible=1, user=None, billboard=None):
    return [Str(id_), Str(name if name is not None else id_), Str(scope), floats(*position), floats(*rotation),
            floats(*scale), visible, len(children), Ref(list(children) or None), len(instances),
            Ref([[t, Ref([r])] for t, r in instances] or None), Ref([[Str(user)]] if user is not None else None),
            Ref(billboard)]


def visual_scene(id_, nodes, name=None):
    return [Str(id_), Str(name or id_), len(nodes), Ref(list(nodes) or None)]


class Database:
    """The libraries of one database; write() returns the container bytes."""

    LIBRARIES = ("animations", "clips", "cameras", "lights", "images", "effects", "materials", "geometries",
                 "controllers", "emitters", "tnps_emitters", "forces", "coronas", "visual_scenes")

    def __init__(self, version=VERSION):
        self.version = version
        for name in self.LIBRARIES:
            setattr(self, name, [])
        self.segments = None
        self.events = None  # (time encoding, [(time, [names])])
        self.scene = []  # (type, instance record)
        self.whole_range = ("whole", 0, 0)
        self.up_axis = 1
        self.shared_key_times = 0
        self.tail = b""
        self.hooks = []  # functions (image, root place) run after the records are laid out

    def root(self):
        segments = Ref([[len(self.segments), Ref(self.segments or None)]]) if self.segments is not None \
            else Ref(None)
        return [Str(self.version), 0, 0, self.up_axis, 0, self.shared_key_times, Str(self.whole_range[0]),
                self.whole_range[1], self.whole_range[2], Vec(self.animations), self.events_record(), segments,
                Vec(self.clips), Vec(self.cameras), Vec(self.lights), Vec(self.images), Vec(self.effects),
                Vec(self.materials), Vec(self.geometries), Vec(self.controllers), Vec(self.emitters),
                Vec(self.tnps_emitters), Vec(self.forces), Vec(self.coronas), Vec(self.visual_scenes), Pad(6),
                Vec([[t, Ref([r])] for t, r in self.scene])]

    def events_record(self):
        if self.events is None:
            return Ref(None)
        encoding, keys = self.events
        fmt = {1: "<%dB", 3: "<%dH", 4: "<%di"}[encoding]
        times = struct.pack(fmt % len(keys), *[t for t, _ in keys])
        times += b"\0" * (-len(times) % 4)
        lists = [[len(names), Ref([[Str(n)] for n in names] or None)] for _, names in keys]
        return Ref([[encoding, 0, len(keys), Ref(Raw(times)), len(keys), Ref(lists or None)]])

    def write(self):
        img = bresgen.Image(0)
        writer = Writer(img)
        img.root = writer.records([self.root()])
        for hook in self.hooks:
            hook(img, img.root)
        img.tail = self.tail
        data = img.build()
        assert len(data) == img.size
        return data


def zipped(data, entry=ZIP_ENTRY, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as archive:
        archive.writestr(entry, data)
    return out.getvalue()


# --- the fixtures -------------------------------------------------------------

def basic():
    """The database most tests read. Libraries, in index order:
    animations: "anim-pos" (node-a, type 1), "anim-rot" (node-a, type 9),
        "anim-tex" (mat-a, type 107, parameter "DiffuseMap"),
        "anim-param" (mat-a, type 104, parameter "Shininess"),
        "anim-vis" (node-b, type 20, component 2), "anim-y" (node-a, type 3)
    clips: "run" 0-1000, "walk" 1000-2500; segments: 0-1000, 1000-2000, 2000-3000
    cameras: "cam-target" -> "#NODE-B", "cam-none" -> "#nobody", "cam-free" -> ""
    lights: "light-a" (255,128,0,255)
    images: "img0" tex0.png, "img1" tex1.png (skipTexture 1), "img2" missing.png
    effects: "fx0" (gles2 sampler cells [1], third list cells [-1, 7, 0]),
        "fx1" (fourth list sampler cells [2])
    materials: "mat-a" effect 1, params "DiffuseMap" sampler cells [0, -1, 9];
        "mat-b" effect 5 (>= count); "mat-c" effect -1 in "missing-file.bdae";
        "mat-d" effect -1 in "other.bdae" URL "#fx-other"; "shared-id" effect 0;
        "mat-e" effect -7; "mat-f" effect -1 without a file
    geometries: "shared-id", "dup", "dup", "geo3"
    controllers: "morph" targets [1, 9, 3] weights [0.25, 0.5, 0.75]
    emitters: "emitter" -> "#node-b"; tnps emitters: "tnps" -> "#nobody"
    visual scenes: "scene-main", "scene-two"
    scene-main nodes (depth first): node-a {child -> target}, target, node-b
        (instances: geometry "#geo3", camera "#cam-target"), ...
    """
    db = Database()
    db.animations = [
        animation("anim-pos", [channel("node-a", 1)]),
        animation("anim-rot", [channel("node-a", 9)]),
        animation("anim-tex", [channel("mat-a", 107, Str("DiffuseMap"))]),
        animation("anim-param", [channel("mat-a", 104, Str("Shininess"))]),
        animation("anim-vis", [channel("node-b", 20, 2)]),
        animation("anim-y", [channel("node-a", 3)]),
    ]
    db.clips = [clip("run", 0, 1000), clip("walk", 1000, 2500)]
    db.segments = [segment(0, 1000), segment(1000, 2000), segment(2000, 3000)]
    db.cameras = [camera("cam-target", "#NODE-B"), camera("cam-none", "#nobody"), camera("cam-free", "")]
    db.lights = [light("light-a")]
    db.images = [image("img0", "tex0.png"), image("img1", "tex1.png", skip=1), image("img2", "missing.png")]
    db.effects = [
        effect("fx0", gles2=[new_param("Diffuse", 11, cells=[1])], third=[new_param("Env", 13, cells=[-1, 7, 0])]),
        effect("fx1", fourth=[new_param("Normal", 11, cells=[2])]),
    ]
    db.materials = [
        material("mat-a", 1, params=[param("DiffuseMap", 11, cells=[0, -1, 9]), param("Shininess", 4,
                                                                                       value=floats(8.0))]),
        material("mat-b", 5),
        material("mat-c", -1, "missing-file.bdae", "#fx"),
        material("mat-d", -1, "other.bdae", "#fx-other"),
        material("shared-id", 0),
        material("mat-e", -7),
        material("mat-f", -1, None, "#fx0"),
    ]
    db.geometries = [geometry("shared-id"), geometry("dup"), geometry("dup"), geometry("geo3")]
    db.controllers = [morph_controller("morph", [1, 9, 3], [0.25, 0.5, 0.75])]
    db.emitters = [emitter("emitter", "#node-b")]
    db.tnps_emitters = [tnps_emitter("tnps", "#nobody")]
    db.forces = [force("force")]
    db.coronas = [coronas("coronas")]
    node_b = node("node-b", instances=[(3, instance("#geo3", materials=[binding(0)])),
                                       (1, instance("#cam-target"))],
                  position=(4.0, 5.0, 6.0), scale=(2.0, 3.0, 4.0), user="speed=3")
    main = [
        node("node-a", children=[node("child", children=[node("target", name="deep")])],
             position=(1.0, 2.0, 3.0), rotation=(0.0, 0.0, 0.0, 1.0), scope="scope-a"),
        node("target", name="shallow"),
        node_b,
    ]
    db.visual_scenes = [visual_scene("scene-main", main, name="Main"),
                        visual_scene("scene-two", [node("node-a", name="second")])]
    db.scene = [(6, instance("#scene-main"))]
    return db


def other():
    """An effect "fx-other" other databases link to."""
    db = Database()
    db.effects = [effect("fx-other")]
    return db


def old_version():
    db = basic()
    db.version = "0,0,0,778"
    return db


def streamed():
    """Data left on disk after the image: the database keeps its file name."""
    db = other()
    db.tail = b"KEYS-ON-DISK...."
    return db


def segmented(separate):
    """Removable data: the root's first two reserved words name segment 0
    (kind 1, words 0x11111111 0x22222222) and segment 1 (kind 2, word
    0x33333333), each in a block of its own when `separate`."""
    db = other()

    def segments(img, root):
        img.separate = separate
        first = img.segment(1)
        img.segment_block(first, struct.pack("<2I", 0x11111111, 0x22222222))
        second = img.segment(2)
        img.segment_block(second, struct.pack("<I", 0x33333333))
        img.ref_segment(root + 156, first)
        img.ref_segment(root + 160, second)
    db.hooks.append(segments)
    return db


def segmented_mesh():
    """Geometry "quad" (see quad_mesh) whose vertex block and indices lie in
    removable segments of kind 1, each segment in a block of its own; a
    segment of kind 2 holds the word 0x33333333."""
    db = Database()
    quad = quad_mesh()
    vertices = quad[2].target[0]
    vertices[5] = Ref(InSegment(1, vertices[5].target.data))
    buffer = quad[3].records[0]
    buffer[6] = Ref(InSegment(1, buffer[6].target.data))
    db.geometries = [geometry("quad", quad)]

    def segments(img, root):
        img.separate = True
        other = img.segment(2)
        img.segment_block(other, struct.pack("<I", 0x33333333))
    db.hooks.append(segments)
    return db


def hostile(kind):
    """A small database made hostile in one place."""
    db = Database()
    db.images = [image("img", "tex0.png")]
    db.visual_scenes = [visual_scene("s", [node("n")])]
    if kind == "bad-name":
        db.images = [image("img", "../../outside.png")]
    elif kind == "bad-effect-file":
        db.materials = [material("m", -1, "/etc/effects.bdae", "#fx")]
    elif kind == "bad-instance-file":
        db.visual_scenes = [visual_scene("s", [node("n", instances=[(3, instance("#g", "dir/../../x.bdae"))])])]
    elif kind == "loop":
        # A node that is its own child.
        looped = node("n")
        looped[7] = 1
        looped[8] = Ref(SELF)
        db.visual_scenes = [visual_scene("s", [looped])]
    elif kind == "overflow":
        # 0x7fffffff images of 20 bytes: far more than the file holds.
        db.hooks.append(lambda img, root: img.write(root + 76, struct.pack("<I", 0x7FFFFFFF)))
    elif kind == "negative":
        db.hooks.append(lambda img, root: img.write(root + 76, struct.pack("<i", -2)))
    elif kind == "outside":
        # The image vector's one record would start 4 bytes before the end.

        def outside(img, root):
            img.ref(root + 80, img.block(b"\0" * 4))
        db.hooks.append(outside)
    elif kind == "mesh-index":
        # Index 4 of a four-vertex quad.
        mesh = quad_mesh()
        mesh[3] = Vec([mesh_buffer([0, 1, 4], tex=[1], max_index=3)])
        db.geometries = [geometry("g", mesh)]
    elif kind == "mesh-range":
        # The stored index range passes the vertices though the indices do not.
        mesh = quad_mesh()
        mesh[3] = Vec([mesh_buffer([0, 1, 2], max_index=9)])
        db.geometries = [geometry("g", mesh)]
    elif kind == "mesh-reversed":
        # A stored index range that ends before it starts.
        mesh = quad_mesh()
        mesh[3] = Vec([mesh_buffer([0, 1, 2], min_index=3, max_index=2)])
        db.geometries = [geometry("g", mesh)]
    elif kind == "mesh-below":
        # Index 0 below the stored range 1 to 2.
        mesh = quad_mesh()
        mesh[3] = Vec([mesh_buffer([0, 1, 2], min_index=1)])
        db.geometries = [geometry("g", mesh)]
    elif kind == "mesh-source":
        # Texture coordinates from source 5 of two.
        mesh = quad_mesh()
        mesh[3] = Vec([mesh_buffer([0, 1, 2], tex=[5])])
        db.geometries = [geometry("g", mesh)]
    elif kind == "mesh-vertices":
        # A million vertices of 20 bytes in an 80-byte block.
        mesh = quad_mesh()
        mesh[1] = 1000000
        db.geometries = [geometry("g", mesh)]
    elif kind == "mesh-attribute":
        # A float3 at byte 12 of a 20-byte vertex.
        data = bytes(80)
        db.geometries = [geometry("g", interleaved_mesh(4, 20, [(0, FLOAT, 3, None), (12, FLOAT, 3, None)], data,
                                                        [mesh_buffer([0, 1, 2], tex=[1])]))]
    elif kind == "mesh-misaligned":
        # A float3 at byte 2 of a 16-byte vertex.
        db.geometries = [geometry("g", interleaved_mesh(4, 16, [(2, FLOAT, 3, None)], bytes(64),
                                                        [mesh_buffer([0, 1, 2])]))]
    elif kind == "mesh-stride":
        # Float3 positions in 14-byte vertices: every other one off a word.
        db.geometries = [geometry("g", interleaved_mesh(4, 14, [(0, FLOAT, 3, None)], bytes(56),
                                                        [mesh_buffer([0, 1, 2])]))]
    elif kind == "mesh-separate":
        # The positions give four vertices of which the other source, 4,000
        # floats a vertex, holds two floats.
        db.geometries = [geometry("g", separate_mesh([source(FLOAT, 3, [0.0] * 12), source(FLOAT, 4000, [0.0] * 2)],
                                                     [mesh_buffer([0, 1, 2], tex=[1])]))]
    elif kind == "mesh-indices":
        # Six indices stored, 6,000 counted.
        db.geometries = [geometry("g", quad_mesh())]
        db.geometries[0][3].target[0][3].records[0][5] = 6000
    elif kind == "unterminated":
        # The version text runs to the end of the file without a NUL.
        db.version = None

        def unterminated(img, root):
            img.ref(root, img.block(b"0,0,0,779 no end"))
        db.hooks.append(unterminated)
    elif kind == "into-table":
        # The version text at file offset 64, inside the relocation table
        # (which runs from 60 for four bytes a relocation).
        db.version = None
        db.hooks.append(lambda img, root: img.ref_other(root, 64))
    return db


def quad_mesh(uv_scale=1.0):
    """Two triangles over (-1,-1)-(1,1) at z 0, with texture coordinates:
    position float3 at 0, TexCoord0 float2 at 12, stride 20."""
    corners = [(-1.0, -1.0, 0.0, 0.0, uv_scale), (1.0, -1.0, 0.0, uv_scale, uv_scale),
               (1.0, 1.0, 0.0, uv_scale, 0.0), (-1.0, 1.0, 0.0, 0.0, 0.0)]
    data = b"".join(struct.pack("<5f", *c) for c in corners)
    return interleaved_mesh(4, 20, [(0, FLOAT, 3, None), (12, FLOAT, 2, None)], data,
                            [mesh_buffer([0, 1, 2, 0, 2, 3], tex=[1])], box=(-1.0, -1.0, 0.0, 1.0, 1.0, 0.0))



def quad_node(name, position=(0.0, 0.0, 0.0), scale=(1.0, 1.0, 1.0), children=()):
    """A node showing the quad of quad_scene (geometry "quad", material 0)."""
    return node(name, children=children, position=position, scale=scale,
                instances=[(3, instance('#quad', materials=[binding(0)]))])


def quad_scene(nodes):
    """The bytes of a database whose scene holds the nodes, with the one
    material "mat" and the geometry "quad" (quad_mesh) that quad_node uses."""
    db = Database()
    db.materials = [material('mat', 0)]
    db.geometries = [geometry('quad', quad_mesh())]
    db.visual_scenes = [visual_scene('main', nodes)]
    db.scene = [(6, instance('#main'))]
    return db.write()

def construct():
    """Scene construction. Libraries, in index order:
    materials: "mat-solid" (0), "mat-clear" (1)
    geometries: "quad" (see quad_mesh), "three" (three buffers over the quad),
        "separate" (positions float3 x 4 in one source, TexCoord0 float2 in
        another), "quantised" (position short3 and TexCoord0/TexCoord2 short2
        quantised, normal short3 quantised, texCoord list {1, -1, 2, 3}),
        "wide" (65,537 vertices, max index 65536), "narrow" (max index 65535),
        "odd-kinds" (buffers of kind 7 then kind 1), "empty" (no buffers, box
        (1,2,3)-(4,5,6)), "none" (holds no mesh)
    lights: "sun" point (255,128,0,255) x 2, "sky" ambient, "dir" directional,
        "spot" spot (attenuation 1,2,3, cone 30, falloff 4)
    cameras: "eye" perspective 90 degrees, aspect 2; "ortho" magnification 10,
        aspect 2
    controllers: "skin" (a skin)
    emitters: "lost" (mesh from node "#nobody"), "found" (mesh from "#holder")
    visual scene "main" ("Main Scene"): "actor" (position 1,2,3; skin "#skin"
        layer 3 with binding 0, geometry "#quad" layer 5 with binding 0),
        children "lamp" (light "#sun"), "eye-node" (camera "#eye"),
        "sign" (billboard, geometry "#quad"), "inert" (types 5, 7, 8),
        "trio" (geometry "#three", bindings 0, 1, 0), "twin" (geometry "#quad",
        binding 0), "hidden" (invisible), "holder" (geometry "#separate"),
        "sparks" (emitters "#lost" and "#found", binding 0 each)
    """
    db = Database()
    db.up_axis = 2
    db.materials = [material("mat-solid", 0), material("mat-clear", 0)]
    quad = quad_mesh()
    three = quad_mesh()
    three[3] = Vec([mesh_buffer([0, 1, 2], tex=[1]), mesh_buffer([0, 2, 3], tex=[1]), mesh_buffer([1, 2, 3])])
    separate = separate_mesh([source(FLOAT, 3, [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0]),
                              source(FLOAT, 2, [0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0])],
                             [mesh_buffer([0, 1, 2, 0, 2, 3], tex=[1])])
    q = struct.pack("<3h2h3h2h2h", 1, 2, 3, 4, 5, 0, 0, 1, 6, 7, 8, 9)
    quantised = interleaved_mesh(1, 24, [(0, SHORT, 3, ((0.5, 0.5, 0.5), (1.0, 2.0, 3.0))),
                                         (6, SHORT, 2, ((0.25, 0.25, 0.0), (0.0, 0.0, 0.0))),
                                         (10, SHORT, 3, ((9.0, 9.0, 9.0), (9.0, 9.0, 9.0))),
                                         (16, SHORT, 2, ((2.0, 2.0, 0.0), (1.0, 1.0, 0.0))),
                                         (20, SHORT, 2, None)], q,
                                 [mesh_buffer([0, 0, 0], normal=2, tex=[1, -1, 3, 4])])
    wide = interleaved_mesh(65537, 4, [(0, UBYTE, 3, None)], bytes(4 * 65537),
                            [mesh_buffer([0, 65536, 1])])
    narrow = interleaved_mesh(65536, 4, [(0, UBYTE, 3, None)], bytes(4 * 65536),
                              [mesh_buffer([0, 65535, 1])])
    odd = quad_mesh()
    odd[3] = Vec([mesh_buffer([0, 1, 2], kind=7), mesh_buffer([0, 1, 2, 3], kind=STRIP)])
    empty = interleaved_mesh(4, 20, [(0, FLOAT, 3, None)], bytes(80), [], box=(1.0, 2.0, 3.0, 4.0, 5.0, 6.0))
    # A buffer without indices whose stored range runs from 255 down to 3.
    unindexed = quad_mesh()
    unindexed[3] = Vec([mesh_buffer([], min_index=255, max_index=3)])
    db.geometries = [geometry("quad", quad), geometry("three", three), geometry("separate", separate),
                     geometry("quantised", quantised), geometry("wide", wide), geometry("narrow", narrow),
                     geometry("odd-kinds", odd), geometry("empty", empty), geometry("none"),
                     geometry("unindexed", unindexed)]
    db.lights = [light("sun", (255, 128, 0, 255), 2.0), light("sky", (10, 20, 30, 255), 1.0, kind=0),
                 light("dir", (255, 255, 255, 255), 1.0, kind=3),
                 light("spot", (255, 0, 0, 255), 1.0, kind=2, parameters=(1.0, 2.0, 3.0, 30.0, 4.0))]
    db.cameras = [camera("eye", "#actor", fov=90.0, aspect=2.0), camera("ortho", fov=10.0, projection=1,
                                                                       aspect=2.0)]
    db.controllers = [[0, Str("skin"), Ref(None)]]
    db.emitters = [emitter("lost", "#nobody"), emitter("found", "#holder")]
    actor = node("actor", position=(1.0, 2.0, 3.0),
                 instances=[(2, instance("#skin", materials=[binding(0)], layer=3)),
                            (3, instance("#quad", materials=[binding(0)], layer=5))],
                 children=[
                     node("lamp", instances=[(4, instance("#sun"))]),
                     node("eye-node", instances=[(1, instance("#eye"))]),
                     node("sign", billboard=Raw(bytes(16)), instances=[(3, instance("#quad"))]),
                     node("inert", instances=[(5, instance("#quad")), (7, instance("#quad")),
                                              (8, instance("#quad"))]),
                     node("trio", instances=[(3, instance("#three", materials=[binding(0), binding(1), binding(0)]))]),
                     node("twin", instances=[(3, instance("#quad", materials=[binding(0)]))]),
                     node("hidden", visible=0),
                     node("holder", instances=[(3, instance("#separate"))]),
                     node("sparks", instances=[(9, instance("#lost", materials=[binding(0)])),
                                               (9, instance("#found", materials=[binding(0)]))]),
                 ])
    db.visual_scenes = [visual_scene("main", [actor], name="Main Scene")]
    db.scene = [(6, instance("#main"))]
    return db


def no_scene():
    """The construction database whose scene vector names no visual scene."""
    db = construct()
    db.scene = [(5, instance("#main"))]
    return db


def textured():
    """One quad node "board" of geometry "quad" (texture coordinates 0..1)
    at (0.5, 0.25, 0) scaled by 0.5, with material "mat-tex" using image
    "img" ("stripes.png"); a node "eye" at (0, 0, 5) with the orthographic
    camera "cam" (magnification 2, aspect 4/3, so half height 1.5)."""
    db = Database()
    db.images = [image("img", "stripes.png")]
    db.materials = [material("mat-tex", 0)]
    db.geometries = [geometry("quad", quad_mesh())]
    db.cameras = [camera("cam", fov=2.0, projection=1, aspect=4.0 / 3.0, near=1.0, far=100.0)]
    board = node("board", instances=[(3, instance("#quad", materials=[binding(0)]))], position=(0.5, 0.25, 0.0),
                 scale=(0.5, 0.5, 1.0))
    eye = node("eye", instances=[(1, instance("#cam"))], position=(0.0, 0.0, 5.0))
    db.visual_scenes = [visual_scene("main", [board, eye])]
    db.scene = [(6, instance("#main"))]
    return db


def particles():
    """A billboard emitter "fountain-smoke" (cap 60, 20 a second, life 2,
    size 0.25, speed 0.6 up along +y, born in a box 1 wide, 0.2 high and 0.2
    deep) on node "fountain" at (0, -1, 0) with material "mat-smoke"
    (binding 0), spinning once a second, naming the forces "#nowhere" (no
    such node) and "#eye" (a node without forces); the orthographic camera
    "cam" of textured() on node "eye" at (0, 0, 5); and on node "aside" at (100, 0,
    0) the emitters "locked-both" (lock flags 6, mode 1), "locked-up" (flags
    1, mode 2) and "aligned" (flags 1, mode 3), with axes (2, 0, 0) and
    (0, 0, 3)."""
    db = Database()
    db.materials = [material("mat-smoke", 0)]
    db.cameras = [camera("cam", fov=2.0, projection=1, aspect=4.0 / 3.0, near=1.0, far=100.0)]
    db.emitters = [billboard_emitter("fountain-smoke", 60, 20.0, 2.0, 0.25, 0.6, (0.0, 1.0, 0.0),
                                     box=(1.0, 0.2, 0.2), spin=(1.0, 0.0))]
    # Off screen, one emitter per billboard axis setting: lock mode 1 with
    # both flags, lock mode 2, lock mode 3 (align to the velocity).
    locks = [("locked-both", (6, 1)), ("locked-up", (1, 2)), ("aligned", (1, 3))]
    for id_, lock in locks:
        db.emitters.append(billboard_emitter(id_, 10, 1.0, 1.0, 0.1, 0.0, (0.0, 1.0, 0.0), lock=lock,
                                             axes=((2.0, 0.0, 0.0), (0.0, 0.0, 3.0))))
    aside = node("aside", position=(100.0, 0.0, 0.0),
                 instances=[(9, instance("#" + id_, materials=[binding(0)])) for id_, _ in locks])
    fountain = node("fountain", instances=[(9, instance("#fountain-smoke", materials=[binding(0)],
                                                        forces=["#nowhere", "#eye"]))],
                    position=(0.0, -1.0, 0.0))
    eye = node("eye", instances=[(1, instance("#cam"))], position=(0.0, 0.0, 5.0))
    db.visual_scenes = [visual_scene("main", [fountain, eye, aside])]
    db.scene = [(6, instance("#main"))]
    return db


FIXTURES = {
    "particles.bdae": lambda: particles().write(),
    "construct.bdae": lambda: construct().write(),
    "no-scene.bdae": lambda: no_scene().write(),
    "textured.bdae": lambda: textured().write(),
    "basic.bdae": lambda: basic().write(),
    "other.bdae": lambda: other().write(),
    "old-version.bdae": lambda: old_version().write(),
    "streamed.bdae": lambda: streamed().write(),
    "basic.zip": lambda: zipped(basic().write()),
    "stored.zip": lambda: zipped(basic().write(), method=zipfile.ZIP_STORED),
    "no-entry.zip": lambda: zipped(basic().write(), entry="something_else.bdae"),
    "segments.bdae": lambda: segmented(True).write(),
    "segments-shared.bdae": lambda: segmented(False).write(),
    "segments-mesh.bdae": lambda: segmented_mesh().write(),
}
for _kind in ("bad-name", "bad-effect-file", "bad-instance-file", "loop", "overflow", "negative", "outside",
              "unterminated", "mesh-index", "mesh-range", "mesh-reversed", "mesh-below", "mesh-source",
              "mesh-vertices", "mesh-attribute", "mesh-misaligned", "mesh-stride",
              "mesh-separate", "mesh-indices", "into-table"):
    FIXTURES["hostile-%s.bdae" % _kind] = (lambda kind: lambda: hostile(kind).write())(_kind)


def big(megabytes):
    """About `megabytes` MB: many nodes, materials and animations, and the
    rest as image file names of a long image library."""
    db = Database()
    count = max(1, megabytes * 1024 * 1024 // 650)
    db.images = [image("image-%d" % i, "textures/t%d.png" % i, skip=1) for i in range(count)]
    db.effects = [effect("fx-%d" % i, gles2=[new_param("Map", 11, cells=[i % count])]) for i in range(count // 4)]
    db.materials = [material("mat-%d" % i, i % max(1, count // 4), params=[param("Map", 11, cells=[i % count])])
                    for i in range(count)]
    db.geometries = [geometry("geo-%d" % i) for i in range(count)]
    db.animations = [animation("anim-%d" % i, [channel("node-%d" % i, 1)]) for i in range(count // 2)]
    nodes = [node("node-%d" % i, children=[node("leaf-%d" % i)],
                  instances=[(3, instance("#geo-%d" % i, materials=[binding(i)]))]) for i in range(count)]
    db.visual_scenes = [visual_scene("scene", nodes)]
    db.scene = [(6, instance("#scene"))]
    return db.write()


# --- animation records with key data -------------------------------------------
#
# A key data block: uint32 source count, then per source a uint32 element
# count and an int32 offset from that offset word to the source's elements,
# then the element arrays (each padded to 4 bytes).

def key_block(sources):
    """sources: a list of (element count, packed elements)."""
    head = 4 + 8 * len(sources)
    body = b""
    table = struct.pack("<I", len(sources))
    for i, (count, data) in enumerate(sources):
        start = head + len(body)
        table += struct.pack("<Ii", count, start - (8 + 8 * i))
        body += data + b"\0" * (-len(data) % 4)
    return table + body


def keyed_sampler(time_source, output_source, time_encoding=4, interpolation=1, output_kind=6, output_count=1):
    """SAnimationSampler: time encoding 1 u8 frames, 3 u16 frames, 4 int32 ms."""
    return [interpolation, time_encoding, 0, time_source, output_kind, output_count, output_source]


def keyed_animation(id_, channels, samplers, offset_scale=None, default=None):
    """SAnimation with keys; offset_scale = (encoding, scales, offsets) and
    default = (mask, component count, floats) add those records."""
    os_ref = Ref(None)
    if offset_scale is not None:
        encoding, scales, offsets = offset_scale
        os_ref = Ref([[encoding, Ref(floats(*scales)), Ref(floats(*offsets))]])
    default_ref = Ref(None)
    if default is not None:
        mask, count, values = default
        default_ref = Ref([[mask, count, Ref(floats(*values))]])
    return [Str(id_), 0, Ref(samplers), len(channels), Ref(channels), 0, default_ref, os_ref]


def keyed_segment(start, end, block):
    """A segment whose key data block lies inside the image."""
    return [start, end, 1, 0, 0, Ref(Raw(block))]


def animated(kind=None):
    """Four animated nodes, their keys in one block of the image:
    "move" (node-a, type 1, float keys at 0/500/1000 ms),
    "turn" (node-a, type 5, 16-bit quaternions at u16 frames 0 and 30),
    "lift" (node-b, type 3, 8-bit keys at u8 frames 0 and 15, default (1, 2, 3)),
    "spin" (node-b, type 9, float angles at 0 and 1000 ms about the default axis z).
    kind "short-output" stores one key value fewer than "move" has keys."""
    db = Database()
    db.visual_scenes = [visual_scene("s", [node("node-a"), node("node-b")])]
    db.scene = [(6, instance("#s"))]
    move_values = [0.0, 0.0, 0.0, 10.0, 20.0, 30.0, 20.0, 40.0, 60.0]
    if kind == "short-output":
        move_values = move_values[:6]
    sources = [
        (3, struct.pack("<3i", 0, 500, 1000)),
        (len(move_values), struct.pack("<%df" % len(move_values), *move_values)),
        (2, struct.pack("<2H", 0, 30)),
        (8, struct.pack("<8h", 0, 0, 0, 16384, 0, 0, 16384, 0)),
        (2, struct.pack("<2B", 0, 15)),
        (2, struct.pack("<2b", -100, 100)),
        (2, struct.pack("<2i", 0, 1000)),
        (2, struct.pack("<2f", 0.0, 3.14159265)),
    ]
    quarter = 1.0 / 16384
    db.animations = [
        keyed_animation("move", [channel("node-a", 1)], [keyed_sampler(0, 1)]),
        keyed_animation("turn", [channel("node-a", 5)], [keyed_sampler(2, 3, time_encoding=3)],
                        offset_scale=(1, [quarter] * 4, [0.0] * 4)),
        keyed_animation("lift", [channel("node-b", 3)], [keyed_sampler(4, 5, time_encoding=1)],
                        offset_scale=(0, [0.05], [1.0]), default=(0, 3, [1.0, 2.0, 3.0])),
        keyed_animation("spin", [channel("node-b", 9)], [keyed_sampler(6, 7)], default=(0, 3, [0.0, 0.0, 1.0])),
    ]
    db.segments = [keyed_segment(0, 1001, key_block(sources))]
    db.whole_range = ("whole", 0, 1000)
    return db


FIXTURES["animated.bdae"] = lambda: animated().write()


def step_animated():
    """Node "stepper" moved by "step" (type 1, a step sampler) to x = 0, 1, 2, 3
    at keys 0, 250, 800 and 1500 ms; the whole range is 0-1500 ms."""
    db = Database()
    db.visual_scenes = [visual_scene("s", [node("stepper")])]
    db.scene = [(6, instance("#s"))]
    values = [v for x in range(4) for v in (float(x), 0.0, 0.0)]
    sources = [(4, struct.pack("<4i", 0, 250, 800, 1500)), (12, struct.pack("<12f", *values))]
    db.animations = [keyed_animation("step", [channel("stepper", 1)], [keyed_sampler(0, 1, interpolation=0)])]
    db.segments = [keyed_segment(0, 1501, key_block(sources))]
    db.whole_range = ("whole", 0, 1500)
    return db


FIXTURES["step-animated.bdae"] = lambda: step_animated().write()


def image_list(skip):
    """Node "board" and image "frames" ("frame0.png", skipTexture as given):
    no animations and no events."""
    db = Database()
    db.images = [image("frames", "frame0.png", skip=skip)]
    db.visual_scenes = [visual_scene("s", [node("board")])]
    db.scene = [(6, instance("#s"))]
    return db


FIXTURES["image-list.bdae"] = lambda: image_list(1).write()
FIXTURES["image-plain.bdae"] = lambda: image_list(0).write()


def disk_segment(start, end, offset, size):
    """A segment whose key data block stays in the file at a byte offset."""
    return [start, end, 0, offset, size, Ref(None)]


def with_tail_blocks(db, image_segments, disk_blocks, bad=None):
    """Appends disk_blocks [(start, end, block)] after the image and points
    their segments at them; bad = index of a block whose size runs past the
    end of the file."""
    db.tail = b"".join(block for _, _, block in disk_blocks)

    def place(base):
        segments = list(image_segments)
        offset = base
        for i, (start, end, block) in enumerate(disk_blocks):
            size = len(block) + (1 << 20 if i == bad else 0)
            segments.append(disk_segment(start, end, offset, size))
            offset += len(block)
        db.segments = segments

    place(0)
    first = db.write()
    place(len(first) - len(db.tail))
    return db


def move_block(times, xs):
    """The key data of one slice of "move": int32 ms times and float3 keys
    (x, 0, 0)."""
    values = []
    for x in xs:
        values += [x, 0.0, 0.0]
    return key_block([(len(times), struct.pack("<%di" % len(times), *times)),
                      (len(values), struct.pack("<%df" % len(values), *values))])


def streaming(bad=None, short=False):
    """Node "mover" moved by "move" (type 1, x over keys 0, 1000, 2000, 3000 ms
    = 0, 100, 300, 600) in three slices: [0, 1000] inside the image,
    [1000, 2000] and [2000, 3000] in the file after the image. Clips "all"
    0-3000 and "first" 0-900. Events "half" at 500, "later" and "again" at
    1500 ms. With bad, that disk block's size runs past the file's end; with
    short, the first disk block holds one key value for its two key times."""
    db = Database()
    db.visual_scenes = [visual_scene("s", [node("mover")])]
    db.scene = [(6, instance("#s"))]
    db.animations = [keyed_animation("move", [channel("mover", 1)], [keyed_sampler(0, 1)])]
    db.whole_range = ("whole", 0, 3000)
    db.clips = [clip("all", 0, 3000), clip("first", 0, 900)]
    db.events = (4, [(500, ["half"]), (1500, ["later", "again"])])
    image = [keyed_segment(0, 1000, move_block([0, 1000], [0.0, 100.0]))]
    first = move_block([1000, 2000], [100.0] if short else [100.0, 300.0])
    disk = [(1000, 2000, first),
            (2000, 3000, move_block([2000, 3000], [300.0, 600.0]))]
    return with_tail_blocks(db, image, disk, bad)


FIXTURES["streaming.bdae"] = lambda: streaming().write()
FIXTURES["hostile-streaming.bdae"] = lambda: streaming(bad=0).write()
FIXTURES["hostile-streaming-short.bdae"] = lambda: streaming(short=True).write()


def shared_keys(kind, on_disk=True):
    """Nodes "a" and "b" moved along x by "long" and "short" (type 1, int32 ms
    times, float3 keys (x, 0, 0)) with the shared key-times flag set, their
    keys in one slice on disk (or inside the image), "short"'s keys last: "long" moves "a" through
    0, 10, 20, 40 at 0, 250, 500, 1000 ms. Kind "uneven": "short" moves "b"
    from 0 to 100 at 0 and 1000 ms, two keys where "long" has four; kind
    "moved": "b" through 0, 25, 60, 100 at 0, 250, 600, 1000 ms, "long"'s
    third key time moved. Either way the flag does not hold."""
    db = Database()
    db.shared_key_times = 1
    db.visual_scenes = [visual_scene("s", [node("a"), node("b")])]
    db.scene = [(6, instance("#s"))]
    db.animations = [keyed_animation("long", [channel("a", 1)], [keyed_sampler(0, 1)]),
                     keyed_animation("short", [channel("b", 1)], [keyed_sampler(2, 3)])]
    db.whole_range = ("whole", 0, 1000)
    short = ([0, 1000], [0.0, 100.0]) if kind == "uneven" else ([0, 250, 600, 1000], [0.0, 25.0, 60.0, 100.0])
    sources = []
    for times, xs in (([0, 250, 500, 1000], [0.0, 10.0, 20.0, 40.0]), short):
        values = [v for x in xs for v in (x, 0.0, 0.0)]
        sources += [(len(times), struct.pack("<%di" % len(times), *times)),
                    (len(values), struct.pack("<%df" % len(values), *values))]
    if not on_disk:
        db.segments = [keyed_segment(0, 1001, key_block(sources))]
        return db
    return with_tail_blocks(db, [], [(0, 1001, key_block(sources))])


FIXTURES["shared-keys-uneven.bdae"] = lambda: shared_keys("uneven").write()
FIXTURES["shared-keys-moved.bdae"] = lambda: shared_keys("moved").write()


def wide_range():
    """Node "mover" and its animation "move" over a whole range that starts at
    the lowest 32-bit time and ends at 1000 ms, without clips."""
    db = streaming()
    db.clips = []
    db.whole_range = ("whole", -2 ** 31, 1000)
    return db


FIXTURES["hostile-wide-range.bdae"] = lambda: wide_range().write()


def animated_construct():
    """The construction scene with animations of each binding kind, keys in
    one image block (all at 0 and 1000 ms): "a-move" actor position,
    "a-hide" hidden visibility, "a-sun" light sun colour, "a-tint"
    mat-solid byte colour "Tint", "a-uv" mat-solid offset U "TexMatrix",
    "a-ghost" position of node nobody, "a-angle" actor angle 1,
    "a-morph0" and "a-morph3" morpher weights of targets 0 and 3, "a-birth"
    "a-size" and "a-target" the "BirthRate", "SizeScale" and (three floats)
    "TargetSize" of the particle system whose id is empty."""
    db = construct()
    sources = [
        (2, struct.pack("<2i", 0, 1000)),
        (6, struct.pack("<6f", 0.0, 0.0, 0.0, 10.0, 20.0, 30.0)),
        (2, struct.pack("<2f", 0.0, 1.0)),
        (8, struct.pack("<8B", 0, 0, 0, 255, 200, 100, 50, 255)),
        (6, struct.pack("<6B", 255, 0, 0, 0, 0, 255)),
    ]
    identity = (0, 5, [0.0, 0.0, 0.0, 1.0, 1.0])
    db.animations = [
        keyed_animation("a-move", [channel("actor", 1)], [keyed_sampler(0, 1)]),
        keyed_animation("a-hide", [channel("hidden", 20)], [keyed_sampler(0, 2)]),
        keyed_animation("a-sun", [channel("sun", 16)], [keyed_sampler(0, 4, output_kind=1, output_count=3)]),
        keyed_animation("a-tint", [channel("mat-solid", 104, Str("Tint"))],
                        [keyed_sampler(0, 3, output_kind=1, output_count=4)]),
        keyed_animation("a-uv", [channel("mat-solid", 105, Str("TexMatrix"))], [keyed_sampler(0, 2)],
                        default=identity),
        keyed_animation("a-ghost", [channel("nobody", 1)], [keyed_sampler(0, 1)]),
        keyed_animation("a-angle", [channel("actor", 6)], [keyed_sampler(0, 2)], default=(0, 3, [0.0, 0.0, 1.0])),
        keyed_animation("a-morph0", [channel("morpher", 14, 0)], [keyed_sampler(0, 2)]),
        keyed_animation("a-morph3", [channel("morpher", 14, 3)], [keyed_sampler(0, 2)]),
        keyed_animation("a-birth", [channel("", 28)], [keyed_sampler(0, 2)]),
        keyed_animation("a-size", [channel("", 59)], [keyed_sampler(0, 1)]),
        keyed_animation("a-target", [channel("", 51)], [keyed_sampler(0, 1)]),
    ]
    db.segments = [keyed_segment(0, 1000, key_block(sources))]
    db.whole_range = ("whole", 0, 1000)
    return db


FIXTURES["animated-construct.bdae"] = lambda: animated_construct().write()


def particles_animated(streamed=False):
    """particles() with mat-smoke animated, keys at 0, 1000 and 2000 ms in
    one block (inside the image, or with streamed after it in the file):
    "smoke-tint" its byte colour "__travik_Diffuse_color"
    (255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 128); "smoke-scroll" its
    offset U "TexMatrix" 0, 0.5, 1; "glow-tint" the float colour
    "__travik_Diffuse_color" of mat-glow (0, 0, 1, 1), (1, 0.5, 2, 0.5),
    (1, 0.5, 2, 0.5)."""
    db = particles()
    db.materials.append(material("mat-glow", 0))
    sources = [
        (3, struct.pack("<3i", 0, 1000, 2000)),
        (12, struct.pack("<12B", 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128)),
        (3, struct.pack("<3f", 0.0, 0.5, 1.0)),
        (12, struct.pack("<12f", 0.0, 0.0, 1.0, 1.0, 1.0, 0.5, 2.0, 0.5, 1.0, 0.5, 2.0, 0.5)),
    ]
    db.animations = [
        keyed_animation("smoke-tint", [channel("mat-smoke", 104, Str("__travik_Diffuse_color"))],
                        [keyed_sampler(0, 1, output_kind=1, output_count=4)]),
        keyed_animation("smoke-scroll", [channel("mat-smoke", 105, Str("TexMatrix"))], [keyed_sampler(0, 2)],
                        default=(0, 5, [0.0, 0.0, 0.0, 1.0, 1.0])),
        keyed_animation("glow-tint", [channel("mat-glow", 104, Str("__travik_Diffuse_color"))],
                        [keyed_sampler(0, 3, output_count=4)]),
    ]
    db.whole_range = ("whole", 0, 2000)
    if streamed:
        return with_tail_blocks(db, [], [(0, 2000, key_block(sources))])
    db.segments = [keyed_segment(0, 2000, key_block(sources))]
    return db


FIXTURES["particles-animated.bdae"] = lambda: particles_animated().write()


def particles_newer_scaled():
    """particles_animated() with a newer-kind billboard emitter "puff" (cap
    10, 10 a second, life 2, size 1, speed 1 along +x) whose size and speed
    scales follow tracks over life, found by their names: "puff_particle_size_scale"
    (a material-parameter channel of three floats: (1, 1, 1), (2, 4, 6),
    (2, 4, 6) at 0, 1000 and 2000 ms) and "puff_particle_speed_scale" (a
    weight channel, one float: 0, 2, 2)."""
    db = particles_animated()
    db.tnps_emitters = [tnps_billboard_emitter("puff", 10, 10.0, 2.0, (1.0, 1.0, 1.0), speed=1.0,
                                               direction=(1.0, 0.0, 0.0), over_life=(1, 1, 0, 0))]
    sources = [
        (3, struct.pack("<3i", 0, 1000, 2000)),
        (12, struct.pack("<12B", 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128)),
        (3, struct.pack("<3f", 0.0, 0.5, 1.0)),
        (12, struct.pack("<12f", 0.0, 0.0, 1.0, 1.0, 1.0, 0.5, 2.0, 0.5, 1.0, 0.5, 2.0, 0.5)),
        (9, struct.pack("<9f", 1.0, 1.0, 1.0, 2.0, 4.0, 6.0, 2.0, 4.0, 6.0)),
        (3, struct.pack("<3f", 0.0, 2.0, 2.0)),
    ]
    db.animations += [
        keyed_animation("puff_particle_size_scale", [channel("puff", 104, Str("size"))],
                        [keyed_sampler(0, 4, output_count=3)]),
        keyed_animation("puff_particle_speed_scale", [channel("puff", 14, 0)],
                        [keyed_sampler(0, 5)]),
    ]
    db.segments = [keyed_segment(0, 2000, key_block(sources))]
    return db


FIXTURES["particles-newer-scaled.bdae"] = lambda: particles_newer_scaled().write()
FIXTURES["particles-streamed.bdae"] = lambda: particles_animated(streamed=True).write()


def animated_textured():
    """The textured quad scene with its board and material animated, keys at
    0, 1000 and 2000 ms in one image block: "slide" moves the board from
    (0.5, 0.25, 0) to (-1, 0.25, 0) at 1000 and holds; "blink" shows it until
    the key 0 at 1500; "tint" turns mat-tex's "Tint" from (255, 255, 255, 255)
    to (128, 128, 128, 255) at 1000; "scroll" offsets its "TexMatrix" in u
    from 0 to 0.5 at 1000; "glow" turns the colour of light "sun" (node
    "lamp", a white point light) from (255, 255, 255) to (128, 255, 255) at
    1000."""
    db = textured()
    db.lights = [light("sun", (255, 255, 255, 255), 1.0)]
    scene = db.visual_scenes[0]
    db.visual_scenes = [visual_scene(scene[0].text, scene[3].target + [node("lamp", instances=[(4, instance("#sun"))])])]
    sources = [
        (3, struct.pack("<3i", 0, 1000, 2000)),
        (9, struct.pack("<9f", 0.5, 0.25, 0.0, -1.0, 0.25, 0.0, -1.0, 0.25, 0.0)),
        (2, struct.pack("<2i", 0, 1500)),
        (2, struct.pack("<2f", 1.0, 0.0)),
        (12, struct.pack("<12B", 255, 255, 255, 255, 128, 128, 128, 255, 128, 128, 128, 255)),
        (3, struct.pack("<3f", 0.0, 0.5, 0.5)),
        (9, struct.pack("<9B", 255, 255, 255, 128, 255, 255, 128, 255, 255)),
    ]
    db.animations = [
        keyed_animation("slide", [channel("board", 1)], [keyed_sampler(0, 1)]),
        keyed_animation("blink", [channel("board", 20)], [keyed_sampler(2, 3)]),
        keyed_animation("tint", [channel("mat-tex", 104, Str("Tint"))],
                        [keyed_sampler(0, 4, output_kind=1, output_count=4)]),
        keyed_animation("scroll", [channel("mat-tex", 105, Str("TexMatrix"))], [keyed_sampler(0, 5)],
                        default=(0, 5, [0.0, 0.0, 0.0, 1.0, 1.0])),
        keyed_animation("glow", [channel("sun", 16)], [keyed_sampler(0, 6, output_kind=1, output_count=3)]),
    ]
    db.segments = [keyed_segment(0, 2001, key_block(sources))]
    db.whole_range = ("whole", 0, 2000)
    return db


FIXTURES["animated-textured.bdae"] = lambda: animated_textured().write()
FIXTURES["hostile-short-output.bdae"] = lambda: animated("short-output").write()


def animator_bench(nodes, shared):
    """`nodes` nodes "n0".. each with a position and a rotation animation of
    32 keys every 100 ms (float keys), all in one image block; the shared
    key-times flag as given."""
    import math
    db = Database()
    db.shared_key_times = 1 if shared else 0
    db.visual_scenes = [visual_scene("s", [node("n%d" % i) for i in range(nodes)])]
    db.scene = [(6, instance("#s"))]
    times = list(range(0, 3200, 100))
    sources = [(len(times), struct.pack("<%di" % len(times), *times))]
    db.animations = []
    for i in range(nodes):
        positions = []
        rotations = []
        for k in range(len(times)):
            positions += [float(i), float(k), float(i + k)]
            angle = 0.1 * (k + i)
            rotations += [0.0, 0.0, math.sin(angle / 2), math.cos(angle / 2)]
        at = len(sources)
        sources.append((len(positions), struct.pack("<%df" % len(positions), *positions)))
        sources.append((len(rotations), struct.pack("<%df" % len(rotations), *rotations)))
        db.animations.append(keyed_animation("p%d" % i, [channel("n%d" % i, 1)], [keyed_sampler(0, at)]))
        db.animations.append(keyed_animation("r%d" % i, [channel("n%d" % i, 5)], [keyed_sampler(0, at + 1)]))
    db.segments = [keyed_segment(0, 3101, key_block(sources))]
    db.whole_range = ("whole", 0, 3100)
    return db.write()


def billboard(mode, alignment, normal, up):
    """SBillboard: mode (2 axial), alignment (2 view plane), normal, up."""
    return Raw(struct.pack("<2I6f", mode, alignment, *normal, *up))


def coronas_record(id_, name, width, height, speed, offset, extra=(0.0, 0.0), flag=0):
    return [Str(id_), Str(name), floats(width, height, speed, offset, *extra), flag]


def billboards():
    """Billboards and coronas. Libraries, in index order:
    materials: "mat-a" (0), "mat-b" (1)
    geometries: "column" (the quad with the box (-1,0,-1)-(1,4,1))
    coronas: "glow" (name "Glow", 2 x 3, speed 1, offset 0, extras 7, 8,
        flag 1), "thin" (name "Thin", width 0, height 3, speed 0, offset -0.5)
    visual scene "main", each billboard over one "column" node:
        "axial" (mode 2, alignment 1, normal (0,0,1), up (0,1,0)),
        "skewed" (mode 2, up (0,0.8,0.6), normal (0,-0.6,0.8)),
        "free" (mode 0, alignment 1), "plane" (mode 0, alignment 2),
        "flat" (mode 0, normal and up both (0,1,0)),
        "lamp" (coronas "#glow" with bindings 0 then 1, coronas "#thin")
    """
    db = Database()
    db.materials = [material("mat-a", 0), material("mat-b", 0)]
    column = quad_mesh()
    column[4] = floats(-1.0, 0.0, -1.0, 1.0, 4.0, 1.0)
    db.geometries = [geometry("column", column)]
    db.coronas = [coronas_record("glow", "Glow", 2.0, 3.0, 1.0, 0.0, (7.0, 8.0), 1),
                  coronas_record("thin", "Thin", 0.0, 3.0, 0.0, -0.5)]

    def holder(id_, data):
        return node(id_, billboard=data, children=[node(id_ + "-column", instances=[(3, instance("#column"))])])

    front, up = (0.0, 0.0, 1.0), (0.0, 1.0, 0.0)
    nodes = [holder("axial", billboard(2, 1, front, up)),
             holder("skewed", billboard(2, 1, (0.0, -0.6, 0.8), (0.0, 0.8, 0.6))),
             holder("free", billboard(0, 1, front, up)),
             holder("plane", billboard(0, 2, front, up)),
             holder("flat", billboard(0, 1, up, up)),
             node("lamp", instances=[(11, instance("#glow", materials=[binding(0), binding(1)])),
                                     (11, instance("#thin"))])]
    db.visual_scenes = [visual_scene("main", nodes)]
    db.scene = [(6, instance("#main"))]
    return db


FIXTURES["billboards.bdae"] = lambda: billboards().write()


def billboard_scene():
    """A scene drawn on Mesa. Image "img" ("quads.png"), materials "mat-tex"
    (0) and "mat-glow" (1); the orthographic camera "cam" of "textured" on a
    node "eye" at (0, 0, 5). Nodes: "wall" (the quad at (0, 0, 3.5) scaled
    by (1, 0.5, 1), binding 0); "sign-holder" at (-1.4, 1, 0) turned a
    quarter about y, holding the billboard "sign" (free, view plane, normal
    (0,0,1), up (0,1,0)) over "sign-quad" (the quad scaled by 0.4, binding
    0); "lamp" at the origin with coronas "#glow" (0.25 x 0.25, speed 2.5,
    binding 1). The database the Mesa test reads adds a modular character
    to it: skins.billboard_scene()."""
    db = Database()
    db.images = [image("img", "quads.png")]
    db.materials = [material("mat-tex", 0), material("mat-glow", 0)]
    db.geometries = [geometry("quad", quad_mesh())]
    db.cameras = [camera("cam", fov=2.0, projection=1, aspect=4.0 / 3.0, near=1.0, far=100.0)]
    db.coronas = [coronas_record("glow", "Glow", 0.25, 0.25, 2.5, 0.0)]
    half = 0.5 ** 0.5
    wall = node("wall", instances=[(3, instance("#quad", materials=[binding(0)]))], position=(0.0, 0.0, 3.5),
                scale=(1.0, 0.5, 1.0))
    sign_quad = node("sign-quad", instances=[(3, instance("#quad", materials=[binding(0)]))],
                     scale=(0.4, 0.4, 1.0))
    sign = node("sign", billboard=billboard(0, 2, (0.0, 0.0, 1.0), (0.0, 1.0, 0.0)), children=[sign_quad])
    holder = node("sign-holder", position=(-1.4, 1.0, 0.0), rotation=(0.0, half, 0.0, half), children=[sign])
    lamp = node("lamp", instances=[(11, instance("#glow", materials=[binding(1)]))])
    eye = node("eye", instances=[(1, instance("#cam"))], position=(0.0, 0.0, 5.0))
    db.visual_scenes = [visual_scene("main", [wall, holder, lamp, eye])]
    db.scene = [(6, instance("#main"))]
    return db


def run(folder):
    os.makedirs(folder, exist_ok=True)
    # The material, effect and pass records and their databases: effects.py.
    import effects
    import skins
    for name, make in list(FIXTURES.items()) + list(effects.FIXTURES.items()) + list(skins.FIXTURES.items()):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(make())


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--big":
        with open(sys.argv[2], "wb") as out:
            out.write(big(int(sys.argv[3])))
    elif len(sys.argv) == 5 and sys.argv[1] == "--animator":
        with open(sys.argv[2], "wb") as out:
            out.write(animator_bench(int(sys.argv[3]), sys.argv[4] == "shared"))
    elif len(sys.argv) == 2:
        run(sys.argv[1])
    else:
        sys.exit("usage: bdaegen.py OUTPUT_FOLDER | bdaegen.py --big OUTPUT_FILE MB | "
                 "bdaegen.py --animator OUTPUT_FILE NODES shared|own")
