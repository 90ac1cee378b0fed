"""Writes the game's packs with python's struct alone: the container, the
track packs ("Alps.track" ... "Tokyo.track") with their 148-byte track
record, and the car (".car") and traffic (".traffic") packs.

Pack layout (little-endian): a 16-bit entry count N, then per entry a 32-bit
offset counted from the end of the table (byte 2 + 6 N) and two unused
bytes, then the entries' data.

Run as a script with a folder: writes the sample track, car and traffic packs
into it.
"""

import os
import struct
import sys

TRACK_FILES = ["Alps.track", "Bahamas.track", "CapeTown.track", "Havana.track",
               "Iceland.track", "LA.track", "Monaco.track", "Moscow.track",
               "NewOrleans.track", "NewYork.track", "Shanghai.track",
               "Tokyo.track"]
CAR_FILES = ["Car%02d.car" % i for i in range(42)]
TRAFFIC_FILES = ["Forklift.traffic", "hatch.traffic", "suv.traffic",
                 "taxi.traffic", "TrafficMuscle.traffic",
                 "TrafficSedan.traffic", "TrafficClassic.traffic",
                 "TrafficTruck.traffic", "van.traffic"]


def pack(entries, order=None, unused=None, count=None):
    """The bytes of a pack holding the entries (list of bytes).

    order: the order in which the entries' data is laid out (default: table
    order); unused: the two unused bytes of each record (default zeros);
    count: the entry count written (default len(entries)).
    """
    order = list(range(len(entries))) if order is None else order
    offsets = [0] * len(entries)
    data = b""
    for i in order:
        offsets[i] = len(data)
        data += entries[i]
    table = struct.pack("<H", len(entries) if count is None else count)
    for i, off in enumerate(offsets):
        table += struct.pack("<I", off) + (unused[i] if unused else b"\0\0")
    return table + data


def track_record(track_id=1, weather=2, lens_flare_off=0, ambient=0x404040,
                 diffuse=0xFFFFFF, fog=0x8090A0, checkpoints=(30, 60, 90),
                 default_state=1, takedown=(0, 0, 0), crash=(0, 0, 0),
                 ferovin=(0, 0, 0), far_clip=(-1,) * 11,
                 light_direction=(0, -1, 0), lod=100, traffic_respawn=5000):
    """The 148-byte track record."""
    rec = struct.pack("<iiiiiii", track_id, 0, weather, lens_flare_off,
                      ambient, diffuse, fog)
    rec += struct.pack("<3i", *checkpoints)
    rec += struct.pack("<hh", default_state, 0)
    rec += struct.pack("<3i", *takedown) + struct.pack("<3i", *crash)
    rec += struct.pack("<3i", *ferovin)
    rec += struct.pack("<11i", *far_clip)
    rec += struct.pack("<3i", *light_direction)
    rec += struct.pack("<iii", lod, traffic_respawn, 0)
    assert len(rec) == 148
    return rec


def track_pack(record, level_objects=b""):
    """A track pack: entry 0 one skipped byte and the record, entry 1 the
    level-object file."""
    return pack([b"\0" + record, level_objects])


def car_info(words=None):
    """The info entry: one skipped byte and 92 signed 32-bit words; words is
    a {index: value} map."""
    values = [0] * 92
    for k, v in (words or {}).items():
        values[k] = v
    return b"\0" + struct.pack("<92i", *values)


def car_strings(texts=None):
    """The string entry: an ignored 32-bit value, then for text 0 to 9 two
    parts, each a 32-bit length L and, when L is not 0, L + 1 bytes ending
    with a zero. texts maps (text, part) to bytes or str."""
    texts = texts or {}
    out = struct.pack("<I", 0)
    for t in range(10):
        for p in range(2):
            s = texts.get((t, p))
            if s is None:
                out += struct.pack("<I", 0)
            else:
                s = s.encode() if isinstance(s, str) else s
                out += struct.pack("<I", len(s)) + s + b"\0"
    return out


def count_words(words):
    """An attribute or torque entry: a count byte and that many words."""
    return struct.pack("<B", len(words)) + struct.pack("<%di" % len(words), *words)


# Attributes stored as plain integers; attribute 20 (the drive layout) is
# stored as it is; every other attribute is signed 20.12 fixed point.
INTEGER_ATTRIBUTES = {8, 12, 15, 16, 17, 18, 43, 66, 67, 68, 83, 84, 85, 86,
                      87, 89, 104, 109}
