#!/usr/bin/env python3
"""Writes the seeds of the texture-list fuzz target into corpus_texture_list/:
the sample track's database archive as the sample data set holds it (the
scene and its "dependancies.txt", deflated), the track archive writer's
archive (its list mixes CR LF and LF endings, a comment, a name outside the
folder and an unended last line), and an archive of the sample list alone,
stored, so that mutations reach the lines directly."""
import io
import os
import sys
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, '..', '..', '..')
sys.path.insert(0, os.path.join(root, 'tools', 'sampledata'))
import sampletrack  # noqa: E402
import trackarchive  # noqa: E402  (on the path through sampletrack)

out = os.path.join(here, 'corpus_texture_list')
os.makedirs(out, exist_ok=True)


def stored_list(text):
    data = io.BytesIO()
    with zipfile.ZipFile(data, 'w', zipfile.ZIP_STORED) as archive:
        info = zipfile.ZipInfo('dependancies.txt', date_time=(2020, 1, 1, 0, 0, 0))
        archive.writestr(info, text)
    return data.getvalue()


for name, data in (('sample_track', sampletrack.scene_archive()),
                   ('writer_track', trackarchive.scene_archive()),
                   ('sample_list_stored', stored_list(sampletrack.TEXTURE_LIST))):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
