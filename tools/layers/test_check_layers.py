#!/usr/bin/env python3
"""Runs the layer check on a small tree whose includes run against its table."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_layers.py')

TABLE = """\
engine/core/
engine/io/          engine/core/
app/                engine/
"""


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        table = os.path.join(root, 'modules.txt')
        with open(table, 'w') as f:
            f.write(TABLE)
        result = subprocess.run([sys.executable, CHECK, root, table], capture_output=True, text=True)
        return result.returncode, result.stdout


class LayerCheck(unittest.TestCase):
    def test_includes_against_the_table_are_found_in_every_spelling(self):
        cases = [
            ('angle brackets', '#include <app/Game.h>\n'),
            ('a climb out of the folder', '#include "../io/CFile.h"\n'),
            ('a climb from a top-folder path', '#include "engine/core/../io/CFile.h"\n'),
            ('a climb to another top folder', '#include "../../app/Game.h"\n'),
        ]
        for what, include in cases:
            with self.subTest(what):
                code, out = run_check({'engine/core/Bad.cpp': include, 'engine/io/CFile.h': '',
                                       'app/Game.h': ''})
                self.assertEqual(code, 1, out)
                self.assertIn('engine/core/Bad.cpp: module engine/core/ may not include', out)

    def test_allowed_includes_pass(self):
        files = {
            'engine/io/CFile.cpp': '#include "CFile.h"\n#include "../core/Log.h"\n#include <vector>\n'
                                   '#include <engine/core/Log.h>\n',
            'engine/io/CFile.h': '',
            'engine/core/Log.h': '',
            'app/main.cpp': '#include <engine/io/CFile.h>\n#include "../engine/core/Log.h"\n',
        }
        code, out = run_check(files)
        self.assertEqual(code, 0, out)


if __name__ == '__main__':
    unittest.main()
