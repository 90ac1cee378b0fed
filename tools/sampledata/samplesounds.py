#!/usr/bin/env python3
"""The sample sounds: every file the game's sound table names
(game/sound/SoundTable.cpp, read here as text for its file names only),
made by sox and stored whole in the sound archive "file00a.bin" (a zip, as
tools/soundarchive/make_sound_archive.py writes them); the interactive-music
files (".mln") through tools/mlnwriter/make_mln.py; and the engine sound sets
"EngineSoundSets.bin" (tools/soundarchive/make_engine_sound_sets.py).

What each sound is, by its name and table place:
    engine layers (ids 256 to 556): 0.5 s loops, a sawtooth whose pitch
        follows the layer ("idle", "verylow", "low", "mid", "high",
        "limiter") with a little tremolo;
    impacts, hits, crashes, crash-camera sounds: 0.35 s of brown noise
        falling off fast;
    tyres, skids, drifts, grinds, surfaces: 0.6 s loops of pink noise;
    voices (ids 90 to 255 and 631 to 634): tones of a voice's length
        (0.8 s for the countdown, 1.4 s for the others);
    music (ids 590 to 606): 4 s chords;
    the rest (menu, pick-ups, nitro): 0.25 s tones.
Distinct sounds are made once and stored under every name that shares them.
"""

import io
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(HERE, "..", "mlnwriter"))
sys.path.insert(0, os.path.join(HERE, "..", "soundarchive"))
sys.path.insert(0, os.path.join(HERE, "..", "packs"))
import make_mln  # noqa: E402
import make_engine_sound_sets as sets  # noqa: E402
import packwriter  # noqa: E402

RATE = 11025
SOUND_TABLE = os.path.join(ROOT, "game", "sound", "SoundTable.cpp")


def table_file_names(path=SOUND_TABLE):
    """The sound table's file names in id order."""
    text = open(path, encoding="utf-8").read()
    start = text.index("AUDIO_FILENAME[SOUND_COUNT] = {")
    end = text.index("};", start)
    return re.findall(r'"([^"]+)"', text[start:end])


ENGINE_PITCH = [("limiter", 260), ("veryhigh", 230), ("high", 200), ("mid", 150), ("verylow", 70), ("low", 100),
                ("idle", 55)]


def recipe(sound_id, name):
    """The sox effects of one sound (a hashable tuple): (seconds, effects...)."""
    low = name.lower()
    if 256 <= sound_id <= 556 or sound_id == 630:
        pitch = next((hz for key, hz in ENGINE_PITCH if key in low), 120)
        if "off" in low:
            pitch = int(pitch * 0.85)
        return (0.5, "synth", "0.5", "sawtooth", str(pitch), "tremolo", "18", "30", "vol", "0.4")
    if 90 <= sound_id <= 255 or 631 <= sound_id <= 634:
        seconds = 0.8 if 631 <= sound_id <= 634 else 1.4
        return (seconds, "synth", str(seconds), "sine", "330", "sine", "495", "fade", "0.05", str(seconds), "0.2",
                "vol", "0.5")
    if 590 <= sound_id <= 606:
        return (4.0, "synth", "4", "sine", "220", "sine", "277", "sine", "330", "fade", "0.2", "4", "0.5",
                "vol", "0.4")
    if any(k in low for k in ("impact", "hit_", "crash", "land", "bump", "explo", "break")):
        return (0.35, "synth", "0.35", "brownnoise", "fade", "0", "0.35", "0.3", "vol", "0.8")
    if any(k in low for k in ("tire", "skid", "drift", "grind", "offroad", "roll", "ambience")):
        return (0.6, "synth", "0.6", "pinknoise", "vol", "0.3")
    return (0.25, "synth", "0.25", "sine", "880", "fade", "0", "0.25", "0.1", "vol", "0.5")


def make_wav(path, effects):
    subprocess.run(["sox", "-D", "-R", "-r", str(RATE), "-c", "1", "-n", "-b", "16", path] + list(effects[1:]),
                   check=True)


def mln_bytes(wav_path):
    """A one-state interactive-music file playing the segment in a loop."""
    description = {
        "segments": [{"wav": wav_path, "cues": [0]}],
        "playlists": [{"mode": 0, "loops": 0, "groups": [{"elements": [{"segment": 0}]}]}],
        "states": [{"name": "main", "playlist": 0}],
        "transitions": [[{}]],
    }
    return make_mln.build(description)


def _stored(archive, name, data):
    info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_STORED
    archive.writestr(info, data)


def sound_archive():
    """The bytes of "file00a.bin"."""
    names = table_file_names()
    made = {}
    out = io.BytesIO()
    with tempfile.TemporaryDirectory() as work, zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as archive:
        stored = set()
        for sound_id, name in enumerate(names):
            # A name the table lists twice is stored once.
            if name in stored:
                continue
            stored.add(name)
            r = recipe(sound_id, name)
            if r not in made:
                path = os.path.join(work, "%d.wav" % len(made))
                make_wav(path, r)
                made[r] = path
            if name.endswith(".mln"):
                data = mln_bytes(made[r])
            else:
                data = open(made[r], "rb").read()
            _stored(archive, name, data)
    return out.getvalue()


def engine_sets():
    """Ten engine sets (sound types 0 to 9): on and off layers over the
    table's engine sounds, spread over idle to 7000 rpm."""
    out = []
    for t in range(10):
        first = 256 + 11 * t
        out.append({"on": [[first + 7, 800, 1000, 3000], [first + 8, 2500, 3500, 5000],
                           [first + 9, 4500, 5500, 7500]],
                    "off": [[first + 3, 800, 1000, 4000], [first + 5, 3500, 5000, 7500]]})
    return packwriter.pack([sets.entry(s) for s in out])


def files():
    return {"file00a.bin": sound_archive(), "EngineSoundSets.bin": engine_sets()}


if __name__ == "__main__":
    json.dump({k: len(v) for k, v in files().items()}, sys.stdout)
