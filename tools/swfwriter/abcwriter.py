#!/usr/bin/env python3
"""Writes ActionScript 3 byte-code blocks (the payload of a DoABC tag) for the
Flash runtime's tests, from the published AVM2 file format, with struct only.
Kept independent of the runtime's reader.

    a = Abc()
    s = a.string('addFrameScript')          # pool indices, deduplicated
    m = a.qname(a.namespace(0x16, ''), 'addFrameScript')
    f = a.method(name='ctor')               # a signature; returns its index
    a.body(f, code=bytes([0xD0, 0x30, 0x47]), local_count=1)
    a.instance(name=m, iinit=f, traits=[a.trait_slot(m)])
    data = a.bytes()

Pools are written with their counts as the format has them: a pool with
entries has count = entries + 1 (entry 0 is implicit), an empty pool has count
0, and `force_count` can write any count (for example 1: only the implicit
entry). Sections can be given raw with `raw_*` to write malformed blocks.
"""
import struct
import sys


def u8(v):
    return struct.pack('<B', v & 0xFF)


def u16(v):
    return struct.pack('<H', v & 0xFFFF)


def d64(v):
    return struct.pack('<d', v)


def u30(v):
    """7 bits per byte, low group first, top bit set while more follow; a
    negative value is written as its 32-bit pattern (signed pool integers)."""
    v &= 0xFFFFFFFF
    out = bytearray()
    while True:
        byte = v & 0x7F
        v >>= 7
        if v:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def s24(v):
    return struct.pack('<i', v)[:3]


# Multiname kinds.
QNAME, QNAME_A = 0x07, 0x0D
RTQNAME, RTQNAME_A = 0x0F, 0x10
RTQNAME_L, RTQNAME_LA = 0x11, 0x12
MULTINAME, MULTINAME_A = 0x09, 0x0E
MULTINAME_L, MULTINAME_LA = 0x1B, 0x1C
TYPE_NAME = 0x1D

# Trait kinds and attributes.
SLOT, METHOD, GETTER, SETTER, CLASS, FUNCTION, CONST = range(7)
ATTR_METADATA = 0x4

# Method flags.
HAS_OPTIONAL = 0x08
HAS_PARAM_NAMES = 0x80


