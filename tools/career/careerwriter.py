"""Writes the career's files with python's struct alone: the event table
"file01e.bin", the cup table "file01c.bin" and the player profile (the
version-28 save file of "profileInit.sav", "profile1.sav", "profile1.bak").

Every value is little-endian. Event and cup files are 32-bit signed words;
a list is its count followed by that many words.

Run as a script with a folder: writes the sample career (one cup of three
events) into it.
"""

import os
import struct
import sys

PROFILE_VERSION = 28


# ------------------------------------------------------------------ events

def event(event_id, state=0, cat_low=1, cat_high=6, first_tip=0,
          last_tip=0, money=100, track_id=1, race_type=0, params=(3,),
          stars=(-1, -1, -1), bonus=(-1, -1, -1, -1), tracks=(), cars=(),
          tunings=(), decals=(), sponsor=-1, next_event=-1, last_field=0):
    """One event record: the 24 fields in file order.

    stars: the three-, two- and one-star thresholds; bonus: drift metres,
    takedowns, most wrecks, pick-up cash (-1 none); money in hundredths.
    """
    def lst(values):
        return struct.pack("<i", len(values)) + struct.pack(
            "<%di" % len(values), *values)
    rec = struct.pack("<9i", event_id, state, cat_low, cat_high, first_tip,
                      last_tip, money, track_id, race_type)
    rec += lst(params)
    rec += struct.pack("<3i", *stars) + struct.pack("<4i", *bonus)
    rec += lst(tracks) + lst(cars) + lst(tunings) + lst(decals)
    rec += struct.pack("<3i", sponsor, next_event, last_field)
    return rec


def event_file(records, count=None):
    """The event table: a count (default: the number of records), then the
    records' bytes."""
    return struct.pack("<i", len(records) if count is None else count) + \
        b"".join(records)


# -------------------------------------------------------------------- cups

def cup(cup_id, state=0, name=0, star_unlock=0, events=()):
    """One cup record: id, initial state, name string id, star unlock, then
    the event id list."""
    return struct.pack("<5i", cup_id, state, name, star_unlock,
                       len(events)) + struct.pack("<%di" % len(events),
                                                  *events)


def cup_file(records, count=None):
    return struct.pack("<i", len(records) if count is None else count) + \
        b"".join(records)


# ----------------------------------------------------------------- profile

def default_profile():
    """The fields of a freshly initialised profile (empty arrays)."""
    return {
        "version": PROFILE_VERSION,
        "selected_car": -1, "last_unlocked_event": 0, "name": b"John_Doe",
        "vfx": bytes(166), "race_types": bytes(10), "schemes": bytes(4),
        "career_complete": 0, "language": -1, "unit": 0, "camera": 1,
        "control_type": 0, "controls": [(-1.0, -1.0)] * 10,
        "sensitivity": 50.0,
        "volumes": (70.0, 100.0, 100.0, 100.0, 100.0),  # master, music,
        # co-driver, effects, engine
        "mini_map": 1,
        "tracks": [], "cars": [], "events": [], "cups": [], "sponsors": [],
        "tuning": [], "decals": [],
        "counters": (0, 0, 0, 0, 0, 0, 0),  # races, firsts, seconds,
        # thirds, money (signed), takedowns, crashes
        "shortcuts": bytes(60),
        "drift": 0.0, "jump": 0.0,
        "records": (0, 0, 0, 0, 0),  # bonus cash, takedowns, crashes,
        # trophy bits, win streak
        "track_records": [(0, 0, 0)] * 12,  # id, best lap ms, raced
        "garage": [(0, 0)] * 9,  # car id, slot number
    }


def object_state(obj_id, state):
    return struct.pack("<ih2x", obj_id, state)


def car_status(car_id, state=0, colour=0, custom=(0, 0, 0), decal=0,
               tuning=(0,) * 10):
    return struct.pack("<ih2xh2x3Ih10b", car_id, state, colour, *custom,
                       decal, *tuning)


def event_state(event_id, state=0, stars=0):
    return struct.pack("<ih2xh2x", event_id, state, stars)


def profile(fields=None, counts=None):
    """The profile file's bytes. fields overrides default_profile(); the
    arrays hold tuples: (id, state) for tracks, cups, sponsors, tuning and
    decals, (id, state, stars) for events and car_status() keyword dicts for
    cars. counts overrides the seven stored counts."""
    f = default_profile()
    f.update(fields or {})
    arrays = [f["tracks"], f["cars"], f["events"], f["cups"], f["sponsors"],
              f["tuning"], f["decals"]]
    stored = counts if counts is not None else [len(a) for a in arrays]
    out = struct.pack("<I7I", f["version"], *stored)
    out += struct.pack("<ii", f["selected_car"], f["last_unlocked_event"])
    out += f["name"][:15].ljust(16, b"\0")
    out += f["vfx"] + f["race_types"] + f["schemes"]
    out += struct.pack("<5i", f["career_complete"], f["language"], f["unit"],
                       f["camera"], f["control_type"])
    for x, y in f["controls"]:
        out += struct.pack("<ff", x, y)
    out += struct.pack("<f", f["sensitivity"])
    out += struct.pack("<5f", *f["volumes"])
    out += struct.pack("<B3x", f["mini_map"])
    assert len(out) == 364
    out += b"".join(object_state(*t) for t in f["tracks"])
    out += b"".join(car_status(**c) for c in f["cars"])
    out += b"".join(event_state(*e) for e in f["events"])
    for key in ("cups", "sponsors", "tuning", "decals"):
        out += b"".join(object_state(*t) for t in f[key])
    out += struct.pack("<IIIIiII", *f["counters"]) + f["shortcuts"]
    out += struct.pack("<ff5I", f["drift"], f["jump"], *f["records"])
    for track_id, lap, raced in f["track_records"]:
        out += struct.pack("<iIB3x", track_id, lap, raced)
    for car_id, slot in f["garage"]:
        out += struct.pack("<ii", car_id, slot)
    return out


# ------------------------------------------------------------------ sample

def sample_events():
    """Three events of the first cup: a normal race that opens the next, a
    duel and a takedown race (beat them all)."""
    return [
        event(0, state=2, track_id=1, race_type=0, params=(2,), money=100,
              stars=(1, 2, 3), bonus=(-1, 2, -1, -1), first_tip=0x60001,
              last_tip=0x60003, tracks=(2,), cars=(1, 2), next_event=1),
        event(1, state=0, track_id=2, race_type=3, params=(2,), money=150,
              stars=(1, 1, 1), bonus=(100, -1, 3, -1), first_tip=0x60001,
              last_tip=0x60003, cars=(3,), tunings=(0, 3), next_event=2),
        event(2, state=0, track_id=1, race_type=5, params=(5, 180),
              money=200, stars=(8, 6, 5), bonus=(-1, -1, -1, 1000),
              first_tip=0x60001, last_tip=0x60003, decals=(0, 1),
              sponsor=0),
    ]


def write_samples(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file01e.bin"), "wb") as f:
        f.write(event_file(sample_events()))
    with open(os.path.join(folder, "file01c.bin"), "wb") as f:
        f.write(cup_file([cup(0, state=1, name=0x60010, star_unlock=0,
                              events=(0, 1, 2))]))


if __name__ == "__main__":
    write_samples(sys.argv[1] if len(sys.argv) > 1 else ".")
