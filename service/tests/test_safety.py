"""The reference service's safety rules, through its public ports: what it
refuses (names, message titles, scores and race times the games would read
as other values, room names), the weekly challenge's tracks and cars (only
the players' own), what it keeps on disk and how (file modes, session
tokens), where plain http listens and what it refuses over it from another
machine, its time-outs and connection caps, the back-off of guessed
sign-ins (over minutes: its answers in this process on a stepped clock),
its log, and a logout that ends the lobby connections."""

import ctypes
import http.client
import itertools
import os
import shutil
import socket
import sqlite3
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import tracemalloc
import unittest
import urllib.parse

import wire

sys.path.insert(0, os.path.dirname(wire.SERVICE))
import nitrolane_service as service  # noqa: E402


def form(text):
    return "b=" + urllib.parse.quote(wire.pack(text.encode()))


def other_local_address():
    """An IPv4 address of this machine that is not a loopback one (a
    route's source: no datagram is sent), or None."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("192.0.2.1", 9))
            address = s.getsockname()[0]
    except OSError:
        return None
    return None if address.startswith("127.") else address


def threads_of(process):
    with open("/proc/%d/status" % process.pid) as status:
        return next(int(line.split()[1]) for line in status if line.startswith("Threads:"))


class Case(unittest.TestCase):
    extra = ()

    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="service_safety_")
        self.folder = os.path.join(self.data, "store")
        self.service = wire.Service(self.folder, list(self.extra))

    def tearDown(self):
        self.service.stop()
        shutil.rmtree(self.data, ignore_errors=True)

    def signed_in(self, name):
        wire.register(self.service.http, name)
        return wire.login(self.service.http, name)

    def call(self, text):
        return self.service.call(text)


class Refused(Case):
    def test_names_unique_in_any_case_and_only_what_a_game_server_carries(self):
        self.assertEqual(wire.register(self.service.http, "dana")[3], "s")
        cases = [
            ("DANA", "48"), ("Dana", "48"), ("dAnA", "48"),
            ("a b", "6"), ("sixteen_letters", "s"), ("sixteen_letters1", "6"),
            ("nul\x00name", "6"), ("tab\tname", "6"), ("new\nline", "6"), ("bell\x07", "6"),
            ("d\u0430na", "6"),  # a Cyrillic letter that looks like a Latin one
            ("x^y", "6"), ("rex.o@-_9", "s"),
            # A look-alike of dana ending in a line feed (or a line end).
            ("dana\n", "6"), ("dana\r\n", "6"), ("\ndana", "6"),
        ]
        for name, outcome in cases:
            # A clean e-mail address: the name alone decides.
            answer = wire.call(self.service.http, wire.request_text("f", 11, "u", name, "p", "secret-pass",
                                                                    "e", "player@example.org", "c", "GB"))
            self.assertEqual(answer[3] if outcome == "s" else answer[4], outcome, repr(name))
            if outcome == "6":
                self.assertEqual(answer[5:7], ["m", "names are 1 to 15 letters, digits or . _ - @"])
        # Nor may the e-mail address or the country hold a control character.
        for email, country in (("a\n@x", "GB"), ("a@x", "G\x00B")):
            answer = wire.call(self.service.http, wire.request_text("f", 11, "u", "eve", "p", "pw", "e", email,
                                                                    "c", country))
            self.assertEqual(answer[3:5], ["e", "2"])
        # The names that differ only by case made no account.
        db = sqlite3.connect(os.path.join(self.folder, "service.sqlite3"))
        try:
            names = sorted(r[0] for r in db.execute("SELECT name FROM accounts"))
        finally:
            db.close()
        self.assertEqual(names, ["dana", "rex.o@-_9", "sixteen_letters"])

    def test_titles_race_times_and_room_names(self):
        uid, token = self.signed_in("anna")
        self.signed_in("bob")
        head = "f|%%d|u|%s|sk|%s|" % (uid, token)
        for title, outcome in (("Hello", "s"), ("Forged\r\nTitle", "e"), ("nul\x00", "e"), ("del\x7f", "e")):
            answer = self.call(head % 77 + "n|bob|t|1|l|%s|o|body|" % title)
            self.assertEqual(answer[3], outcome, repr(title))
        # A race time (type 2) under one lap's floor (10 s, the games'
        # fastest lap) is refused and not ranked, on a track's board and in
        # the weekly challenge; a real one is kept.
        for score, outcome in (("0", "e"), ("-5", "e"), ("1", "e"), ("9999", "e"), ("61234", "s")):
            answer = self.call(head % 110 + "l|3|t|2|s|%s|" % score)
            self.assertEqual(answer[3], outcome, score)
            answer = self.call("g|101|i|7|u|%s|sk|%s|t|2|l|30|s|%s|rl|5|" % (uid, token, score))
            self.assertEqual(answer[3], outcome, score)
        page = self.call(head % 111 + "l|3|t|2|p|10|x|0|")
        self.assertEqual(page[4:8], ["y", "1", "x", "61234"])
        self.assertEqual(page[8:11], ["1", "anna", "61234"])
        top = self.call("g|112|i|7|u|%s|sk|%s|p|10|t|2|l|30|x|0|" % (uid, token))
        self.assertEqual(top[6:11], ["y", "1", "x", "61234", "0"])

        lobby = wire.Lobby(self.service.lobby)
        try:
            self.assertEqual(lobby.handshake_and_login(uid, token), 0)
            for name, code in ((b"a|b", 12), (b"two\nlines", 12), (b"nul\x00", 12), (b"esc\x1b[2J", 12),
                               (b"Fine room", 0)):
                self.assertEqual(lobby.create(name)[0], code, name)
            # An auto-match's key names the room it makes.
            auto = lobby.ask(56, wire.text(b"race|1"), struct.pack(">hh", 0, 0), wire.text(b""),
                             struct.pack(">ii", 2, 0), struct.pack(">h", 0))
            self.assertEqual(auto.int(), 12)
            self.assertEqual(len(lobby.rooms()), 1)
        finally:
            lobby.close()

    def rooms_named(self, lobby, name):
        """[(name, master)] of the rooms of that name, closed ones too."""
        r = lobby.ask(52, struct.pack(">i", 0), b"\x00", struct.pack(">i", 0), wire.text(name))
        self.assertEqual(r.int(), 0)
        found = []
        for _ in range(r.int()):
            r.int()
            found.append((r.text(), r.text()))
            r.take(4), r.int(), r.int(), r.text()
        return found

    def named_rooms_refused(self, port, accounts):
        """On the lobby at the port: bob's room "bob" stays the only room of
        its name whatever anna makes; a room of hers named after bob or
        carol (who never came to the lobby), in any letter case and by any
        request that makes a room, is refused with the code the games tell
        as a room they could not join; her own name in any case, and any
        other name, make rooms."""
        (anna_uid, anna_token), (bob_uid, bob_token) = accounts
        anna, bob = wire.Lobby(port), wire.Lobby(port)
        try:
            self.assertEqual(anna.handshake_and_login(anna_uid, anna_token), 0)
            self.assertEqual(bob.handshake_and_login(bob_uid, bob_token), 0)
            self.assertEqual(bob.create(b"bob")[0], 0)
            code, own = anna.create(b"anna")
            self.assertEqual(code, 0)
            for name in (b"bob", b"BOB", b"Bob", b"carol", b"CaRoL"):
                self.assertEqual(anna.create(name)[0], 16399, name)
                auto = anna.ask(56, wire.text(name), struct.pack(">hh", 0, 0), wire.text(b""),
                                struct.pack(">ii", 2, 0), struct.pack(">h", 0))
                self.assertEqual(auto.int(), 16399, name)
                # A predefined room whose conditions no room meets: it
                # would be made under the name.
                predefined = anna.ask(103, wire.text(name), wire.text(b""), struct.pack(">h", 4),
                                      b"\x01\x00\x02" + wire.text(b"none such"), b"\x00")
                self.assertEqual(predefined.int(), 16399, name)
            # Refused, she is still in her own room: the list holds it and
            # bob's.
            self.assertEqual(sorted(room[0] for room in anna.rooms()), sorted([own, own - 1]))
            self.assertEqual(self.rooms_named(anna, b"bob"), [(b"bob", b"bob")])
            self.assertEqual(self.rooms_named(anna, b"carol"), [])
            # (Each room she makes takes her out of the one before.)
            for name in (b"ANNA", b"Anna", b"bobby", b"carol's room", b"Fine room"):
                self.assertEqual(anna.create(name)[0], 0, name)
                self.assertEqual(self.rooms_named(bob, name), [(name, b"anna")])
            # Bob's own name stays his to use.
            self.assertEqual(bob.create(b"BOB")[0], 0)
        finally:
            anna.close()
            bob.close()

    def test_a_room_named_after_another_account_is_refused(self):
        accounts = [self.signed_in("anna"), self.signed_in("bob")]
        wire.register(self.service.http, "carol")
        self.named_rooms_refused(self.service.lobby, accounts)
        # The lobby run alone on the same store refuses the same.
        alone = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(wire.SERVICE), "lobby.py"),
                                  "--data", self.folder, "--port", "0"], stdout=subprocess.PIPE, text=True)
        try:
            port = int(alone.stdout.readline().strip().split("=")[1])
            self.named_rooms_refused(port, [wire.login(self.service.http, name) for name in ("anna", "bob")])
        finally:
            alone.terminate()
            alone.wait(timeout=30)
            alone.stdout.close()

    def test_a_room_its_creator_left_goes_by_its_new_masters_name(self):
        """anna's room "anna" with bob in it: when she leaves, bob is its
        master and it goes by his name, so her next room "anna" stands
        beside it on the lists rather than in its place; a room named
        otherwise keeps its name."""
        anna, bob = wire.Lobby(self.service.lobby), wire.Lobby(self.service.lobby)
        try:
            self.assertEqual(anna.handshake_and_login(*self.signed_in("anna")), 0)
            self.assertEqual(bob.handshake_and_login(*self.signed_in("bob")), 0)
            code, first = anna.create(b"anna")
            self.assertEqual(code, 0)
            self.assertEqual(bob.join(first)[0], 0)
            self.assertEqual(anna.leave(), 0)
            self.assertEqual(self.rooms_named(anna, b"bob"), [(b"bob", b"bob")])
            self.assertEqual(self.rooms_named(anna, b"anna"), [])
            code, second = anna.create(b"anna")
            self.assertEqual(code, 0)
            self.assertEqual(self.rooms_named(bob, b"anna"), [(b"anna", b"anna")])
            self.assertEqual(self.rooms_named(bob, b"bob"), [(b"bob", b"bob")])
            self.assertEqual(sorted(room[0] for room in bob.rooms()), [first, second])
            code, third = anna.create(b"Fine room")
            self.assertEqual(code, 0)
            self.assertEqual(bob.join(third)[0], 0)
            self.assertEqual(anna.leave(), 0)
            self.assertEqual(self.rooms_named(anna, b"Fine room"), [(b"Fine room", b"bob")])
        finally:
            anna.close()
            bob.close()

    def test_extra_values_only_in_the_slots_a_game_posts(self):
        uid, token = self.signed_in("anna")
        head = "f|110|u|%s|sk|%s|" % (uid, token)
        # The experience the race-end screen posts: a score and two extra
        # values on board 0, type 1.
        self.assertEqual(self.call(head + "l|0|t|1|sl|0|s|500|l|0|t|1|sl|1|s|3|l|0|t|1|sl|2|s|4|")[3], "s")
        # A slot past those, or any extra value on a race time, would add a
        # column to every page of the board: refused, nothing kept.
        for group in ("l|0|t|1|sl|3|s|9|", "l|0|t|1|sl|3000000|s|9|", "l|0|t|1|sl|9223372036854775807|s|9|",
                      "l|0|t|1|sl|-1|s|9|", "l|4|t|2|sl|1|s|61234|"):
            self.assertEqual(self.call(head + group)[3:5], ["e", "2"], group)
        # A store written before slots were bounded lists no more columns.
        with sqlite3.connect(os.path.join(self.folder, "service.sqlite3")) as db:
            db.execute("INSERT INTO scores VALUES (?, 0, 1, 3000000, 7, 0)", (int(uid),))
        page = self.call("f|111|u|%s|sk|%s|l|0|t|1|p|10|x|0|" % (uid, token))
        self.assertEqual(page[4:], ["y", "1", "x", "500", "3", "4", "1", "anna", "500", "3", "4", ""])
        around = self.call("f|112|u|%s|sk|%s|l|0|t|1|p|5|" % (uid, token))
        self.assertEqual(around[4:], ["1", "anna", "500", "3", "4", ""])
        # A track's board has no extra column.
        self.assertEqual(self.call(head + "l|4|t|2|sl|0|s|61234|")[3], "s")
        self.assertEqual(self.call("f|112|u|%s|sk|%s|l|4|t|2|p|5|" % (uid, token))[4:], ["1", "anna", "61234", ""])

    def test_scores_extra_values_and_times_only_as_the_games_read_them(self):
        uid, token = self.signed_in("anna")
        post = "f|110|u|%s|sk|%s|" % (uid, token)
        # The games read every value of a page with the C library's atoi
        # into a signed 32-bit number; a race time is a lap's 10 s to the
        # 99:59.999 the race's timers show.
        atoi = ctypes.CDLL(None).atoi
        groups = {
            "score": "l|%d|t|1|sl|0|s|%s|",
            "extra": "l|%d|t|1|sl|0|s|500|l|%%d|t|1|sl|1|s|%s|",
            "time": "l|%d|t|2|sl|0|s|%s|",
        }
        cases = [
            ("score", "0", True), ("score", "2147483647", True), ("score", "-2147483648", True),
            ("score", "2147483648", False), ("score", "4294967296", False), ("score", "-2147483649", False),
            ("score", "18446744073709551616", False), ("score", "9" * 5000, False), ("score", "", False),
            ("score", "1_000", False), ("score", "+5", False), ("score", " 5", False), ("score", "5x", False),
            ("score", "\u0665", False), ("score", "--5", False),
            ("extra", "2147483647", True), ("extra", "-1", True), ("extra", "4294967296", False),
            ("extra", "-4294967296", False),
            ("time", "10000", True), ("time", "5999999", True), ("time", "9999", False),
            ("time", "6000000", False), ("time", "4294967296", False), ("time", "2147483647", False),
            ("time", "-10000", False),
        ]
        for board, (kind, value, kept) in enumerate(cases, 10):
            group = groups[kind] % (board, value)
            if kind == "extra":
                group = group % board
            self.assertEqual(self.call(post + group)[3], "s" if kept else "e", (kind, value))
            # A refused request keeps nothing, its other values neither; a
            # kept value reads back as itself.
            page = self.call("f|112|u|%s|sk|%s|l|%d|t|%d|p|5|" % (uid, token, board, 2 if kind == "time" else 1))
            if not kept:
                self.assertEqual(page[4:], [""], (kind, value))
                continue
            shown = page[6] if kind != "extra" else page[7]
            self.assertEqual(shown, value)
            self.assertEqual(atoi(shown.encode()), int(value))
        # The weekly challenge's times alike.
        upload = "g|101|i|7|u|%s|sk|%s|t|2|l|30|s|%%s|rl|5|" % (uid, token)
        for value, kept in (("5999999", True), ("6000000", False), ("4294967296", False), ("10000", True),
                            ("1e5", False), ("", False)):
            self.assertEqual(self.call(upload % value)[3], "s" if kept else "e", value)
        self.assertEqual(self.call("g|112|i|7|u|%s|sk|%s|p|10|t|2|l|30|x|0|" % (uid, token))[8:11],
                         ["x", "10000", "0"])
        # A value an older version kept that the games cannot read is gone
        # at the next start: the player's real best takes its place.
        with sqlite3.connect(os.path.join(self.folder, "service.sqlite3")) as db:
            db.execute("UPDATE scores SET score = 4294967296 WHERE board = 10")
            db.execute("UPDATE challenge_times SET time = -4294967296")
        db.close()
        self.service.stop()
        self.service = wire.Service(self.folder)
        uid, token = wire.login(self.service.http, "anna")
        self.assertEqual(self.call("f|112|u|%s|sk|%s|l|10|t|1|p|5|" % (uid, token))[4:], [""])
        self.assertEqual(self.call("f|110|u|%s|sk|%s|l|10|t|1|sl|0|s|7|" % (uid, token))[3], "s")
        self.assertEqual(self.call("f|112|u|%s|sk|%s|l|10|t|1|p|5|" % (uid, token))[4:], ["1", "anna", "7", ""])
        self.assertEqual(self.call("g|112|i|7|u|%s|sk|%s|p|10|t|2|l|30|x|0|" % (uid, token))[6:], ["n", ""])

    def test_message_body_and_password_retrieval_answers(self):
        uid, token = self.signed_in("anna")
        bob_uid, bob_token = self.signed_in("bob")
        self.assertEqual(self.call("f|77|u|%s|sk|%s|n|bob|t|1|l|Hi|o|See you at eight|" % (uid, token))[3], "s")
        headers = self.call("f|75|u|%s|sk|%s|" % (bob_uid, bob_token))
        message = headers[7].split("^")[0]
        # The client takes the whole rest of the answer for the body.
        for fn, who, tok in ((76, bob_uid, bob_token), (93, uid, token)):
            status, answer = wire.post(self.service.http, form("f|%d|u|%s|sk|%s|m|%s|" % (fn, who, tok, message)))
            self.assertEqual(answer, "f|%d|r|s|See you at eight" % fn)
        # Password retrieval, asked before any sign-in.
        self.assertEqual(self.call("f|52|i|7|u|anna|"), ["f", "52", "r", "e", "9", "m", "not available on this service",
                                                         ""])


class Joins(Case):
    extra = ("--game-server", "127.0.0.1:9:9")

    def test_a_join_the_games_tell_is_answered_with_their_codes(self):
        """A join into a room that is gone, racing already or full is
        answered with the codes the games tell their player (16399 a room
        they could not join, 16398 a full room), not with codes they pass
        over in silence."""
        lobbies = []
        try:
            for name in ("anna", "bob", "carol"):
                lobbies.append(wire.Lobby(self.service.lobby))
                self.assertEqual(lobbies[-1].handshake_and_login(*self.signed_in(name)), 0)
            anna, bob, carol = lobbies
            code, gone = bob.create(b"bob")
            self.assertEqual(code, 0)
            self.assertEqual(bob.leave(), 0)  # the room goes with its last member
            code, racing = bob.create(b"bob")
            self.assertEqual(bob.ask(42).int(), 0)
            code, full = anna.create(b"anna", most=1)
            for room, code in ((gone, 16399), (racing, 16399), (full, 16398)):
                self.assertEqual(carol.join(room), (code, []), room)
            self.assertEqual(carol.keep_alive(), 0)
        finally:
            for lobby in lobbies:
                lobby.close()


class Stored(Case):
    def setUp(self):
        # A folder and a log left readable by an older run are closed up.
        self.data = tempfile.mkdtemp(prefix="service_safety_")
        self.folder = os.path.join(self.data, "store")
        os.mkdir(self.folder, 0o755)
        with open(os.path.join(self.folder, "service.log"), "w"):
            pass
        os.chmod(os.path.join(self.folder, "service.log"), 0o644)
        self.service = wire.Service(self.folder)

    def test_modes_and_no_live_secret_in_clear(self):
        wire.register(self.service.http, "anna")
        answer = self.call("f|15|u|anna|p|secret-pass|")
        fields = dict(zip(answer[4::2], answer[5::2]))
        token, remember = fields["sk"], fields["rk"]
        self.assertEqual(self.call("f|16|u|%s|sk|%s|" % (fields["u"], token))[3], "s")

        self.assertEqual(stat.S_IMODE(os.stat(self.folder).st_mode), 0o700)
        files = sorted(os.listdir(self.folder))
        self.assertEqual(files, ["service.log", "service.sqlite3", "service.sqlite3-shm", "service.sqlite3-wal"])
        for name in files:
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.folder, name)).st_mode), 0o600, name)
        # Neither the session token nor the remember key is on disk.
        for name in files:
            with open(os.path.join(self.folder, name), "rb") as f:
                content = f.read()
            for secret in (token, remember, "secret-pass"):
                self.assertNotIn(secret.encode(), content, name)


class Cert:
    """A self-signed certificate for this machine's loopback name."""

    def __init__(self, folder):
        self.cert, self.key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=localhost", "-keyout", self.key, "-out", self.cert], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def listens(address, port):
    """Whether something accepts connections at address:port. A connection
    asks what listens there; a bind would also fail on a port number that
    another test's connection from that address happens to hold."""
    try:
        with socket.create_connection((address, port), timeout=10):
            return True
    except OSError:
        return False