class Abc:
    def __init__(self):
        self.ints = []
        self.uints = []
        self.doubles = []
        self.strings = []
        self.namespaces = []
        self.ns_sets = []
        self.multinames = []
        self.methods = []
        self.metadata = []
        self.instances = []
        self.classes = []
        self.scripts = []
        self.bodies = []
        self.force_count = {}

    # ---------------------------------------------------------- pools
    # Each returns the pool index of the entry (file entries start at 1).

    def integer(self, v):
        self.ints.append(u30(v))
        return len(self.ints)

    def uinteger(self, v):
        self.uints.append(u30(v))
        return len(self.uints)

    def double(self, v):
        self.doubles.append(d64(v))
        return len(self.doubles)

    def string(self, text):
        data = text.encode('utf-8')
        entry = u30(len(data)) + data
        if entry in self.strings:
            return self.strings.index(entry) + 1
        self.strings.append(entry)
        return len(self.strings)

    def namespace(self, kind, name):
        self.namespaces.append(u8(kind) + u30(self.string(name)))
        return len(self.namespaces)

    def ns_set(self, namespaces):
        self.ns_sets.append(u30(len(namespaces)) + b''.join(u30(n) for n in namespaces))
        return len(self.ns_sets)

    def multiname_raw(self, kind, *operands):
        self.multinames.append(u8(kind) + b''.join(u30(o) for o in operands))
        return len(self.multinames)

    def qname(self, ns, name):
        return self.multiname_raw(QNAME, ns, self.string(name))

    def multiname(self, name, ns_set):
        return self.multiname_raw(MULTINAME, self.string(name), ns_set)

    # ---------------------------------------------------------- records

    def method(self, params=(), return_type=0, name='', flags=0, options=(), param_names=()):
        """options: (value index, value kind) pairs; param_names: string
        indices (written when flags has HAS_PARAM_NAMES)."""
        out = u30(len(params)) + u30(return_type) + b''.join(u30(p) for p in params)
        out += u30(self.string(name) if name else 0) + u8(flags)
        if flags & HAS_OPTIONAL:
            out += u30(len(options)) + b''.join(u30(v) + u8(k) for v, k in options)
        if flags & HAS_PARAM_NAMES:
            out += b''.join(u30(n) for n in param_names)
        self.methods.append(out)
        return len(self.methods) - 1

    def add_metadata(self, name, items):
        """items: (key string, value string) pairs."""
        keys = b''.join(u30(self.string(k)) for k, _ in items)
        values = b''.join(u30(self.string(v)) for _, v in items)
        self.metadata.append(u30(self.string(name)) + u30(len(items)) + keys + values)
        return len(self.metadata) - 1

    @staticmethod
    def trait(name, kind, payload=b'', attr=0, metadata=()):
        out = u30(name) + u8((attr << 4) | kind) + payload
        if attr & ATTR_METADATA:
            out += u30(len(metadata)) + b''.join(u30(m) for m in metadata)
        return out

    @staticmethod
    def trait_slot(name, slot_id=0, type_name=0, vindex=0, vkind=0, kind=SLOT, attr=0, metadata=()):
        payload = u30(slot_id) + u30(type_name) + u30(vindex)
        if vindex:
            payload += u8(vkind)
        return Abc.trait(name, kind, payload, attr, metadata)

    @staticmethod
    def trait_method(name, index, disp_id=0, kind=METHOD, attr=0, metadata=()):
        return Abc.trait(name, kind, u30(disp_id) + u30(index), attr, metadata)

    @staticmethod
    def traits(traits):
        return u30(len(traits)) + b''.join(traits)

    def instance(self, name, iinit, super_name=0, flags=0, protected_ns=0, interfaces=(), traits=(),
                 cinit=None, class_traits=()):
        out = u30(name) + u30(super_name) + u8(flags)
        if flags & 0x08:
            out += u30(protected_ns)
        out += u30(len(interfaces)) + b''.join(u30(i) for i in interfaces)
        out += u30(iinit) + self.traits(list(traits))
        self.instances.append(out)
        self.classes.append(u30(iinit if cinit is None else cinit) + self.traits(list(class_traits)))
        return len(self.instances) - 1

    def script(self, init, traits=()):
        self.scripts.append(u30(init) + self.traits(list(traits)))
        return len(self.scripts) - 1

    def body(self, method, code, max_stack=4, local_count=1, init_scope=0, max_scope=4, exceptions=(), traits=()):
        """exceptions: (from, to, target, type, name) tuples."""
        out = u30(method) + u30(max_stack) + u30(local_count) + u30(init_scope) + u30(max_scope)
        out += u30(len(code)) + bytes(code)
        out += u30(len(exceptions)) + b''.join(b''.join(u30(v) for v in e) for e in exceptions)
        out += self.traits(list(traits))
        self.bodies.append(out)

    # ---------------------------------------------------------- output

    def _pool(self, key, entries):
        count = self.force_count.get(key, len(entries) + 1 if entries else 0)
        return u30(count) + b''.join(entries)

    def bytes(self):
        out = u16(16) + u16(46)
        out += self._pool('int', self.ints)
        out += self._pool('uint', self.uints)
        out += self._pool('double', self.doubles)
        out += self._pool('string', self.strings)
        out += self._pool('namespace', self.namespaces)
        out += self._pool('ns_set', self.ns_sets)
        out += self._pool('multiname', self.multinames)
        out += u30(len(self.methods)) + b''.join(self.methods)
        out += u30(len(self.metadata)) + b''.join(self.metadata)
        out += u30(len(self.instances)) + b''.join(self.instances) + b''.join(self.classes)
        out += u30(len(self.scripts)) + b''.join(self.scripts)
        out += u30(len(self.bodies)) + b''.join(self.bodies)
        return out


def do_abc_payload(abc_bytes, name='', flags=1):
    """The body of a DoABC tag (82): flags, a zero-terminated name, the block."""
    return struct.pack('<I', flags) + name.encode('utf-8') + b'\0' + abc_bytes


def main(argv):
    """abcwriter.py out.abc: a small block with one class whose constructor
    registers a frame script (a fuzzing seed)."""
    a = Abc()
    ns = a.namespace(0x16, '')
    name = a.qname(ns, 'Main')
    afs = a.qname(ns, 'addFrameScript')
    frame1 = a.method(name='frame1')
    ctor = a.method(name='Main')
    a.add_metadata('SWF', [('width', '320')])
    a.instance(name, ctor, traits=[a.trait_method(a.qname(ns, 'frame1'), frame1, attr=ATTR_METADATA, metadata=[0])])
    a.script(ctor)
    a.body(frame1, [0xD0, 0x30, 0x47])
    a.body(ctor, [0xD0, 0x30, 0x5D, afs, 0x24, 0x00, 0x60, afs, 0x4F, afs, 0x02, 0x47])
    with open(argv[1], 'wb') as f:
        f.write(a.bytes())


if __name__ == '__main__':
    main(sys.argv)
