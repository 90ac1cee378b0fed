#!/usr/bin/env python3
"""Writes the game's sample data set into a data folder, from the project's
own writers only (no file of another game is used or needed):

    track      "Alps.track" (catalogue index 0): the sample track's record and
               level objects (tools/packs/packwriter.py, tools/levelgen), its
               databases, images and shaders (sampletrack.py); the other
               eleven catalogue records are plain records without databases
    cut-scenes the race's extra scenes: the race start's, the countdown's,
               the race end's and the following camera (samplecutscenes.py)
    cars       three cars (two cars and a motorbike) and one traffic kind
               (samplecars.py)
    sounds     the sound archive, music and engine sound sets (samplesounds.py)
    texts      the string packs "ID.bar", "UK.bar" and "DE.bar"
               (tools/stringpack/barwriter.py)
    career     one cup of three events on the sample track
               (tools/career/careerwriter.py)
    font       "font_simple1.bmp" (tools/fontgen/fontgen.py)
    menus      the menu and HUD movies, the garage scene with the menu
               screens and the movies' font (samplemovies.py, with the SWF
               writer tools/swfwriter)

usage: make_sample_data.py DATA_FOLDER [--stamp FILE]

The same sources give the same bytes. Files are written only when their
bytes change, so that a second run leaves the folder's times alone.
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.normpath(os.path.join(HERE, ".."))
for sub in ("packs", "levelgen", "career", "stringpack", "bdaegen"):
    sys.path.insert(0, os.path.join(TOOLS, sub))
sys.path.insert(0, HERE)
import barwriter  # noqa: E402
import careerwriter as cw  # noqa: E402
import levelgen  # noqa: E402
import packwriter as p  # noqa: E402
import samplecars  # noqa: E402
import samplecutscenes  # noqa: E402
import samplemovies  # noqa: E402
import samplesounds  # noqa: E402
import sampletrack as st  # noqa: E402

TRACK_BASE = "Alps"
# The fog, light and detail of the sample track's record.
TRACK_RECORD = dict(track_id=1, weather=7, lens_flare_off=0, ambient=0x505050, diffuse=0xFFF0D8, fog=0xB4C8DC,
                    checkpoints=(30, 60, 90), default_state=1, light_direction=(-1, -2, -1), lod=60,
                    traffic_respawn=5000)


def level_objects():
    """The level-object file of the sample track: nitro and cash bonuses
    along the first straight, three checkpoints, a breakable prop, a sound
    trigger in the tunnel, a weather trigger on the far turn, the shortcut's
    and the traffic line's records, and the track preview's camera points."""
    def point(s, side=0.0, y=60.0):
        x, py, z = st.offset(s, side)
        return [x, py + y, z]

    objects = [{"type": 0, "name": "level", "position": [0, 0, 0],
                "attributes": [{"kind": "string", "id": 0, "value": "sample"},
                               {"kind": "string", "id": 1, "value": "relative_cam.bdae"},
                               {"kind": "string", "id": 2, "value": "carstart.bdae"},
                               {"kind": "int", "id": 3, "value": 0},
                               {"kind": "bool", "id": 4, "value": False}]}]
    for k, s in enumerate((4000.0, 6000.0, 8000.0)):
        objects.append({"type": 1, "name": "nitro_%02d" % k, "position": point(s, -300.0 + 300.0 * k),
                        "attributes": [{"kind": "int", "id": 0, "value": 25}]})
    for k, s in enumerate((60000.0, 62000.0)):
        objects.append({"type": 5, "name": "cash_%02d" % k, "position": point(s, 300.0 * (1 - 2 * k)),
                        "attributes": [{"kind": "int", "id": 0, "value": 100}]})
    per = st.perimeter()
    for k in range(3):
        objects.append({"type": 8, "name": "checkpoint_%02d" % k, "position": point(per * (k + 1) / 4, 0.0, 0.0),
                        "attributes": [{"kind": "int", "id": 0, "value": k}]})
    objects.append({"type": 12, "name": "crate_01", "position": point(30000.0, 700.0, 0.0),
                    "attributes": [{"kind": "string", "id": 0, "value": "crate.bdae"},
                                   {"kind": "bool", "id": 1, "value": True},
                                   {"kind": "string", "id": 2, "value": "sfx_hit_wooden_crate.wav"},
                                   {"kind": "int", "id": 3, "value": 10000}]})
    tunnel_s = st.HALF_STRAIGHT + 3.14159265 * st.RADIUS + st.HALF_STRAIGHT - (st.TUNNEL_Z0 + st.TUNNEL_Z1) / 2
    objects.append({"type": 21, "name": "sound_tunnel", "position": point(tunnel_s, 0.0, 0.0),
                    "scale": [2500.0, 1000.0, 6000.0],
                    "attributes": [{"kind": "int", "id": 0, "value": 0},
                                   {"kind": "string", "id": 1, "value": "sfx_ambience_tunnel.wav"},
                                   {"kind": "int", "id": 2, "value": 1},
                                   {"kind": "int", "id": 3, "value": 0},
                                   {"kind": "int", "id": 4, "value": 0},
                                   {"kind": "bool", "id": 5, "value": True}]})
    objects.append({"type": 23, "name": "weather_far_turn", "position": point(st.HALF_STRAIGHT + 20000.0, 0.0, 0.0),
                    "scale": [20000.0, 3000.0, 20000.0],
                    "attributes": [{"kind": "int", "id": 0, "value": 0},
                                   {"kind": "int", "id": 1, "value": 0}]})
    objects.append({"type": 15, "name": "shortcut", "position": [0, 0, st.HALF_STRAIGHT],
                    "attributes": [{"kind": "string", "id": 0, "value": "shortcut_customspline"},
                                   {"kind": "bool", "id": 1, "value": True},
                                   {"kind": "string", "id": 2, "value": ""},
                                   {"kind": "bool", "id": 3, "value": False}]})
    objects.append({"type": 16, "name": "traffic", "position": [0, 0, 0],
                    "attributes": [{"kind": "string", "id": 0, "value": "traffic_main"},
                                   {"kind": "int", "id": 1, "value": 7},
                                   {"kind": "int", "id": 2, "value": 0},
                                   {"kind": "bool", "id": 3, "value": False}]})
    # The track preview's camera points (kind 20), played in the order of
    # their ids: a look at the player's car from the track, the race camera
    # on preset row 3, another look at the car. Attributes by position: 1 id,
    # 2 name (a race camera's preset row), 3 look at the player, 4 race
    # camera, 5 preview animation, 6 unused, 7 duration (ms), 8 blend
    # (hundredths), 9 unused, 10 blend from the previous point.
    for k, (look, race, name, duration) in enumerate(((True, False, "", 2500), (False, True, "3", 2500),
                                                      (True, False, "", 2000))):
        objects.append({"type": 20, "name": "camera_point_%02d" % k, "position": point(2000.0 * k, 0.0, 300.0),
                        "attributes": [{"kind": "int", "id": 0, "value": 0},
                                       {"kind": "int", "id": 1, "value": k + 1},
                                       {"kind": "string", "id": 2, "value": name},
                                       {"kind": "bool", "id": 3, "value": look},
                                       {"kind": "bool", "id": 4, "value": race},
                                       {"kind": "bool", "id": 5, "value": False},
                                       {"kind": "bool", "id": 6, "value": False},
                                       {"kind": "int", "id": 7, "value": duration},
                                       {"kind": "int", "id": 8, "value": 0},
                                       {"kind": "bool", "id": 9, "value": False},
                                       {"kind": "bool", "id": 10, "value": False}]})
    return levelgen.level_bytes({"objects": objects})


def crate_model():
    """The breakable prop "crate.bdae": a wooden-looking box of 150 units."""
    scene = st._Scene([("wall.tga", True)])
    box = st.textured_mesh([samplecars.box_tris(-75.0, 75.0, 0.0, 150.0, -75.0, 75.0)])
    return scene.write([scene.node("crate", box, ["wall.tga"])])


def track_packs():
    out = {}
    for i, name in enumerate(p.TRACK_FILES):
        if i == 0:
            out[name] = p.track_pack(p.track_record(**TRACK_RECORD), level_objects())
        else:
            out[name] = p.track_pack(p.track_record(track_id=i + 1, default_state=0))
    # The car catalogue's other slots: empty records, so that only the sample
    # cars take part.
    for name in p.CAR_FILES[len(samplecars.CARS):]:
        out[name] = p.car_pack(p.car_info())
    return out


def career_files():
    """One cup of three events, all on the sample track (id 1) with the
    sample cars: a normal race, a duel and a takedown race."""
    cars = tuple(c.car_id for c in samplecars.CARS)
    events = [
        cw.event(0, state=2, cat_low=1, cat_high=2, track_id=1, race_type=0, params=(3,), money=100,
                 stars=(1, 2, 3), cars=cars, next_event=1),
        cw.event(1, state=0, cat_low=1, cat_high=2, track_id=1, race_type=3, params=(2,), money=150,
                 stars=(1, 1, 1), cars=cars, next_event=2),
        cw.event(2, state=0, cat_low=1, cat_high=2, track_id=1, race_type=5, params=(3, 180), money=200,
                 stars=(5, 3, 1), cars=cars),
    ]
    return {"file01e.bin": cw.event_file(events),
            "file01c.bin": cw.cup_file([cw.cup(0, state=1, name=0x60010, star_unlock=0, events=(0, 1, 2))])}


# The labels over the HUD's side panels, by panel kind: position, lap,
# collected items, timer, takedowns, lives, short timer, drift.
HUD_LABELS = {357: ("STR_HUD_POSITION", "POS", "POS"), 358: ("STR_HUD_LAP", "LAP", "RUNDE"),
              359: ("STR_HUD_ITEMS", "ITEMS", "OBJEKTE"), 360: ("STR_HUD_TIME", "TIME", "ZEIT"),
              361: ("STR_HUD_TAKEDOWNS", "TAKEDOWNS", "TAKEDOWNS"), 362: ("STR_HUD_LIVES", "LIVES", "LEBEN"),
              363: ("STR_HUD_TIME_LEFT", "TIME", "ZEIT"), 364: ("STR_HUD_DRIFT", "DRIFT", "DRIFT")}


# The scripted events' titles by event number (the rest read "BONUS").
EVENT_TITLES = {2: ("TAKEDOWN", "TAKEDOWN"), 3: ("TAKEDOWN", "TAKEDOWN"), 4: ("SMASH", "CRASH"),
                5: ("FIRST PLACE", "ERSTER PLATZ"), 6: ("SECOND PLACE", "ZWEITER PLATZ"),
                7: ("THIRD PLACE", "DRITTER PLATZ"), 9: ("LEADING", "IN F\u00dcHRUNG"),
                10: ("LEADING LAP", "F\u00dcHRUNGSRUNDE"), 12: ("NITRO JUMP", "NITRO-SPRUNG"), 13: ("JUMP", "SPRUNG"),
                14: ("CLOSE ONCOMING", "KNAPP AM GEGENVERKEHR"), 15: ("CLOSE OVERTAKE", "KNAPP \u00dcBERHOLT"),
                17: ("DRIFT", "DRIFT"), 18: ("SMASHED", "ZERTR\u00dcMMERT"), 21: ("WRECKED", "SCHROTT"),
                24: ("SHORTCUT", "ABK\u00dcRZUNG"), 25: ("ONCOMING", "GEGENVERKEHR"), 26: ("CASH", "BARGELD")}


# The race types' names (General 4 + race type), as the career's event list,
# the loading screen and the result pages show them.
RACE_TYPE_NAMES = {0: ("STR_RACE_NORMAL", "Normal race", "Normales Rennen"),
                   1: ("STR_RACE_LAST_MAN", "Last man standing", "Der Letzte f\u00e4hrt"),
                   2: ("STR_RACE_TIME_ATTACK", "Time attack", "Zeitrennen"),
                   3: ("STR_RACE_DUEL", "Duel", "Duell"),
                   4: ("STR_RACE_UNDER_PRESSURE", "Under pressure", "Unter Druck"),
                   5: ("STR_RACE_BEAT_THEM_ALL", "Beat them all", "Alle schlagen"),
                   8: ("STR_RACE_COLLECTOR", "Collector", "Sammler"),
                   9: ("STR_RACE_DRIFT", "Drift", "Drift")}
# The sample track (string number 1): its name (TrackSelectionMenu 12) and
# country (24); the sample cup's name (General 16); the race's result line.
NAMED_TEXTS = {(5, 12): ("STR_TRACK_1", "Alps", "Alpen"), (5, 24): ("STR_COUNTRY_1", "Switzerland", "Schweiz"),
               (6, 16): ("STR_CUP_SAMPLE", "Sample cup", "Probe-Cup"),
               # The win and lose pages' result line (Results 2 and 3).
               (9, 2): ("STR_RESULT_WON", "You win!", "Gewonnen!"),
               (9, 3): ("STR_RESULT_LOST", "Race lost", "Verloren"),
               # The loading screen's notice of a track whose files are
               # missing (the race state refuses it, GS_Race.h).
               (2, 74): ("STR_TRACK_REFUSED", "Track files missing", "Streckendateien fehlen")}


def string_packs():
    out = {}
    for name, lang in (("ID.bar", "ID"), ("UK.bar", "UK"), ("DE.bar", "DE")):
        tables = barwriter.sample_tables(lang)
        for (t, i), text in barwriter.SAMPLE_TEXTS[lang].items():
            tables[t][i] = text
        for i, (key, english, german) in RACE_TYPE_NAMES.items():
            tables[6][4 + i] = {"ID": key, "UK": english, "DE": german}[lang]
        for (t, i), (key, english, german) in NAMED_TEXTS.items():
            tables[t][i] = {"ID": key, "UK": english, "DE": german}[lang]
        # The race HUD's panel labels (table 6, strings 357 to 364).
        for i, (key, english, german) in HUD_LABELS.items():
            tables[6][i] = {"ID": key, "UK": english, "DE": german}[lang]
        # The titles of the race's scripted events (table 13), shown over
        # the money they pay.
        for i in range(28):
            english, german = EVENT_TITLES.get(i, ("BONUS", "BONUS"))
            tables[13][i] = {"ID": "STR_EVENT_%d" % i, "UK": english, "DE": german}[lang]
        # The race start's tutorial (samplemovies.py).
        for i, (english, german) in samplemovies.TUTORIAL_STRINGS.items():
            tables[11][i] = {"ID": "STR_TUTORIAL_%d" % i, "UK": english, "DE": german}[lang]
        # The menu movies' texts (samplemovies.py).
        for i, (key, english, german) in samplemovies.MENU_STRINGS.items():
            tables[2][i] = {"ID": key, "UK": english, "DE": german}[lang]
        out[name] = barwriter.pack_file(tables)
    return out


def put(folder, name, data):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)
    return True


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--stamp")
    args = parser.parse_args(argv[1:])
    folder = args.folder
    os.makedirs(folder, exist_ok=True)
    files = {}
    files.update(track_packs())
    files.update(st.files(TRACK_BASE))
    files["crate.bdae"] = crate_model()
    files.update(samplecutscenes.files())
    files.update(samplecars.files())
    files.update(samplesounds.files())
    files.update(career_files())
    files.update(string_packs())
    files.update(samplemovies.files())
    for name in sorted(files):
        put(folder, name, files[name])
    # The font image comes from Pillow and DejaVu Sans Mono.
    subprocess.run(["/usr/bin/python3", os.path.join(TOOLS, "fontgen", "fontgen.py"), "sample", folder], check=True,
                   stdout=subprocess.DEVNULL)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("%d files\n" % (len(files) + 1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