class PlainHttp(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="service_safety_")

    def tearDown(self):
        shutil.rmtree(self.data, ignore_errors=True)

    def test_with_https_plain_http_listens_on_loopback_only(self):
        cert = Cert(self.data)
        service = wire.Service(os.path.join(self.data, "store"),
                               ["--host", "0.0.0.0", "--https-port", "0", "--cert", cert.cert, "--key", cert.key])
        try:
            # Another loopback address stands for every other interface:
            # nothing answers there when http listens on 127.0.0.1 alone.
            self.assertFalse(listens("127.0.0.2", service.http))
            self.assertTrue(listens("127.0.0.2", service.https))
            self.assertEqual(wire.register(service.http, "anna")[3], "s")
        finally:
            service.stop()

    def test_secrets_over_plain_http_only_from_this_machine(self):
        address = other_local_address()
        if address is None:
            self.skipTest("no address but loopback ones")
        loopback = "127.0.0.1"
        service = wire.Service(os.path.join(self.data, "store"), ["--host", "0.0.0.0"])
        try:
            self.assertEqual(wire.register(service.http, "anna")[3], "s")
            uid, token = wire.login(service.http, "anna")

            def from_there(text):
                conn = http.client.HTTPConnection(loopback, service.http, timeout=30, source_address=(address, 0))
                try:
                    conn.request("POST", "/ope/service.php", body=form(text),
                                 headers={"Content-Type": "application/x-www-form-urlencoded"})
                    return conn.getresponse().read().decode()
                finally:
                    conn.close()

            for text in ("f|15|u|anna|p|secret-pass|", "f|11|u|bob|p|pw|e|b@x|c|GB|",
                         "f|16|u|%s|sk|%s|" % (uid, token)):
                answer = from_there(text)
                self.assertTrue(answer.startswith("f|%s|r|e|7|" % text.split("|")[1]), answer)
                self.assertNotIn("sk|", answer)
            # The configuration carries nothing secret.
            self.assertTrue(from_there("f|1|i|7|").startswith("f|1|r|s|"))
            # Nor does the lobby take a session token in clear from there.
            lobby = wire.Lobby(service.lobby)
            lobby.sock.close()
            lobby.sock = socket.create_connection((loopback, service.lobby), timeout=30, source_address=(address, 0))
            try:
                self.assertEqual(lobby.handshake_and_login(uid, token), 4)
            finally:
                lobby.close()
        finally:
            service.stop()


