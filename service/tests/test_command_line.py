"""What a person starting the service with tools/serve.sh reads when it
cannot start: a port already taken (by another run of the service or any
program) and a --game-server address in the wrong form each give one line
that says what is wrong and what to give instead, and a non-zero exit; no
traceback."""

import os
import shutil
import socket
import subprocess
import tempfile
import unittest

import wire

SERVE = os.path.join(os.path.dirname(os.path.dirname(wire.HERE)), "tools", "serve.sh")


def taken_port():
    """A loopback port held by a listening socket of this test."""
    held = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    held.bind(("127.0.0.1", 0))
    held.listen(1)
    return held, held.getsockname()[1]


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="service_command_line_")
        self.data = os.path.join(self.home, "service")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def serve(self, *args, folder=True):
        """tools/serve.sh run as a person runs it (its own data folder in a
        home of the test's, or without one the folder it picks there); the
        exit status and what it wrote to stderr, without serve.sh's own note
        that no game server is built. What it printed is kept in
        self.printed."""
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "xdg"))
        done = subprocess.run(["bash", SERVE, *([self.data] if folder else []), *args], env=env,
                              capture_output=True, text=True, timeout=60)
        self.printed = done.stdout
        said = [line for line in done.stderr.splitlines() if "no game server is built" not in line]
        return done.returncode, said

    def test_a_taken_port_is_named_in_one_line(self):
        other = wire.Service(tempfile.mkdtemp(dir=self.home), stderr=subprocess.DEVNULL)
        try:
            # (which port is taken, by what, the options given, the option
            # the line must name)
            for what, holder in (("http", "program"), ("lobby", "program"), ("lobby", "service"),
                                 ("http", "service")):
                with self.subTest(port=what, held_by=holder):
                    held = None
                    if holder == "program":
                        held, port = taken_port()
                    else:
                        port = other.lobby if what == "lobby" else other.http
                    free = "--lobby-port" if what == "http" else "--http-port"
                    try:
                        code, said = self.serve("--%s-port" % what, str(port), free, "0")
                    finally:
                        if held:
                            held.close()
                    self.assertEqual(code, 1, said)
                    self.assertEqual(len(said), 1, said)
                    self.assertIn("port %d" % port, said[0])
                    self.assertIn("already in use", said[0])
                    self.assertIn("--%s-port PORT" % what, said[0])
            # The running service was left alone.
            self.assertTrue(other.alive())
            wire.register(other.http, "anna")
        finally:
            other.stop()

    def test_a_port_out_of_range_is_named_in_one_line(self):
        # (the options given, the option the line must name, what it must
        # say of the range)
        cases = [
            (("--http-port", "70000"), "--http-port 70000", "from 0 to 65535"),
            (("--http-port", "-5"), "--http-port -5", "from 0 to 65535"),
            (("--http-port", "0", "--lobby-port", "99999"), "--lobby-port 99999", "from 0 to 65535"),
            (("--lobby-port", "65536", "--http-port", "0"), "--lobby-port 65536", "from 0 to 65535"),
            (("--https", "--http-port", "0", "--https-port", "-1"), "--https-port -1", "from 0 to 65535"),
            (("--http-port", "0", "--lobby", "127.0.0.1:70000"), "--lobby '127.0.0.1:70000'", "from 1 to 65535"),
            (("--http-port", "0", "--lobby", "127.0.0.1:0"), "--lobby '127.0.0.1:0'", "from 1 to 65535"),
        ]
        for options, named, allowed in cases:
            with self.subTest(options=options):
                code, said = self.serve(*options)
                self.assertEqual(code, 2, said)
                self.assertEqual(len(said), 1, said)
                self.assertIn(named, said[0])
                self.assertIn(allowed, said[0])

    def test_a_refused_option_or_the_help_makes_no_data_folder(self):
        # (the options, the exit status), with the folder given and without
        for options, status in ((("--http-port", "70000"), 2), (("--no-such-option",), 2),
                                (("--https", "--http-port", "70000"), 2), (("--help",), 0)):
            for folder in (True, False):
                with self.subTest(options=options, folder_given=folder):
                    code, said = self.serve(*options, folder=folder)
                    self.assertEqual(code, status, said)
                    if status:
                        self.assertTrue(said and said[-1].startswith(("Nitrolane service: --http-port 70000",
                                                                      "nitrolane_service.py: error:")), said)
                    else:
                        self.assertTrue(self.printed.startswith("usage:"), self.printed)
                        self.assertIn("--add-account NAME PASSWORD", self.printed)
                    self.assertEqual(os.listdir(self.home), [])

    def test_a_game_server_address_in_another_form_names_the_form(self):
        for value in ("127.0.0.1:7000", "127.0.0.1", "host:tcp:udp", "127.0.0.1:0:7001", ":7000:7001",
                      "127.0.0.1:7000:70000", "host:1:2:3", "127.0.0.1:80:7000:7001", "[::1:7000:7001"):
            with self.subTest(value=value):
                code, said = self.serve("--http-port", "0", "--lobby-port", "0", "--game-server", value)
                self.assertEqual(code, 2, said)
                self.assertIn("--game-server", said[-1])
                self.assertIn("HOST:TCP:UDP", said[-1])
                self.assertIn("127.0.0.1:7000:7001", said[-1])
                self.assertNotIn("Traceback", "\n".join(said))
        # The forms it takes, an IPv6 host's too: the address passes, and the
        # port given with it (out of range, so that nothing starts) is the
        # one thing refused.
        for value in ("127.0.0.1:7000:7001", "gs.example.org:7000:7001", "::1:7000:7001", "[::1]:7000:7001"):
            with self.subTest(value=value):
                code, said = self.serve("--http-port", "70000", "--game-server", value)
                self.assertEqual(code, 2, said)
                self.assertEqual(len(said), 1, said)
                self.assertIn("--http-port 70000", said[0])


if __name__ == "__main__":
    unittest.main()
