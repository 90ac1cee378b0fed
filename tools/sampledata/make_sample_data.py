#!/usr/bin/env python3
"""Writes the game's sample data set into a data folder, from the project's
own writers only (no file of another game is used or needed):

    track      "Alps.track" (catalogue index 0): the sample track's record and
               level objects (tools/packs/packwriter.py, tools/levelgen) with
               their models and images, its databases, images and shaders
               (sampletrack.py); the other eleven catalogue records are plain
               records without databases
    effects    the post effects, the lens flare, the car's shadow and glow,
               the minimap and the weather's images (sampleeffects.py)
    cut-scenes the race's extra scenes: the race start's, the countdown's,
               the race end's and the following camera (samplecutscenes.py)
    cars       three cars (two cars and a motorbike) and one traffic kind
               (samplecars.py); the car catalogue holds only these three
    sounds     the sound archive, music and engine sound sets (samplesounds.py)
    texts      the string packs "ID.bar", "UK.bar" and "DE.bar"
               (tools/stringpack/barwriter.py)
    career     one cup of three events on the sample track
               (tools/career/careerwriter.py)
    font       "font_simple1.bmp" (tools/fontgen/fontgen.py)
    menus      the menu and HUD movies, the garage scene with the menu
               screens and the movies' font (samplemovies.py, with the SWF
               writer tools/swfwriter)
    online     "oconf.bar": the game id and the reference service on this
               machine (service/, started with tools/serve.sh)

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
import sampleeffects  # noqa: E402
import samplemovies  # noqa: E402
import samplesounds  # noqa: E402
import sampletrack as st  # noqa: E402

TRACK_BASE = "Alps"
# A time attack's times (seconds from the lap line) at the three checkpoints,
# a quarter, half and three quarters round the lap; a quick time attack
# allows the last one for each lap. The sample cars lap the track in some
# 28 s (the first lap, from the grid, in some 31 s): the limit leaves a
# clean lap a few seconds.
TIME_ATTACK_CHECKPOINTS = (12, 22, 34)
# The fog, light and detail of the sample track's record.
TRACK_RECORD = dict(track_id=1, weather=7, lens_flare_off=0, ambient=0x505050, diffuse=0xFFF0D8, fog=0xB4C8DC,
                    checkpoints=TIME_ATTACK_CHECKPOINTS, default_state=1, light_direction=(-1, -2, -1), lod=60,
                    traffic_respawn=5000)


# How long a taken bonus or a passed checkpoint waits before it is back: well
# within a lap, so that every lap finds them again.
BONUS_RESPAWN_MS = 5000
# Bonuses and crates stand in rows across the road, one in the middle and one
# on either side: a pinned bonus is taken within 360 units and a crate broken
# within 400, so whatever line a car drives, it meets one of each row. The
# nitro row on the start straight, the crates in the far turn's entry, the
# cash in its exit (distances along the route from the start line).
ROW_SIDES = (-700.0, 0.0, 700.0)
NITRO_S = 6000.0
CRATE_S = 30000.0
CRATE_RADIUS = 400
CASH_S = 61000.0
# The collector race's items: rows of five across the road on the straights
# and the near turn, where every car passes whether or not it takes the
# shortcut (distances along the route from the start line). An item is
# taken within 500 units, so whatever line a car drives it meets one of
# each row: 24 rows offer a car 24 items a lap, and the three laps of a
# collector race the target's ten with room for the opponents' share (five
# opponents, most of them ahead, take the rows' items before the player's
# car comes by). None on the ramp, between 74982 and 81982.
COLLECTIBLE_S = (10000.0, 14000.0, 18000.0, 22000.0, 70000.0, 84000.0, 88000.0, 92000.0, 96000.0, 100000.0,
                 104000.0, 108000.0, 116000.0, 122000.0, 128000.0, 134000.0, 140000.0, 146000.0, 152000.0,
                 160000.0, 165000.0, 170000.0, 175000.0, 178000.0)
COLLECTIBLE_SIDES = (-800.0, -400.0, 0.0, 400.0, 800.0)


def level_objects():
    """The level-object file of the sample track, each kind's attributes at
    the places its kind reads them: the level's settings, a row of nitro
    bonuses on the first straight, a row of breakable crates and a row of
    cash bonuses in the far turn, the collector race's items, three checkpoints, a looping sound in the
    tunnel, a weather trigger in the far turn that starts the rain, the
    shortcut's and the traffic line's records, and the track preview's camera
    points."""
    def point(s, side=0.0, y=60.0):
        x, py, z = st.offset(s, side)
        return [x, py + y, z]

    def ints(*values):
        return [{"kind": "int", "value": v} for v in values]

    def strings(*values):
        return [{"kind": "string", "value": v} for v in values]

    def flag(value):
        return [{"kind": "bool", "value": value}]

    def numbered(attributes):
        return [dict(a, id=i) for i, a in enumerate(attributes)]

    # The level: 1 sky texture, 2 ambient sound (looped through the race),
    # 4 opposite-side driving: the race's traffic and the player's car keep
    # to the road's left half (sampletrack.py), so the right half is the
    # other direction's lanes.
    objects = [{"type": 0, "name": "level", "position": [0, 0, 0],
                "attributes": numbered(strings("", "sky.tga", "sfx_ambience_countryside.wav") + ints(0) +
                                       flag(True))}]

    # Bonuses: 0 amount, 1 pinned on the road (taken within 360 units),
    # 2 respawn wait (ms), 3 mesh, 4 to 7 the four animations (none), 8 the
    # pick-up sound.
    def bonus(kind, name, position, amount, mesh, sound):
        return {"type": kind, "name": name, "position": position,
                "attributes": numbered(ints(amount) + flag(True) + ints(BONUS_RESPAWN_MS) +
                                       strings(mesh, "", "", "", "", sound))}

    for k, side in enumerate(ROW_SIDES):
        objects.append(bonus(1, "nitro_%02d" % k, point(NITRO_S, side), 25, "bonus_nitro.bdae",
                             "sfx_pickup_nitro_blue.wav"))
    for k, side in enumerate(ROW_SIDES):
        objects.append(bonus(5, "cash_%02d" % k, point(CASH_S, side), 100, "bonus_cash.bdae",
                             "sfx_pickup_dollar_blue.wav"))
    # The collector race's items (kind 10, loaded in that race only):
    # 0 amount (unused), 1 pinned, 2 respawn wait, 3 mesh, 4 to 7 the
    # animations (none), 8 unused, 9 the pick-up sound, 10 the navigation
    # line (empty: the centre route).
    for row, s in enumerate(COLLECTIBLE_S):
        for k, side in enumerate(COLLECTIBLE_SIDES):
            objects.append({"type": 10, "name": "item_%02d_%d" % (row, k), "position": point(s, side),
                            "attributes": numbered(ints(0) + flag(True) + ints(BONUS_RESPAWN_MS) +
                                                   strings("collectible.bdae", "", "", "", "", "",
                                                           "sfx_pickup_dollar_blue.wav", ""))})
    # Checkpoints (shown in time attacks and duels): 1 pinned, 2 respawn
    # wait, 3 mesh, 4 and 5 animations, 8 sound, 9 the order 1 to 3 in
    # driving order.
    per = st.perimeter()
    for k in range(3):
        objects.append({"type": 8, "name": "checkpoint_%02d" % k, "position": point(per * (k + 1) / 4, 0.0, 0.0),
                        "attributes": numbered(ints(0) + flag(True) + ints(BONUS_RESPAWN_MS) +
                                               strings("checkpoint.bdae", "", "", "", "", "") + ints(k + 1))})
    # The crates: 0 pinned, 1 mesh, 2 to 4 animations (none: hidden once
    # broken), 5 sound, 6 sound variants, 7 break radius, 8 and 10 the
    # trigger box's sizes (unused with a radius), 9 unused, 11 culling
    # distance in hundreds (-1: 15000 units).
    for k, side in enumerate(ROW_SIDES):
        objects.append({"type": 12, "name": "crate_%02d" % k, "position": point(CRATE_S, side, 0.0),
                        "attributes": numbered(flag(False) +
                                               strings("crate.bdae", "", "", "", "sfx_hit_wooden_crate.wav") +
                                               ints(0, CRATE_RADIUS, 150, 0, 150, -1))})
    # The tunnel's sound: 0 mesh, 1 sound, 2 variants, 3 minimum speed
    # (none), 4 respawn wait, 5 looping: heard while the car is within ten
    # times the scale's x of the tunnel's middle.
    tunnel_s = st.HALF_STRAIGHT + 3.14159265 * st.RADIUS + st.HALF_STRAIGHT - (st.TUNNEL_Z0 + st.TUNNEL_Z1) / 2
    objects.append({"type": 21, "name": "sound_tunnel", "position": point(tunnel_s, 0.0, 0.0),
                    "scale": [700.0, 700.0, 700.0],
                    "attributes": numbered(strings("trigger.bdae", "sfx_ambience_tunnel.wav") + ints(0, -1, 0) +
                                           flag(True))})
    # The far turn's weather: 0 mesh, 1 type (1 rain), 2 screen drops,
    # 3 falling drops, 4 wind direction (degrees), 5 wind strength,
    # 6 minimum speed (none), 7 radius, 8 respawn wait (-1: once a race).
    objects.append({"type": 23, "name": "weather_far_turn", "position": point(st.HALF_STRAIGHT + 20000.0, 0.0, 0.0),
                    "attributes": numbered(strings("trigger.bdae") + ints(1, 15, 500, 90, 3, -1, 3000, -1))})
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


def prop_model(name, texture, box):
    """A level object's model: one textured box (x0, x1, y0, y1, z0, z1)
    standing on its origin."""
    scene = st._Scene([(texture, True)])
    mesh = st.textured_mesh([samplecars.box_tris(*box)])
    return scene.write([scene.node(name, mesh, [texture])])


def prop_images():
    """The level objects' images: a blue nitro canister, a green banknote,
    a gold collector's item,
    a checkpoint's yellow and black stripes, a grey trigger box (never
    shown)."""
    return {"bonus_nitro.tga": st.tga_pixels(16, 16, lambda x, y: (40, 110, 250, 255) if 3 < y < 12 else
                                             (230, 230, 240, 255)),
            "bonus_cash.tga": st.tga_pixels(16, 16, lambda x, y: (40, 200, 60, 255) if (x + y) % 8 else
                                            (250, 250, 200, 255)),
            "checkpoint.tga": st.tga_pixels(16, 16, lambda x, y: (250, 210, 20, 255) if (x // 4) % 2 else
                                            (20, 20, 20, 255)),
            "collectible.tga": st.tga_pixels(16, 16, lambda x, y: (250, 190, 30, 255) if (x + y) % 6 else
                                             (250, 250, 230, 255)),
            "trigger.tga": st.tga_pixels(2, 2, lambda x, y: (128, 128, 128, 255))}


def prop_models():
    """The level objects' models by file name: the crate (150 units), the
    nitro and cash pick-ups and the collector's items hovering at car height, a checkpoint's gate over
    the road's width, and the unit box of the invisible triggers."""
    return {"crate.bdae": prop_model("crate", "wall.tga", (-75.0, 75.0, 0.0, 150.0, -75.0, 75.0)),
            "bonus_nitro.bdae": prop_model("nitro", "bonus_nitro.tga", (-40.0, 40.0, 40.0, 160.0, -40.0, 40.0)),
            "bonus_cash.bdae": prop_model("cash", "bonus_cash.tga", (-60.0, 60.0, 60.0, 140.0, -10.0, 10.0)),
            "collectible.bdae": prop_model("collectible", "collectible.tga", (-50.0, 50.0, 50.0, 150.0, -50.0, 50.0)),
            "checkpoint.bdae": prop_model("checkpoint", "checkpoint.tga",
                                          (-st.ROAD_HALF, st.ROAD_HALF, 500.0, 560.0, -20.0, 20.0)),
            "trigger.bdae": prop_model("trigger", "trigger.tga", (-0.5, 0.5, 0.0, 1.0, -0.5, 0.5))}