class Held(Case):
    extra = ("--read-timeout", "3", "--login-timeout", "3", "--max-per-address", "10")

    def test_silent_connections_end_and_cannot_pile_up(self):
        # 200 connections from one address (another loopback one): half of
        # them send half a web request, half open the lobby and say nothing.
        held = []
        try:
            for i in range(200):
                port = self.service.http if i % 2 else self.service.lobby
                s = socket.create_connection(("127.0.0.1", port), timeout=20, source_address=("127.0.0.2", 0))
                if i % 2:
                    s.sendall(b"POST /ope/service.php HTTP/1.1\r\nContent-Length: 400\r\n\r\nb=AB")
                held.append(s)
            # A player from elsewhere is served meanwhile, and once it is
            # (its connections were accepted after all of those) the
            # service holds a bounded number of threads.
            uid, token = self.signed_in("player")
            lobby = wire.Lobby(self.service.lobby)
            try:
                self.assertEqual(lobby.handshake_and_login(uid, token), 0)
                self.assertLess(threads_of(self.service.process), 40)
                self.assertEqual(lobby.create(b"room")[0], 0)
                # A logged-in line may stay quiet longer than the login time.
                self.assertEqual(self.call("f|16|u|%s|sk|%s|" % (uid, token))[3], "s")
                self.assertEqual(lobby.rooms()[0][1], 1)
            finally:
                lobby.close()
            # Every silent connection is ended by the service.
            for s in held:
                try:
                    while s.recv(4096):
                        pass
                except ConnectionResetError:
                    pass
        finally:
            for s in held:
                s.close()

    def test_web_connection_kept_for_the_next_request(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.service.http, timeout=30)
        try:
            for _ in range(3):
                conn.request("POST", "/ope/service.php", body=form("f|1|i|7|"))
                response = conn.getresponse()
                self.assertTrue(response.read().startswith(b"f|1|r|s|"))
                self.assertFalse(response.will_close)
            first = conn.sock.getsockname()
            conn.request("POST", "/ope/service.php", body=form("f|1|i|7|"))
            conn.getresponse().read()
            self.assertEqual(conn.sock.getsockname(), first)
        finally:
            conn.close()


