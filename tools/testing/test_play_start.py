#!/usr/bin/env python3
"""What tools/play.sh does before it starts the game: the first start sets up,
configures and builds; a later one only asks the build tool (which does
nothing when no source changed); a changed package list sets up again, a
removed build folder configures again, and a set-up that failed is tried
again at the next start. Relative paths (the root, a frame shot's file) are
taken from the folder the command ran in, not the checkout.

The real script runs in a copy of the checkout's layout whose set-up step,
CMake and game are stand-ins that write each call to a log.
"""
import os
import shutil
import stat
import subprocess
import tempfile
import unittest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

SETUP = """#!/usr/bin/env bash
# packages=(cmake ninja-build)
echo setup >> "$PLAY_LOG"
[[ ! -f "$PLAY_FAIL_SETUP" ]]
"""

# CMake's stand-in: configuring writes the build folder's build.ninja, as the
# real one does; building writes the game (and prints what ninja prints: the
# steps it ran, or, with the game built already, its look at the source
# folders and "no work to do"; PLAY_FAIL_BUILD makes it fail as a compile
# error does).
CMAKE = """#!/bin/sh
echo "cmake $*" >> "$PLAY_LOG"
if [ "$1" = --preset ]; then
    mkdir -p build/release/sample_data build/release/app
    : > build/release/build.ninja
fi
if [ "$1" = --build ]; then
    echo "[0/2] Re-checking globbed directories..."
    if [ -f "$PLAY_FAIL_BUILD" ]; then
        echo "[1/2] Building CXX object game/Broken.cpp.o"
        echo "game/Broken.cpp:1:1: error: expected unqualified-id" >&2
        echo "ninja: build stopped: subcommand failed."
        exit 1
    fi
    if [ -f build/release/app/nitrolane ]; then
        echo "ninja: no work to do."
        exit 0
    fi
    echo "[1/2] Building CXX object app/main.cpp.o"
    echo "[2/2] Linking CXX executable app/nitrolane"
    printf '#!/bin/sh\\necho "the game starts"\\necho game >> "$PLAY_LOG"\\n{ pwd; printf "%%s\\\\n" "$@"; } > "$PLAY_GAME"\\n' > build/release/app/nitrolane
    chmod +x build/release/app/nitrolane
fi
"""


