#!/usr/bin/env python3
"""Decodes shadow-volume ("STSV") and mesh-connectivity files with struct
alone and prints their fields one per line, for the scene tests."""
import struct
import sys


def stsv(data):
    assert data[0:4] == b"STSV", "tag"
    order = "<" if data[4:6] == b"\x34\x12" else ">"
    assert struct.unpack(order + "H", data[4:6])[0] == 0x1234
    print("order", "little" if order == "<" else "big")
    print("zfail", data[6])
    print("box", *("%.6g" % v for v in struct.unpack(order + "6f", data[7:31])))
    at = 31
    (v,) = struct.unpack_from(order + "I", data, at)
    at += 4
    print("vertices", v)
    for _ in range(v):
        print("p", *("%.6g" % c for c in struct.unpack_from(order + "3f", data, at)))
        at += 12
    (i,) = struct.unpack_from(order + "I", data, at)
    at += 4
    indices = struct.unpack_from(order + "%dH" % i, data, at)
    at += 2 * i
    print("indices", i, *indices)
    print("range", *struct.unpack_from(order + "2H", data, at))
    at += 4
    print("size", at, len(data))


def connectivity(data):
    vertices, indices, edges = struct.unpack_from("<3I", data, 0)
    print("counts", vertices, indices)
    at = 12
    print("edges", edges)
    for _ in range(edges):
        a, b, f0, f1, n = struct.unpack_from("<HHIIH", data, at)
        print("e", a, b, n, f0, f1 if n == 2 else "-")
        at += 16
    (faces,) = struct.unpack_from("<I", data, at)
    at += 4
    print("faces", faces)
    for _ in range(faces):
        print("f", *struct.unpack_from("<3H", data, at))
        at += 6
    print("marker", hex(struct.unpack_from("<I", data, at)[0]))
    print("size", at + 4, len(data))


with open(sys.argv[2], "rb") as f:
    content = f.read()
{"stsv": stsv, "connectivity": connectivity}[sys.argv[1]](content)