def framed_length(head):
    """The body length a reader of the game's polled socket finds in an
    answer's header (the text before its blank line): the value after
    "\r\nContent-Length:" up to the next line end inside the header; -1
    (wait for the close) when the key stands on the header's last line."""
    at = head.find(b"\r\nContent-Length:")
    if at < 0:
        at = head.find(b"\r\nContent-length:")
    if at < 0:
        return 0
    start = at + len(b"\r\nContent-Length:")
    end = head.find(b"\r\n", start)
    return -1 if end < 0 else int(head[start:end])


class Framed(Case):
    def test_kept_answers_framed_for_the_games_reader(self):
        with socket.create_connection(("127.0.0.1", self.service.http), timeout=30) as s:
            for text in ("f|1|i|7|", "f|1|i|8|", "f|16|u|1|sk|none|"):
                body = form(text).encode()
                s.sendall(b"POST /ope/service.php HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n"
                          b"Content-Type: application/x-www-form-urlencoded\r\n\r\n%s" % (len(body), body))
                got = b""
                while b"\r\n\r\n" not in got:
                    got += s.recv(4096)
                head, _, rest = got.partition(b"\r\n\r\n")
                length = framed_length(head)
                self.assertGreater(length, 0, head)
                while len(rest) < length:
                    rest += s.recv(4096)
                # The answer is whole at that length, on a connection kept.
                self.assertEqual(len(rest), length)
                self.assertTrue(rest.startswith(b"f|%s|r|" % text.split("|")[1].encode()), rest)


