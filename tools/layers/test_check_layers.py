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


def run_check(files, table_text=TABLE):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        table = os.path.join(root, 'modules.txt')
        with open(table, 'w') as f:
            f.write(table_text)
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


    def test_a_row_reaching_into_a_folder_above_fails(self):
        # The allocation hooks once lay in the launcher's folder while the
        # engine below allocated through them: the table allowed each floor
        # into the other, though no include ran against it.
        files = {'engine/core/Log.cpp': '#include "app/hooks/Hooks.h"\n', 'app/hooks/Hooks.h': '',
                 'app/main.cpp': '#include "engine/core/Log.h"\n', 'engine/core/Log.h': ''}
        table = TABLE.replace('engine/core/\n', 'engine/core/        app/hooks/\n') + 'app/hooks/\n'
        code, out = run_check(files, table)
        self.assertEqual(code, 1, out)
        self.assertIn('the top folders app/ and engine/ name each other in the table '
                      '(app/ names engine/; engine/core/ names app/hooks/)', out)
        # The same hooks on the bottom floor pass.
        files = {'engine/core/Log.cpp': '#include "base/hooks/Hooks.h"\n', 'base/hooks/Hooks.h': '',
                 'app/main.cpp': '#include "engine/core/Log.h"\n', 'engine/core/Log.h': ''}
        table = TABLE.replace('engine/core/\n', 'engine/core/        base/hooks/\n') + 'base/hooks/\n'
        code, out = run_check(files, table)
        self.assertEqual(code, 0, out)


GAME_TABLE = """\
engine/core/
game/base/          engine/
game/car/           engine/ game/base/ game/track/
game/track/         engine/ game/base/ game/car/
game/app/           engine/ game/
"""


class GameOrder(unittest.TestCase):
    """Two game folders never include each other; members live with their class."""

    FILES = {
        'game/base/Clock.h': 'class Clock\n{\npublic:\n    int now() const;\n};\n',
        'game/base/Clock.cpp': '#include "game/base/Clock.h"\n\nint Clock::now() const\n{\n    return 0;\n}\n',
        'game/car/Car.h': '#include "game/base/Clock.h"\n\nstruct Car : Clock\n{\n    void drive();\n};\n',
        'game/car/Car.cpp': '#include "game/car/Car.h"\n#include "game/track/Lane.h"\n\nvoid Car::drive() {}\n',
        'game/track/Lane.h': 'class Lane;\n',
        'game/app/Root.cpp': '#include "game/car/Car.h"\n\nvoid start()\n{\n    Car::drive();\n}\n',
    }

    def test_two_folders_including_each_other_fail_even_when_their_rows_allow_it(self):
        files = dict(self.FILES)
        files['game/track/Lane.cpp'] = '#include "game/car/Car.h"\n'
        code, out = run_check(files, GAME_TABLE)
        self.assertEqual(code, 1, out)
        self.assertIn('modules game/car/ and game/track/ include each other', out)
        # Tests may reach across: only production code counts.
        files.pop('game/track/Lane.cpp')
        files['game/track/tests/test_lane.cpp'] = '#include "game/car/Car.h"\n'
        code, out = run_check(files, GAME_TABLE)
        self.assertEqual(code, 0, out)

    def test_a_named_pair_passes_while_it_holds_and_fails_once_it_is_cut(self):
        files = dict(self.FILES)
        files['game/track/Lane.cpp'] = '#include "game/car/Car.h"\n'
        table = GAME_TABLE + '~ game/car/ game/track/\n'
        code, out = run_check(files, table)
        self.assertEqual(code, 0, out)
        files.pop('game/track/Lane.cpp')
        code, out = run_check(files, table)
        self.assertEqual(code, 1, out)
        self.assertIn('modules game/car/ and game/track/ no longer include each other', out)

    def test_a_member_defined_in_another_folder_than_its_class_fails(self):
        cases = [
            ('plain member', 'void Car::drive() {}\n', 'Car::drive'),
            ('return type and const', 'int Clock::now() const\n{\n    return 1;\n}\n', 'Clock::now'),
            ('pointer return, split line', 'Car* Car::make(int a,\n               int b)\n{\n    return 0;\n}\n',
             'Car::make'),
            ('destructor', 'Car::~Car() = default;\n', 'Car::~Car'),
        ]
        for what, definition, name in cases:
            with self.subTest(what):
                files = dict(self.FILES)
                files['game/track/Lane.cpp'] = '#include "game/base/Clock.h"\n\n' + definition
                table = GAME_TABLE.replace('game/track/         engine/ game/base/ game/car/',
                                           'game/track/         engine/ game/base/')
                code, out = run_check(files, table)
                self.assertEqual(code, 1, out)
                self.assertIn(f'game/track/Lane.cpp:3: defines {name} outside the module of its class', out)

    def test_a_named_class_and_folder_pass_while_they_hold_and_fail_once_moved(self):
        files = dict(self.FILES)
        files['game/track/Lane.cpp'] = '#include "game/base/Clock.h"\n\nint Clock::later() const\n{\n    return 1;\n}\n'
        table = GAME_TABLE.replace('game/track/         engine/ game/base/ game/car/',
                                   'game/track/         engine/ game/base/') + '+ Clock game/track/\n'
        code, out = run_check(files, table)
        self.assertEqual(code, 0, out)
        files['game/track/Lane.cpp'] = '#include "game/base/Clock.h"\n'
        code, out = run_check(files, table)
        self.assertEqual(code, 1, out)
        self.assertIn('game/track/ no longer defines members of Clock', out)

    def test_calls_namespaces_and_definitions_beside_the_class_pass(self):
        files = dict(self.FILES)
        files['game/track/Lane.cpp'] = ('namespace Lanes\n{\nint count() { return 0; }\n}\n'
                                        'int Lanes::width(int lane)\n{\n    return Lanes::count() + lane;\n}\n')
        code, out = run_check(files, GAME_TABLE.replace('game/track/         engine/ game/base/ game/car/',
                                                       'game/track/         engine/ game/base/'))
        self.assertEqual(code, 0, out)


if __name__ == '__main__':
    unittest.main()
