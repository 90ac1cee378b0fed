#!/usr/bin/env python3
"""What tools/serve.sh hands the online service and says as it starts: the
game server it found built (build/release before build/test), and the
notice that no online race can start only when no game server is built nor
given (--game-server-program, in either of its spellings, or
--game-server); adding an account says nothing of game servers.

The real script runs in a copy of the checkout's layout whose service is a
stand-in that prints the options it was given.
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from test_play_start import SOURCE, write

# The stand-in takes every option: the check serve.sh asks of the service
# before it starts it (parsed) passes them all.
SERVICE = """import json, sys
def parsed(argv):
    return None
if __name__ == "__main__":
    print(json.dumps(sys.argv[1:]))
"""

NOTICE = "no game server is built"


class ServeStart(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        self.checkout = os.path.join(self.work, "checkout")
        write(os.path.join(self.checkout, "tools", "serve.sh"),
              open(os.path.join(SOURCE, "tools", "serve.sh")).read())
        write(os.path.join(self.checkout, "service", "nitrolane_service.py"), SERVICE)

    def build(self, preset):
        """A built game server in the preset's build folder; its path."""
        path = os.path.join(self.checkout, "build", preset, "service", "gameserver", "nitrolane_gameserver")
        write(path, "#!/bin/sh\n", executable=True)
        return path

    def serve(self, *options):
        """The service's options and what the script said on stderr."""
        env = {"PATH": "/usr/bin:/bin", "HOME": self.work}
        result = subprocess.run(["/bin/bash", os.path.join(self.checkout, "tools", "serve.sh"),
                                 os.path.join(self.work, "data")] + list(options),
                                env=env, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout.splitlines()[-1]), result.stderr

    def test_the_notice_shows_only_without_a_game_server_built_or_given(self):
        cases = [
            ([], True),
            (["--game-server-program", "/opt/gs/nitrolane_gameserver"], False),
            (["--game-server-program=/opt/gs/nitrolane_gameserver"], False),
            (["--game-server", "198.51.100.7:7700:7701"], False),
            (["--game-server=198.51.100.7:7700:7701"], False),
            (["--lobby", "example.org:8650"], True),
        ]
        for options, notice in cases:
            with self.subTest(options=options):
                args, said = self.serve(*options)
                self.assertEqual(NOTICE in said, notice, said)
                self.assertEqual(args[-len(options):] if options else [], options)

    def test_a_built_game_server_is_handed_on_release_before_test(self):
        tested = self.build("test")
        args, said = self.serve()
        self.assertNotIn(NOTICE, said)
        self.assertEqual(args[args.index("--game-server-program") + 1], tested)
        released = self.build("release")
        args, said = self.serve()
        self.assertNotIn(NOTICE, said)
        self.assertEqual(args[args.index("--game-server-program") + 1], released)

    def test_adding_an_account_says_nothing_of_game_servers(self):
        args, said = self.serve("--add-account", "dana", "secret")
        self.assertNotIn(NOTICE, said)
        self.assertEqual(args[-3:], ["--add-account", "dana", "secret"])


if __name__ == "__main__":
    unittest.main()