class Guessing(Case):
    def sign_in(self, source, name, password="secret-pass"):
        """The login's answer fields, sent from a loopback address of its
        own (a machine of its own)."""
        web = wire.Web(self.service.http, source=source)
        try:
            return web.call(wire.request_text("f", 15, "u", name, "p", password))
        finally:
            web.close()

    def test_failed_sign_ins_from_one_machine_back_off(self):
        guesser, player, anna_away = "127.0.0.2", "127.0.0.3", "127.0.0.5"
        wire.register(self.service.http, "anna")
        wire.register(self.service.http, "bob")
        # Sixteen guesses at once from one machine at four names: the first
        # few are checked, the rest answered at once to wait (no password
        # hashed).
        answers = []
        names = ("anna", "bob", "carl", "dora")
        guesses = [threading.Thread(target=lambda i=i: answers.append(self.sign_in(guesser, names[i % 4],
                                                                                   "guess%d" % i)))
                   for i in range(16)]
        for thread in guesses:
            thread.start()
        for thread in guesses:
            thread.join(60)
        codes = sorted(answer[4] for answer in answers)
        self.assertEqual(len(codes), 16)
        self.assertLessEqual(codes.count("4"), 6, codes)
        self.assertEqual(codes.count("4") + codes.count("8"), 16, codes)
        waiting = next(answer for answer in answers if answer[4] == "8")
        self.assertEqual(waiting[5], "m")
        self.assertRegex(waiting[6], r"^too many failed sign-ins; try again in \d+ s$")
        # That machine waits, whatever it sends: the right password, or
        # another name.
        self.assertEqual(self.sign_in(guesser, "anna")[3:5], ["e", "8"])
        self.assertEqual(self.sign_in(guesser, "bob")[3:5], ["e", "8"])
        # Players elsewhere are served at once, those of the guessed names
        # too.
        self.assertEqual(self.sign_in(player, "bob")[3], "s")
        self.assertEqual(self.sign_in(anna_away, "anna")[3], "s")