def track_packs():
    out = {}
    for i, name in enumerate(p.TRACK_FILES):
        if i == 0:
            out[name] = p.track_pack(p.track_record(**TRACK_RECORD), level_objects())
        else:
            out[name] = p.track_pack(p.track_record(track_id=i + 1, default_state=0))
    return out


# The tuning kits the first event's win opens (kind x 3 + level): the
# engine's first two levels.
TUNING_REWARD = (0, 1)


# The duel's stars by the gap at its last checkpoint: one below a second,
# two below three seconds, three beyond. The career writer takes the
# thresholds from the most stars down: three, two, one.
DUEL_TWO_STARS_MS = 1000
DUEL_THREE_STARS_MS = 3000


def career_files():
    """One cup of three events, all on the sample track (id 1) with the
    sample cars: a normal race, a duel and a takedown race. The normal
    race's win opens the first engine kits (TUNING_REWARD), and its star
    unlocks the motorbike.

    The duel is a first duel: its opponent drives a car of the starting
    car's class (class 1, the coupe), not the faster class-2 sedan or bike,
    and it lasts eight laps (about three and a half minutes on the short
    sample track). The duel's opponent rushes for its first 30 s (it asks
    for twice its top speed, so it rides its nitro all along), then holds
    the player's pace; over two laps of this track the rush was most of
    the race, and a class-2 opponent was faster than the starting car. A
    player who fires the nitro the track's pick-ups give wins it by
    seconds."""
    cars = tuple(c.car_id for c in samplecars.CARS)
    events = [
        cw.event(0, state=2, cat_low=1, cat_high=2, track_id=1, race_type=0, params=(3,), money=100,
                 stars=(1, 2, 3), cars=cars, tunings=TUNING_REWARD, next_event=1),
        cw.event(1, state=0, cat_low=1, cat_high=1, track_id=1, race_type=3, params=(8,), money=150,
                 stars=(DUEL_THREE_STARS_MS, DUEL_TWO_STARS_MS, 1), cars=cars, next_event=2),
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


# The race types' names (General 4 + race type), as the quick race page, the
# career's event list, the loading screen and the result pages show them;
# each race type's tutorial (samplemovies.py) is titled with the same name.
# Last man standing: the last car drops out ("fliegt").
RACE_TYPE_NAMES = {0: ("STR_RACE_NORMAL", "Normal race", "Normales Rennen"),
                   1: ("STR_RACE_LAST_MAN", "Last man standing", "Der Letzte fliegt"),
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
               # The win and lose pages' result line (Results 2 and 3), and
               # the win page's of a network race finished behind another
               # (Results 6).
               (9, 2): ("STR_RESULT_WON", "You win!", "Gewonnen!"),
               (9, 3): ("STR_RESULT_LOST", "Race lost", "Verloren"),
               (9, 6): ("STR_RESULT_FINISHED", "Finished", "Ziel erreicht"),
               # The loading screen's notice of a track whose files are
               # missing (the race state refuses it, GS_Race.h).
               (2, 74): ("STR_TRACK_REFUSED", "Track files missing", "Streckendateien fehlen")}
# The network race's texts (Multiplayer table): an AI racer's name, the
# time of a racer still on the road and of one who left, and the room
# errors the pages show.
NAMED_TEXTS.update({(4, 78): ("STR_MP_AI_NAME", "AI %d", "KI %d"),
                    (4, 79): ("STR_MP_NO_TIME", "--:--.---", "--:--.---"),
                    (4, 80): ("STR_MP_LEFT", "Left", "Ausgestiegen"),
                    (4, 108): ("STR_MP_HOST_LEFT", "The room's creator left", "Der Ersteller des Raums ist gegangen"),
                    # A lost password's request: sent, or refused without a
                    # sentence of the service's.
                    (4, 112): ("STR_MP_PASSWORD_SENT", "The password is on its way", "Das Passwort ist unterwegs"),
                    (4, 113): ("STR_MP_PASSWORD_FAILED", "No password could be sent",
                               "Kein Passwort konnte gesendet werden"),
                    (4, 114): ("STR_MP_JOIN_FAILED", "Could not join the room", "Beitritt zum Raum fehlgeschlagen"),
                    # A room's launch the service refused, on every member's
                    # room page: too many races at once, or no game server
                    # to race on.
                    (4, 84): ("STR_MP_LAUNCH_FAILED", "The race could not start: the service has no game server",
                              "Das Rennen konnte nicht starten: der Dienst hat keinen Spielserver"),
                    (4, 85): ("STR_MP_TOO_MANY_RACES", "Too many races are running; try again later",
                              "Zu viele Rennen laufen gerade; versuche es sp\u00e4ter noch einmal"),
                    # ... or its game server started and stopped before the
                    # race could start.
                    (4, 86): ("STR_MP_GAME_SERVER_STOPPED", "The race could not start: its game server stopped",
                              "Das Rennen konnte nicht starten: sein Spielserver wurde beendet")})
# What the multiplayer pages and the race's pause menu say when a link or a
# room ends under the player.
NAMED_TEXTS.update({(6, 263): ("STR_CONNECTION_LOST", "Connection lost", "Verbindung verloren"),
                    (4, 65): ("STR_MP_ROOM_FULL", "The room is full", "Der Raum ist voll"),
                    (4, 67): ("STR_MP_REMOVED", "You were removed from the room",
                              "Du wurdest aus dem Raum entfernt"),
                    (4, 75): ("STR_MP_SIGNED_IN_ELSEWHERE", "Signed in on another device",
                              "Auf einem anderen Ger\u00e4t angemeldet"),
                    (6, 268): ("STR_MESSAGE_SENT", "Message sent", "Nachricht gesendet")})
# Why a sign-in failed, what the multiplayer page says without a network,
# and the button of a message the player only acknowledges: every text the
# game hands the sign-in's and the rooms' error lines reads as a sentence.
NAMED_TEXTS.update({(6, 252): ("STR_SIGN_IN_NO_SUCH_USER", "No account has this name",
                               "Kein Konto hat diesen Namen"),
                    (6, 255): ("STR_SIGN_IN_FAILED", "Wrong name or password",
                               "Falscher Name oder falsches Passwort"),
                    (6, 256): ("STR_SIGN_IN_TIMEOUT", "The service did not answer in time",
                               "Der Dienst hat nicht rechtzeitig geantwortet"),
                    # A sign-in's web request that reached no service (none
                    # runs, or the network is down): no link was lost.
                    (6, 257): ("STR_SERVICE_UNREACHABLE", "The service cannot be reached",
                               "Der Dienst ist nicht erreichbar"),
                    (4, 41): ("STR_MP_OK", "OK", "OK"),
                    (4, 82): ("STR_MP_NO_NETWORK", "No network connection", "Keine Netzwerkverbindung"),
                    (4, 83): ("STR_MP_NO_BLUETOOTH", "Bluetooth is not available",
                              "Bluetooth ist nicht verf\u00fcgbar")})
# The unlocks page's name of a tuning kit (UNLOCKABLE 5).
NAMED_TEXTS[(9, 5)] = ("STR_UNLOCK_TUNING_KIT", "Tuning kit", "Tuning-Kit")
# The tuning kits' kinds (UPGRADES 38 + kind), as the tuning shop lists them.
TUNING_KIND_NAMES = [("Engine", "Motor"), ("Turbo", "Turbo"), ("Intake", "Ansaugung"), ("Exhaust", "Auspuff"),
                     ("Gearbox", "Getriebe"), ("Clutch", "Kupplung"), ("Nitro", "Nitro"), ("Tyres", "Reifen"),
                     ("Brakes", "Bremsen"), ("Suspension", "Fahrwerk")]
for _k, (_english, _german) in enumerate(TUNING_KIND_NAMES):
    NAMED_TEXTS[(10, 38 + _k)] = ("STR_TUNING_KIND_%d" % _k, _english, _german)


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
        # The online pages' words (samplemovies.py), in the multiplayer table.
        for i, (key, english, german) in samplemovies.ONLINE_STRINGS.items():
            tables[4][i] = {"ID": key, "UK": english, "DE": german}[lang]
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


# The online client's settings: the game id, the configuration script of the
# reference service as tools/serve.sh starts it, and the lobby's address.
OCONF = ("KGI: 7\n"
         "ConfigURL: http://127.0.0.1:8642/ope/ServerConfig.php\n"
         "KavrinMPURL: 127.0.0.1:7651\n")


def online_files():
    return {"oconf.bar": OCONF.encode()}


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
    files.update(prop_models())
    files.update(prop_images())
    files.update(samplecutscenes.files())
    files.update(sampleeffects.files())
    files.update(samplecars.files())
    files.update(samplesounds.files())
    files.update(career_files())
    files.update(string_packs())
    files.update(samplemovies.files())
    files.update(online_files())
    for name in sorted(files):
        put(folder, name, files[name])
    # A file an earlier version of the set wrote and this one does not (a
    # car pack that left the catalogue) would still be read by the game.
    kept = {os.path.normpath(name) for name in files} | {"font_simple1.bmp"}
    for root, _, names in os.walk(folder):
        for name in names:
            relative = os.path.normpath(os.path.relpath(os.path.join(root, name), folder))
            if relative not in kept:
                os.remove(os.path.join(root, name))
    # The font image comes from Pillow and DejaVu Sans Mono.
    subprocess.run(["/usr/bin/python3", os.path.join(TOOLS, "fontgen", "fontgen.py"), "sample", folder], check=True,
                   stdout=subprocess.DEVNULL)
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("%d files\n" % (len(files) + 1))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
