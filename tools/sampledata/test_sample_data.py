#!/usr/bin/env python3
"""Checks the sample data set writer: two runs give the same bytes, and the
sound archive holds a sound for every file the sound table names, readable
by python's wave module (or a music container), of the lengths the writer's
description gives (engine loops 0.5 s, voices 1.4 s, the countdown 0.8 s).

usage: test_sample_data.py   (exit status 0 when every check holds)
"""
import filecmp
import io
import os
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