class SteppedSignIns(unittest.TestCase):
    """Guessed sign-ins over minutes on a stepped clock: the service's own
    answers to logins, in this process, its password hashing made cheap."""

    STEP = 0.25

    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="service_guessing_")
        self.rounds, service.PBKDF2_ROUNDS = service.PBKDF2_ROUNDS, 1
        self.now = 1000.0
        self.log = open(os.devnull, "w")
        args = service.options().parse_args(["--data", self.data])
        self.umask = os.umask(0o077)  # what opening the store sets: put back after
        self.service = service.Service(args, service.open_store(self.data), self.log, clock=lambda: self.now)
        for name in ("anna", "bob"):
            self.answer("127.0.0.1", "f|11|u|%s|p|secret-pass|e|%s@example.org|c|GB|" % (name, name))
        self.checked = 0

    def tearDown(self):
        service.PBKDF2_ROUNDS = self.rounds
        os.umask(self.umask)
        self.service.store.db.close()
        self.log.close()
        shutil.rmtree(self.data, ignore_errors=True)

    def answer(self, address, text):
        return self.service.answer(text, True, False, address)[0].split("|")

    def sign_in(self, address, name, password="secret-pass"):
        """"s" (with the remember key), "4" (checked: wrong) or "8" (not
        checked: wait)."""
        answer = self.answer(address, "f|15|u|%s|p|%s|" % (name, password))
        if answer[3] == "s":
            return "s", answer[answer.index("rk") + 1]
        self.assertIn(answer[4], ("4", "8"))
        return answer[4], None

    def guess(self, seconds, guessers):
        """The clock stepped on by `seconds`; at each step every guesser
        (address, name) tries twice. Counts the guesses checked."""
        for _ in range(round(seconds / self.STEP)):
            self.now += self.STEP
            for address, name in guessers:
                for _ in range(2):
                    self.checked += self.sign_in(address, name, "guess")[0] == "4"

    def signs_in_soon(self, address, guessers, name="anna", secret="secret-pass", typos=0):
        """The player's sign-in, a try each second while the guessers go
        on, gets in within 3 s (its typos checked, not held); its remember
        key."""
        for _ in range(typos):
            self.assertEqual(self.sign_in(address, name, "typo")[0], "4")
        for _ in range(4):
            outcome, remember = self.sign_in(address, name, secret)
            if outcome == "s":
                return remember
            self.guess(1, guessers)
        self.fail("%s held on %s while guessed" % (name, address))

    def test_guessers_on_many_machines_hold_no_player_elsewhere(self):
        home = "10.0.0.1"
        self.signs_in_soon(home, [])
        guessers = [("10.1.0.%d" % i, "anna") for i in range(32)]
        # On a machine it never used (a typo or two included), and at home.
        for address, typos in (("10.2.0.1", 0), ("10.2.0.2", 2), ("10.2.0.3", 0), (home, 1), ("10.2.0.4", 0)):
            self.guess(20, guessers)
            self.signs_in_soon(address, guessers, typos=typos)
        # The name is still slowed: three guesses from each machine, then
        # one every 10 s (the name's longest wait) for all of them.
        self.assertLessEqual(self.checked, 32 * 3 + (self.now - 1000) / 10 + 1)

    def test_a_guesser_behind_the_players_address_holds_no_player_there(self):
        home = "10.0.0.1"
        remember = self.signs_in_soon(home, [])
        guessers = [(home, "bob"), (home, "nobody"), (home, "carl")]
        for _ in range(4):
            self.guess(40, guessers)
            remember = self.signs_in_soon(home, guessers)
        # That machine is slowed: five guesses, then 1, 2, 4 ... 60 s apart.
        self.assertLessEqual(self.checked, 5 + len([wait for wait in (1, 3, 7, 15, 31, 63, 123) if wait < 160]))
        # Guessing the player's own name there holds the typed password
        # with the guesses (only the password tells them apart), slowed the
        # same way; the remembered login (a key of 90 random bits) is let
        # in at once.
        self.checked = 0
        guessers = [(home, "anna")]
        for _ in range(3):
            self.guess(20, guessers)
            remember = self.signs_in_soon(home, guessers, secret=remember)
        self.assertLessEqual(self.checked, 3 + len([wait for wait in (1, 3, 7, 15, 31) if wait < 60]))

    def test_a_guesser_behind_a_shared_address_holds_no_player_new_to_it(self):
        # A campus's or a carrier's address: a guesser there, and players
        # who never signed in from it (nor failed there) signing in with
        # their right password, one every 20 s, a try each second.
        shared = "10.7.0.1"
        players = ["carl", "dora", "emil", "fay", "gus"]
        for name in players:
            self.answer("127.0.0.1", "f|11|u|%s|p|secret-pass|e|%s@example.org|c|GB|" % (name, name))
        checks = []
        login = self.service.store.login
        self.service.store.login = lambda user, secret: checks.append(secret) or login(user, secret)
        self.addCleanup(setattr, self.service.store, "login", login)
        # (how it guesses, its names): waiting out each refusal it is told,
        # a new name each time; twice each step, refusals or not, at a few
        # names; or a new name every 1 to 2 s, whatever the answer.
        fresh = ("guess%d" % n for n in range(10000))
        for how, names in (("waits out refusals", fresh), ("hammers", ("bob", "nobody")),
                           ("a new name every 1-2 s", fresh)):
            with self.subTest(guesser=how):
                names = itertools.cycle(names)
                spacing = itertools.cycle((1.0, 1.5, 2.0, 1.25, 1.75))
                del checks[:]
                start, due = self.now, self.now

                def step():
                    nonlocal due
                    self.now += self.STEP
                    for _ in range(2 if how == "hammers" else 1):
                        if self.now < due:
                            return
                        answer = self.answer(shared, "f|15|u|%s|p|guess|" % next(names))
                        if how == "waits out refusals" and answer[4] == "8":
                            due = self.now + int(answer[answer.index("m") + 1].split()[-2])
                        elif how == "a new name every 1-2 s":
                            due = self.now + next(spacing)

                # Every other player tries again as the refusal tells it (a
                # person reading the game's message), the others each second.
                for told, player in enumerate(players):
                    for _ in range(round(20 / self.STEP)):
                        step()
                    began = self.now
                    for _ in range(4):
                        answer = self.answer(shared, "f|15|u|%s|p|secret-pass|" % player)
                        if answer[3] == "s":
                            break
                        wait = int(answer[answer.index("m") + 1].split()[-2]) if told % 2 else 1
                        for _ in range(round(wait / self.STEP)):
                            step()
                    else:
                        self.fail("%s held at %s beside a guesser that %s" % (player, shared, how))
                    self.assertLessEqual(self.now - began, 6, "%s beside a guesser that %s" % (player, how))
                # The guesser is slowed as ever: five guesses, then 1, 2, 4
                # ... 60 s apart.
                elapsed = self.now - start
                spaced = [1, 3, 7, 15, 31, 63, 123, 183]
                self.assertLessEqual(checks.count("guess"), 5 + len([t for t in spaced if t < elapsed]))
                players = ["%s2" % name for name in players]
                for name in players:
                    self.answer("127.0.0.1", "f|11|u|%s|p|secret-pass|e|%s@example.org|c|GB|" % (name, name))
                self.now += 1000  # the address's failures forgotten

    def test_the_name_whose_turn_it_is_keeps_it_waiting_as_told(self):
        # A guesser at a shared address keeps one name trying, every 1 to
        # 2 s, until it is checked, then takes a new one: the held lane is
        # often closed when the player's turn comes. A player new to the
        # address comes 30 s on and tries again as it is told, or every
        # 2 s: told each time to come back within 3 s, and in as soon
        # either way.
        checked = []
        login = self.service.store.login
        self.service.store.login = lambda user, secret: checked.append(user) or login(user, secret)
        self.addCleanup(setattr, self.service.store, "login", login)
        took = {}
        for how, shared, player in (("every 2 s", "10.7.1.1", "anna"), ("as told", "10.7.2.1", "bob")):
            fresh = ("%s-%d" % (player, n) for n in range(10000))
            name, spacing, due = next(fresh), itertools.cycle((1.0, 1.5, 2.0, 1.25, 1.75)), self.now

            def step():
                nonlocal name, due
                self.now += self.STEP
                if self.now >= due:
                    self.answer(shared, "f|15|u|%s|p|guess|" % name)
                    if checked[-1:] == [name]:
                        name = next(fresh)
                    due = self.now + next(spacing)

            for _ in range(round(30 / self.STEP)):
                step()
            began, told = self.now, []
            while self.now - began < 300:
                answer = self.answer(shared, "f|15|u|%s|p|secret-pass|" % player)
                if answer[3] == "s":
                    break
                told.append(int(answer[answer.index("m") + 1].split()[-2]))
                for _ in range(round((told[-1] if how == "as told" else 2) / self.STEP)):
                    step()
            took[how] = self.now - began
            with self.subTest(player=how):
                self.assertEqual(answer[3], "s")
                self.assertLessEqual(max(told, default=0), 3, told)
        self.assertLessEqual(took["as told"], took["every 2 s"] + 3, took)

    def test_names_waiting_at_held_addresses_are_capped(self):
        # Thousands of new names from held addresses: the names kept waiting
        # stay capped, at one address and at all; a player pushed out of
        # line tries anew.
        sign_ins = self.service.sign_ins
        addresses = ["10.8.%d.%d" % (n // 250, n % 250) for n in range(sign_ins.HELD_ALL // sign_ins.HELD_NAMES + 50)]
        for address in addresses:
            for n in range(6):
                self.sign_in(address, "nobody%d" % n, "guess")
        shared = addresses[0]
        self.assertEqual(self.sign_in(shared, "anna")[0], "8")
        for address in addresses:
            for n in range(2 * sign_ins.HELD_NAMES):
                self.assertEqual(self.sign_in(address, "flood%d" % n, "guess")[0], "8")
            self.assertLessEqual(len(sign_ins.waiting.get(address, ())), sign_ins.HELD_NAMES)
        self.assertLessEqual(sum(map(len, sign_ins.waiting.values())), sign_ins.HELD_ALL)
        self.assertEqual(sign_ins.waiting_count, sum(map(len, sign_ins.waiting.values())))
        self.signs_in_soon(shared, [])

    def held_addresses(self, count):
        """Addresses held by their back-off: a dozen failed sign-ins of
        unknown names each (which cost no hashing)."""
        addresses = ["10.9.0.%d" % n for n in range(count)]
        for address in addresses:
            for n in range(12):
                self.sign_in(address, "nobody%d" % n, "guess")
        return addresses

    def test_a_name_outside_the_rule_is_refused_before_anything_keeps_it(self):
        sign_ins = self.service.sign_ins
        [held] = self.held_addresses(1)

        def kept():
            return (dict((address, list(names)) for address, names in sign_ins.waiting.items()),
                    [sorted(map(str, backoff.entries)) for backoff in (sign_ins.addresses, sign_ins.names,
                                                                       sign_ins.pairs, sign_ins.held)])

        before = kept()
        for name in ("n" * 700000, "sixteen_letters1", "", "a b", "anna\n", "\u0430nna"):
            for address in (held, "10.9.1.1"):
                with self.subTest(name=name[:20], address=address):
                    answer = self.answer(address, "f|15|u|%s|p|guess|" % name)
                    self.assertEqual(answer[3:7], ["e", "6", "m", "names are 1 to 15 letters, digits or . _ - @"])
        self.assertEqual(kept(), before)
        # A name within the rule is still checked there.
        self.signs_in_soon("10.9.1.1", [])

    def test_the_names_waiting_take_little_room_however_long(self):
        # Whatever a caller hands the back-off, the line keeps a few bytes
        # a name: here 3 held addresses, each with a full line of names of
        # 20 KB (7.7 MB of names).
        sign_ins = self.service.sign_ins
        addresses = self.held_addresses(3)
        names = 3 * sign_ins.HELD_NAMES
        tracemalloc.start()
        try:
            first = tracemalloc.get_traced_memory()[0]
            for n in range(names):
                wait, ticket = sign_ins.admit("%05d" % n + "n" * 20000, addresses[n % 3])
                self.assertGreater(wait, 0)
            grown = tracemalloc.get_traced_memory()[0] - first
        finally:
            tracemalloc.stop()
        self.assertEqual(sum(map(len, (sign_ins.waiting[address] for address in addresses))), names)
        self.assertLess(grown, names * 1000)


class Logged(Case):
    def test_fields_escaped_and_cut(self):
        forged = "2026-01-01T00:00:00 POST /ope/service.php f=15 ok"
        for text in ("f|1\n%s|" % forged, "f|\r%s\x00|" % forged, "f|%s|" % ("7" * 700_000), "f|15\\n|"):
            status, _ = wire.post(self.service.http, form(text), timeout=60)
            self.assertEqual(status, 200)
        with socket.create_connection(("127.0.0.1", self.service.http), timeout=30) as s:
            s.sendall(b"GET /a\x1b[2J\x07b HTTP/1.0\r\n\r\n")
            s.recv(4096)
        self.service.stop()
        with open(os.path.join(self.folder, "service.log"), encoding="utf-8") as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[-1], "")
        lines = lines[:-1]
        # One line a request (after the start), none of them forged.
        self.assertEqual(len(lines), 6, lines)
        self.assertFalse(any(line.startswith("2026-01-01") for line in lines))
        self.assertLess(max(len(line) for line in lines), 200)
        self.assertIn("f=1\\n2026-01-01T00:00:00\\x20POST", lines[1])
        self.assertIn("f=15\\\\n ", lines[4])
        self.assertIn("/a\\x1b[2J\\x07b f=- malformed", lines[5])


class Logout(Case):
    def logout_in_a_room(self, port):
        """Anna and Bob in Bob's room on the lobby at the port; Anna logs out
        on the web service. Her lobby line ends without her sending
        anything; Bob hears she left and stays."""
        uid, token = self.signed_in("anna")
        other_uid, other_token = self.signed_in("bob")
        pushes = []
        anna = wire.Lobby(port)
        bob = wire.Lobby(port, on_push=lambda mid, r: mid == 21 and pushes.append((mid, r.text(), r.text())))
        try:
            self.assertEqual(anna.handshake_and_login(uid, token), 0)
            self.assertEqual(bob.handshake_and_login(other_uid, other_token), 0)
            code, room = bob.create(b"room")
            self.assertEqual(anna.join(room)[0], 0)
            self.assertEqual(self.call("f|17|u|%s|sk|%s|" % (uid, token))[3], "s")
            self.assertEqual(anna.sock.recv(4096), b"")
            self.assertTrue(bob.wait(lambda: pushes))
            self.assertEqual(pushes[:1], [(21, b"bob", b"anna")])
            self.assertEqual(bob.keep_alive(), 0)
        finally:
            anna.close()
            bob.close()

    def test_logout_ends_the_accounts_lobby_connections(self):
        self.logout_in_a_room(self.service.lobby)

    def test_a_lobby_run_alone_ends_the_lines_of_an_account_that_logged_out(self):
        # The lobby in a process of its own beside the web service, on the
        # same store: it hears of no logout but through the store.
        alone = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(wire.SERVICE), "lobby.py"),
                                  "--data", self.folder, "--port", "0", "--session-check", "0.05"],
                                 stdout=subprocess.PIPE, text=True)
        try:
            port = int(alone.stdout.readline().strip().split("=")[1])
            self.logout_in_a_room(port)
        finally:
            alone.terminate()
            alone.wait(timeout=30)
            alone.stdout.close()


