#!/usr/bin/env python3
"""Checks the sample data set writer: two runs give the same bytes, and the
sound archive holds a sound for every file the sound table names, readable
by python's wave module (or a music container), of the lengths the writer's
description gives (engine loops 0.5 s, voices 1.4 s, the countdown 0.8 s),
and every text the game hands the multiplayer page's "showErrorMessage"
reads as words in the English and German packs, not as a numbered stand-in.

usage: test_sample_data.py   (exit status 0 when every check holds)
"""
import filecmp
import io
import os
import re
import struct
import subprocess
import sys
import tempfile
import wave
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import samplesounds  # noqa: E402


def write(folder):
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "make_sample_data.py"), folder], check=True)


# The string ids (table << 16 | index) of the game's errors on the
# multiplayer page: sign-in failures, the lost connection, the room's
# errors, the web requests' answers, no network, and the acknowledging
# button's text.
ERROR_TEXTS = [0x600fc, 0x600ff, 0x60100, 0x60107, 0x6010c, 0x4004b, 0x40043, 0x40070, 0x40071, 0x40072,
               0x40041, 0x4006c, 0x40052, 0x40053, 0x40029]


def read_pack(path):
    """The tables of a ".bar" file: a list of strings per table."""
    with open(path, "rb") as f:
        data = f.read()
    (count,) = struct.unpack_from("<H", data, 0)
    sizes = struct.unpack_from("<%dI" % count, data, 2)
    at = 2 + 4 * count
    tables = []
    for size in sizes:
        if size == 0:
            tables.append([])
            continue
        (n,) = struct.unpack_from("<H", data, at)
        offsets = struct.unpack_from("<%dH" % n, data, at + 2)
        block = data[at + 2 + 2 * n:at + 2 + 2 * n + size]
        tables.append([block[o:block.index(b"\0", o)].decode("utf-8") for o in offsets])
        at += 2 + 2 * n + size
    return tables


def error_text_failures(folder):
    failures = []
    for pack, language in (("UK.bar", "UK"), ("DE.bar", "DE")):
        tables = read_pack(os.path.join(folder, pack))
        for sid in ERROR_TEXTS:
            t, i = sid >> 16, sid & 0xFFFF
            text = tables[t][i] if i < len(tables[t]) else ""
            if not re.search("[A-Za-z]{2}", text) or re.fullmatch(r"%s \d+\.\d+" % language, text):
                failures.append("%s: string %#x reads %r" % (pack, sid, text))
    return failures


def main():
    failures = []
    with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
        write(a)
        write(b)
        names = sorted(os.listdir(a))
        if names != sorted(os.listdir(b)):
            failures.append("the two runs wrote different file lists")
        match, mismatch, errors = filecmp.cmpfiles(a, b, [n for n in names if os.path.isfile(os.path.join(a, n))],
                                                   shallow=False)
        if mismatch or errors:
            failures.append("files differ between runs: %s" % (mismatch + errors))
        failures += error_text_failures(a)
        with zipfile.ZipFile(os.path.join(a, "file00a.bin")) as archive:
            stored = {i.filename: i for i in archive.infolist()}
            table = samplesounds.table_file_names()
            missing = sorted(set(table) - set(stored))
            if missing:
                failures.append("sounds missing from the archive: %s" % missing[:5])
            if any(i.compress_type != zipfile.ZIP_STORED for i in stored.values()):
                failures.append("the sound archive holds compressed members")
            expected = {256: 0.5, 90: 1.4, 631: 0.8}
            for sound_id, seconds in expected.items():
                with wave.open(io.BytesIO(archive.read(table[sound_id]))) as w:
                    length = w.getnframes() / w.getframerate()
                    if abs(length - seconds) > 0.01:
                        failures.append("%s lasts %.3f s, not %.1f s" % (table[sound_id], length, seconds))
            for name in table:
                if name.endswith(".mln") and archive.read(name)[:4] != b"MelN":
                    failures.append("%s is not a music container" % name)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
