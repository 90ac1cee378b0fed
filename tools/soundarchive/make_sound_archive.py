#!/usr/bin/env python3
"""Writes the game's sound archive: a zip of sound files stored whole.

usage: make_sound_archive.py ARCHIVE NAME=SECONDS[:HZ|:dcLEVEL] ... [NAME=@FILE ...]

Each NAME=SECONDS[:HZ] entry is a sine tone made by sox (16-bit mono at
32000 Hz, half amplitude; 440 Hz unless given); NAME=SECONDS:dcLEVEL is a
constant signal at LEVEL (0 to 1), which keeps its level at any pitch.
NAME=@FILE stores an existing file (a native music container, say) under
NAME.
"""
import os
import subprocess
import sys
import tempfile
import zipfile


def tone(path, seconds, kind):
    effects = ['synth', str(seconds), 'sine', str(kind or 440), 'vol', '0.5']
    if kind.startswith('dc'):
        effects = ['synth', str(seconds), 'sine', '0', 'vol', '0', 'dcshift', kind[2:]]
    # Made at the output rate: a resampling step would ring at the edges.
    subprocess.run(['sox', '-D', '-r', '32000', '-c', '1', '-n', '-b', '16', path] + effects, check=True)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    archive = argv[1]
    with tempfile.TemporaryDirectory() as work, zipfile.ZipFile(archive, 'w', zipfile.ZIP_STORED) as out:
        for n, entry in enumerate(argv[2:]):
            name, _, source = entry.partition('=')
            if source.startswith('@'):
                out.write(source[1:], name)
                continue
            seconds, _, kind = source.partition(':')
            path = os.path.join(work, '%d.wav' % n)
            tone(path, float(seconds), kind)
            out.write(path, name)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