class Challenge(Case):
    """The weekly challenge names only tracks and cars the players' game
    data has: by default the sample data set's, else the ones given."""

    def weeks(self, http, uid, token):
        current = int(wire.call(http, "g|32|i|7|u|%s|sk|%s|l|30|" % (uid, token))[4])
        named = set()
        for week in range(1, current + 1):
            track = wire.call(http, "g|30|i|7|u|%s|sk|%s|l|30|w|%d|" % (uid, token, week))
            car = wire.call(http, "g|31|i|7|u|%s|sk|%s|l|30|w|%d|" % (uid, token, week))
            self.assertEqual((track[3], car[3], track[4]), ("s", "s", str(week)))
            named.add((int(track[7]), int(car[7])))
        return current, named

    def test_tracks_and_cars_the_data_has(self):
        uid, token = self.signed_in("anna")
        # A week fixed by an older version on a track and car the sample
        # data lacks ("Track 5, Car 0").
        with sqlite3.connect(os.path.join(self.folder, "service.sqlite3")) as db:
            db.execute("INSERT INTO challenge_weeks VALUES (1, 20260105, 20260111, 5, 0)")
        current, named = self.weeks(self.service.http, uid, token)
        self.assertGreater(current, 2)
        # The sample set: track 1, the cars of ids 1 and 2, both named.
        self.assertEqual(named, {(1, 1), (1, 2)})
        self.service.stop()
        self.service = wire.Service(self.folder, ["--challenge-tracks", "2,7", "--challenge-cars", "4,9,12"])
        uid, token = wire.login(self.service.http, "anna")
        current, named = self.weeks(self.service.http, uid, token)
        self.assertEqual({t for t, _ in named}, {2, 7})
        self.assertEqual({c for _, c in named}, {4, 9, 12})
        # Values outside the game's tracks are refused at the start.
        refused = subprocess.run([sys.executable, wire.SERVICE, "--data", self.folder, "--challenge-tracks", "13"],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("numbers from 1 to 12", refused.stderr)


class AccountCommand(unittest.TestCase):
    """The host's way to make an account: tools/serve.sh --add-account, in
    the folder the service started by tools/serve.sh uses."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="service_accounts_")

    def tearDown(self):
        shutil.rmtree(self.home, ignore_errors=True)

    def add(self, xdg, *args):
        env = {k: v for k, v in os.environ.items() if k != "XDG_DATA_HOME"}
        env["HOME"] = os.path.join(self.home, "home")
        if xdg is not None:
            env["XDG_DATA_HOME"] = xdg
        serve = os.path.join(os.path.dirname(os.path.dirname(wire.HERE)), "tools", "serve.sh")
        done = subprocess.run(["bash", serve, *args], env=env, capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout.strip().splitlines()[-1]

    def names(self, folder):
        with sqlite3.connect(os.path.join(folder, "service.sqlite3")) as db:
            return [row[0] for row in db.execute("SELECT name FROM accounts ORDER BY uid")]

    def test_made_taken_and_refused_said_in_the_folder_the_service_uses(self):
        xdg = os.path.join(self.home, "xdg")
        folder = os.path.join(xdg, "nitrolane", "service")
        code, said = self.add(xdg, "--add-account", "anna", "racer")
        self.assertEqual((code, said), (0, "Account 'anna' made (id 1) in %s." % folder))
        code, said = self.add(xdg, "--add-account", "ANNA", "other")
        self.assertEqual((code, said), (1, "No account made: the name 'ANNA' is taken (no two names differ only "
                                           "by letter case)."))
        code, said = self.add(xdg, "--add-account", "anna maria", "racer")
        self.assertEqual((code, said), (2, "No account made: names are 1 to 15 letters, digits or . _ - @."))
        self.assertEqual(self.names(folder), ["anna"])
        # The account signs in on the service started the same way.
        service = wire.Service(folder)
        try:
            self.assertIsNotNone(wire.login(service.http, "anna", "racer"))
        finally:
            service.stop()
        # Without XDG_DATA_HOME (or with it empty): the home's
        # .local/share; a folder given first: that one.
        home_folder = os.path.join(self.home, "home", ".local", "share", "nitrolane", "service")
        for xdg_setting in (None, ""):
            code, said = self.add(xdg_setting, "--add-account", "bob%d" % (xdg_setting is None), "rider")
            self.assertEqual(code, 0, said)
            self.assertIn(home_folder, said)
        self.assertEqual(self.names(home_folder), ["bob1", "bob0"])
        given = os.path.join(self.home, "given")
        self.assertEqual(self.add(xdg, given, "--add-account", "cleo", "driver")[0], 0)
        self.assertEqual(self.names(given), ["cleo"])


# The service with its password hashing held where a test says: the first
# hashing of the password "held-at-hashing" stops until the test lets it
# go (two named pipes: one says it is hashing, one lets it go on).
HOOKED_SERVICE = """
import sys
sys.path.insert(0, %r)
import nitrolane_service as s
entered, release = sys.argv[1], sys.argv[2]
real = s.Store._hash.__func__
held = []

def hooked(cls, password, salt):
    if password == "held-at-hashing" and not held:
        held.append(True)
        with open(entered, "w") as f:
            f.write("hashing")
        with open(release) as f:
            f.read()
    return real(cls, password, salt)

s.Store._hash = classmethod(hooked)
sys.exit(s.main(sys.argv[3:]))
"""


class Hashing(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="service_hashing_")
        self.entered = os.path.join(self.data, "entered")
        self.release = os.path.join(self.data, "release")
        os.mkfifo(self.entered)
        os.mkfifo(self.release)
        launcher = os.path.join(self.data, "hooked.py")
        with open(launcher, "w") as f:
            f.write(HOOKED_SERVICE % os.path.dirname(wire.SERVICE))
        self.process = subprocess.Popen([sys.executable, launcher, self.entered, self.release, "--data",
                                         os.path.join(self.data, "store"), "--http-port", "0"],
                                        stdout=subprocess.PIPE, text=True)
        self.http = int(dict(f.split("=") for f in self.process.stdout.readline().split())["http"])

    def tearDown(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()
        shutil.rmtree(self.data, ignore_errors=True)

    def test_another_players_request_is_served_while_a_registration_hashes(self):
        wire.register(self.http, "bob")
        uid, token = wire.login(self.http, "bob")
        answers = []
        registrar = threading.Thread(target=lambda: answers.append(wire.register(self.http, "anna",
                                                                                 "held-at-hashing")))
        registrar.start()
        try:
            # The registration is hashing now, and stays there.
            with open(self.entered) as f:
                self.assertEqual(f.read(), "hashing")
            # Bob's keep-alive and a look at the leaderboard are answered
            # meanwhile: the hashing holds no lock they need.
            self.assertEqual(wire.call(self.http, "f|16|u|%s|sk|%s|" % (uid, token))[3], "s")
            self.assertEqual(wire.call(self.http, "f|111|u|%s|sk|%s|l|1|t|2|p|10|" % (uid, token))[3], "s")
        finally:
            with open(self.release, "w") as f:
                f.write("go")
            registrar.join(timeout=60)
        self.assertEqual(answers[0][3], "s")
        self.assertIsNotNone(wire.login(self.http, "anna", "held-at-hashing"))


if __name__ == "__main__":
    unittest.main()