def write(path, text, executable=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    if executable:
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


class PlayStart(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        self.checkout = os.path.join(self.work, "checkout")
        self.log = os.path.join(self.work, "log.txt")
        self.fail_flag = os.path.join(self.work, "fail-setup")
        self.fail_build = os.path.join(self.work, "fail-build")
        write(os.path.join(self.checkout, "tools", "play.sh"),
              open(os.path.join(SOURCE, "tools", "play.sh")).read())
        write(os.path.join(self.checkout, "tools", "setup.sh"), SETUP)
        write(os.path.join(self.work, "bin", "cmake"), CMAKE, executable=True)

    def start(self, args=("--headless",), script=None, cwd=None, env=None):
        """The steps one start took, in order (the game's start last); the
        game's working folder and arguments in self.game."""
        if os.path.exists(self.log):
            os.remove(self.log)
        self.game_log = os.path.join(self.work, "game.txt")
        env = dict(env or {}, PATH=os.path.join(self.work, "bin") + ":/usr/bin:/bin", HOME=self.work,
                   PLAY_LOG=self.log, PLAY_FAIL_SETUP=self.fail_flag, PLAY_FAIL_BUILD=self.fail_build,
                   PLAY_GAME=self.game_log)
        script = script or os.path.join(self.checkout, "tools", "play.sh")
        result = subprocess.run(["/bin/bash", script, *args], env=env, capture_output=True, text=True, cwd=cwd)
        self.game = None
        if os.path.exists(self.game_log):
            with open(self.game_log) as game:
                self.game = game.read().splitlines()
        self.output = result.stdout + result.stderr
        steps = []
        for line in open(self.log).read().splitlines():
            if line == "cmake --preset release":
                steps.append("configure")
            elif line.startswith("cmake --build --preset release"):
                # The game, its data and the game server the online
                # service starts for each race.
                self.assertEqual(line.split("--target ")[1].split(), ["nitrolane", "nitrolane_gameserver",
                                                                      "sample_data"])
                steps.append("build")
            else:
                steps.append(line)
        return result.returncode, steps

    def test_first_start_sets_up_and_builds_later_ones_only_ask_the_build_tool(self):
        self.assertEqual(self.start(), (0, ["setup", "configure", "build", "game"]))
        self.assertEqual(self.start(), (0, ["build", "game"]))
        self.assertEqual(self.start(), (0, ["build", "game"]))

    def test_a_later_start_with_nothing_to_build_shows_the_games_lines_only(self):
        self.start()
        self.assertIn("Linking CXX executable app/nitrolane", self.output)
        self.assertEqual(self.start(), (0, ["build", "game"]))
        self.assertEqual(self.output, "the game starts\n")

    def test_a_failed_build_shows_why_and_does_not_start_the_game(self):
        write(self.fail_build, "")
        code, steps = self.start()
        self.assertNotEqual(code, 0)
        self.assertEqual(steps, ["setup", "configure", "build"])
        self.assertIn("error: expected unqualified-id", self.output)
        self.assertIn("build stopped", self.output)

    def test_a_changed_package_list_sets_up_again(self):
        self.start()
        setup = os.path.join(self.checkout, "tools", "setup.sh")
        write(setup, SETUP.replace("ninja-build", "ninja-build sox"))
        self.assertEqual(self.start(), (0, ["setup", "build", "game"]))
        self.assertEqual(self.start(), (0, ["build", "game"]))

    def test_a_removed_build_folder_sets_up_and_configures_again(self):
        self.start()
        shutil.rmtree(os.path.join(self.checkout, "build"))
        self.assertEqual(self.start(), (0, ["setup", "configure", "build", "game"]))

    def test_a_failed_set_up_stops_the_start_and_runs_again_next_time(self):
        write(self.fail_flag, "")
        code, steps = self.start()
        self.assertNotEqual(code, 0)
        self.assertEqual(steps, ["setup"])
        os.remove(self.fail_flag)
        self.assertEqual(self.start(), (0, ["setup", "configure", "build", "game"]))

    def test_relative_paths_are_taken_from_the_folder_the_command_ran_in(self):
        # The script called by a relative path from a folder beside the
        # checkout, as "bash ../clone/tools/play.sh" is.
        user = os.path.join(self.work, "elsewhere")
        os.makedirs(user)
        script = os.path.join("..", "checkout", "tools", "play.sh")
        # (how the root is given, the root folder expected)
        for given, env, root in ((["--root", "relroot"], {}, "relroot"),
                                 (["--root", "sub/../other"], {}, "other"),
                                 ([], {"NITROLANE_ROOT": "envroot"}, "envroot"),
                                 (["--root", os.path.join(self.work, "absolute")], {},
                                  os.path.join(self.work, "absolute"))):
            with self.subTest(given=given, env=env):
                os.makedirs(os.path.join(user, "sub"), exist_ok=True)
                code, steps = self.start([*given, "--shot", "70", "menu.png"], script=script, cwd=user, env=env)
                self.assertEqual(code, 0, self.output)
                self.assertEqual(steps[-1], "game")
                expected = os.path.join(user, root)
                self.assertTrue(os.path.isdir(os.path.join(expected, "app", "native", "data")))
                self.assertTrue(os.path.isdir(os.path.join(expected, "data")))
                # The game starts in the user's folder (where its --shot
                # FILE.png is written) with the root as a whole path.
                self.assertEqual(self.game[0], user)
                self.assertEqual(self.game[1:], ["--headless", "--root", expected, "--shot", "70", "menu.png"])
        # Nothing was made in the checkout but its build folder.
        self.assertEqual(sorted(os.listdir(self.checkout)), ["build", "tools"])


if __name__ == "__main__":
    unittest.main()