ATTRIBUTE_COUNT = 134


def car_attribute_words(values, count=ATTRIBUTE_COUNT):
    """The raw words of an attribute entry from a dict index -> value (absent
    attributes are 0): integers as they are, the others as 20.12 words."""
    words = []
    for i in range(count):
        v = values.get(i, 0)
        if i in INTEGER_ATTRIBUTES or i == 20:
            words.append(int(v))
        else:
            words.append(int(round(v * 4096)))
    return words


# A sample car, in metres, kilograms and degrees: 1400 kg, 2.7 m wheelbase,
# 55 % of the weight on the front, rear-wheel drive, five gears, 7000 rpm,
# wheels of 0.33 m. Its torque curve rises from 200 N.m at 1000 rpm to
# 350 N.m at 4500 rpm and falls to 280 N.m at 7000 rpm. The physics, race
# and benchmark fixtures drive it.
SAMPLE_CAR_ATTRIBUTES = {
    0: 4.5, 1: 1.9, 3: 2.7, 4: 1.6, 5: 1.5, 6: 0.55, 7: 0.5, 8: 1400, 9: 0.4,
    10: 12.0, 11: 0.05, 12: 120, 13: 0.05, 14: 0.05, 15: 180, 16: 170,
    17: 190, 18: 120, 19: 1.0, 20: 2, 21: 30.0, 22: -4097 / 4096, 23: -1.5,
    24: 1.0, 28: 1.0, 32: 1.2, 33: 1.2, 41: 0.1, 42: 0.1, 43: 150, 44: 0.6,
    46: 0.6, 47: 0.5, 48: 0.9, 49: 0.4, 50: 0.2, 51: 0.5, 53: 0.6, 54: 0.5,
    55: 0.9, 56: 0.4, 57: 0.2, 58: 0.5, 59: 200.0, 60: 400.0, 61: 50.0,
    62: 300.0, 63: 10.0, 64: 500.0, 65: 350.0, 66: 50, 67: 100, 68: 150,
    69: 1.0, 70: 1.0, 71: 0.9, 72: 0.7, 73: 100.0, 74: 250.0, 75: 0.1,
    76: 0.1, 77: 1000.0, 78: 50.0, 79: 200.0, 80: 5.0, 81: 10.0, 82: 10.0,
    84: 7000, 87: 1500, 88: 1.0, 89: 5, 90: 3.2, 91: 3.0, 92: 2.0, 93: 1.5,
    94: 1.15, 95: 0.9, 98: 3.5, 99: 3.3, 100: 3.1, 101: 2.9, 102: 0.33,
    103: 10.0, 104: 300, 105: 0.4, 106: 0.2}
SAMPLE_CAR_TORQUE = [int(200 + 150 * min(k, 35) / 35 - (70 * (k - 35) / 25 if k > 35 else 0))
                     for k in range(61)]


def car_pack(info, attributes=(), torque=(), decal=b"", strings=None):
    """A ".car" pack: 0 info, 1 attributes, 2 torque, 3 decals, 4 strings."""
    return pack([info, count_words(attributes), count_words(torque), decal,
                 strings if strings is not None else car_strings()])


def traffic_pack(attributes=(), torque=(), scene=b""):
    """A ".traffic" pack: 0 attributes, 1 torque, 2 the asset database."""
    return pack([count_words(attributes), count_words(torque), scene])


def write_samples(folder):
    os.makedirs(folder, exist_ok=True)
    for i, name in enumerate(TRACK_FILES):
        rec = track_record(track_id=i + 1, default_state=1 if i == 0 else 0)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(track_pack(rec))
    for i, name in enumerate(CAR_FILES):
        info = car_info({0: i + 1, 5: 1000 * (i + 1), 8: 2 * (i % 10),
                         11: 1 + i // 7, 14: 3 if i == 0 else 1})
        strings = car_strings({(1, 0): "Car", (1, 1): "%02d" % i})
        with open(os.path.join(folder, name), "wb") as f:
            f.write(car_pack(info, strings=strings))
    for name in TRAFFIC_FILES:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(traffic_pack())


if __name__ == "__main__":
    write_samples(sys.argv[1] if len(sys.argv) > 1 else ".")
