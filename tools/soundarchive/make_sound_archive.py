#!/usr/bin/env python3
"""Writes the game's sound archive: a zip of sound files stored whole.

usage: make_sound_archive.py ARCHIVE NAME=SECONDS[:HZ] ... [NAME=@FILE ...]

Each NAME=SECONDS[:HZ] entry is a sine tone made by sox (16-bit mono at
32000 Hz, half amplitude; 440 Hz unless given). NAME=@FILE stores an
existing file (a native music container, say) under NAME.
"""
import os
import subprocess
import sys
import tempfile
import zipfile


def tone(path, seconds, hz):
    subprocess.run(['sox', '-n', '-r', '32000', '-b', '16', '-c', '1', path,
                    'synth', str(seconds), 'sine', str(hz), 'vol', '0.5'], check=True)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    archive = argv[1]
    with tempfile.TemporaryDirectory() as work, zipfile.ZipFile(archive, 'w', zipfile.ZIP_STORED) as out:
        for n, entry in enumerate(argv[2:]):
            name, _, spec = entry.partition('=')
            if spec.startswith('@'):
                out.write(spec[1:], name)
                continue
            seconds, _, hz = spec.partition(':')
            path = os.path.join(work, '%d.wav' % n)
            tone(path, float(seconds), float(hz or 440))
            out.write(path, name)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
