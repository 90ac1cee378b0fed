"""The reference service against clients that misbehave: a connection that
ends mid-request, a flood of malformed web requests and lobby packets, and a
restart (killed, not stopped) that must keep every account and score."""

import collections
import errno
import http.client
import random
import shutil
import socket
import struct
import tempfile
import threading
import time
import unittest
import urllib.parse

import wire


class ServiceCase(unittest.TestCase):
    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="service_robust_")
        self.service = wire.Service(self.data)

    def tearDown(self):
        self.service.stop()
        shutil.rmtree(self.data, ignore_errors=True)

    def signed_in(self, name):
        wire.register(self.service.http, name)
        return wire.login(self.service.http, name)

    def assert_serves(self):
        """The service still answers a login and a lobby login."""
        self.assertTrue(self.service.alive())
        uid, token = self.signed_in("check%d" % random.randrange(1 << 30))
        lobby = wire.Lobby(self.service.lobby)
        try:
            self.assertEqual(lobby.handshake_and_login(uid, token), 0)
            self.assertIsInstance(lobby.rooms(), list)
        finally:
            lobby.close()

    def raw(self, port, data, read=True):
        """Sends bytes, then reads what comes back until the peer closes.
        The service may close a line as soon as it has read something it
        refuses, before the rest is sent or the sending side is shut: that
        is a close too."""
        closed = (errno.ENOTCONN, errno.EPIPE, errno.ECONNRESET)
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            try:
                s.sendall(data)
                s.shutdown(socket.SHUT_WR)
            except OSError as e:
                if e.errno not in closed:
                    raise
            out = b""
            while read:
                try:
                    chunk = s.recv(65536)
                except OSError as e:
                    if e.errno not in closed:
                        raise
                    break
                if not chunk:
                    break
                out += chunk
            return out


class Disconnects(ServiceCase):
    def test_web_requests_cut_short(self):
        body = b"b=" + wire.pack(b"f|15|u|x|p|y|").encode()
        cuts = [
            b"POS",
            b"POST /ope/service.php HTTP/1.1\r\nHost: x\r\nContent-Le",
            b"POST /ope/service.php HTTP/1.1\r\nContent-Length: 400\r\n\r\n" + body[:5],
            b"POST /ope/service.php HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % len(body) + body,
        ]
        for data in cuts:
            with socket.create_connection(("127.0.0.1", self.service.http), timeout=30) as s:
                s.sendall(data)
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))  # reset
        self.assert_serves()

    def test_lobby_member_cut_off_leaves_its_room(self):
        host_uid, host_token = self.signed_in("host")
        guest_uid, guest_token = self.signed_in("guest")
        pushes = []
        host = wire.Lobby(self.service.lobby,
                          on_push=lambda mid, r: mid == 21 and pushes.append((mid, r.text(), r.text())))
        guest = wire.Lobby(self.service.lobby)
        self.assertEqual(host.handshake_and_login(host_uid, host_token), 0)
        self.assertEqual(guest.handshake_and_login(guest_uid, guest_token), 0)
        code, room = host.create(b"room")
        self.assertEqual(guest.join(room)[0], 0)
        # The guest's connection ends in the middle of a packet.
        guest.sock.sendall(struct.pack(">H", 40) + b"\x01\x02\x00")
        guest.close()
        # The host is pushed that the guest left, however long the lobby's
        # thread for the guest takes to see its line end.
        self.assertTrue(host.wait(lambda: pushes))
        self.assertEqual(pushes[:1], [(21, b"host", b"guest")])
        self.assertEqual(host.rooms(), [(room, 1, 4)])
        host.close()
        self.assert_serves()


    def test_member_that_stops_reading_does_not_stall_the_lobby(self):
        stuck_uid, stuck_token = self.signed_in("stuck")
        busy_uid, busy_token = self.signed_in("busy")
        stuck = wire.Lobby(self.service.lobby)
        self.assertEqual(stuck.handshake_and_login(stuck_uid, stuck_token), 0)
        code, room = stuck.create(b"room", most=2)
        stuck.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
        # Another player joins and leaves over and over; each time the stuck
        # member is pushed a packet it never reads, until its line is full.
        busy = wire.Lobby(self.service.lobby, timeout=30)
        self.assertEqual(busy.handshake_and_login(busy_uid, busy_token), 0)
        joined = 0
        while True:
            code, _ = busy.join(room)
            if code != 0:
                break  # the stuck member was dropped and its room with it
            joined += 1
            self.assertEqual(busy.leave(), 0)
        self.assertGreater(joined, 10)
        self.assertEqual(code, 16399)  # a room that is gone
        stuck.close()
        busy.close()
        self.assert_serves()


class MalformedFlood(ServiceCase):
    def test_malformed_web_requests_get_an_answer_or_a_close(self):
        uid, token = self.signed_in("player")
        port = self.service.http

        def form(text):
            return "b=" + urllib.parse.quote(wire.pack(text.encode() if isinstance(text, str) else text))

        bodies = [
            "", "b=", "b=%%%", "b=!!!!", "x=1", form(b"\xff\xfe\xfd"), form("|"), form("f|"), form("f|x|"),
            form("q|15|"), form("f|15|u"), form("f|11|u|a|p||e||c||"), form("f|110|u|%s|sk|%s|" % (uid, token)),
            form("f|110|u|%s|sk|%s|s|5|" % (uid, token)), form("f|111|u|%s|sk|wrong|" % uid),
            form("f|111|u|%s|sk|%s|l|-5|t|x|p|999999|x|-1|" % (uid, token)),
            form("f|77|u|%s|sk|%s|n|player|t|1|l|%s|o|x|" % (uid, token, "t" * 10000)),
            form("f|66|u|%s|sk|%s|k|a\x00b|d|%s|" % (uid, token, "9" * 5000)),
        ]
        for body in bodies:
            status, answer = wire.post(port, body)
            self.assertEqual(status, 200, body[:40])
        # Values out of the store's range get an error, not a dropped line.
        for text in ("f|110|u|%s|sk|%s|l|1|t|1|s|%d|" % (uid, token, 10 ** 30),
                     "f|110|u|%s|sk|%s|l|%d|t|1|s|5|" % (uid, token, 10 ** 30),
                     "f|111|u|%s|sk|%s|l|%d|t|1|" % (uid, token, 10 ** 30)):
            answer = self.service.call(text)
            self.assertEqual(answer[2:4], ["r", "e"], text[:40])
        # A megabyte of packed text is decoded in one pass, not one that
        # grows with the square of its length and stalls every request.
        status, _ = wire.post(port, "b=" + "_" * ((1 << 20) - 2), timeout=60)
        self.assertEqual(status, 200)
        # Raw bytes that are not http at all.
        rng = random.Random(127)
        for size in (1, 7, 100, 5000):
            self.raw(port, bytes(rng.randrange(256) for _ in range(size)) + b"\r\n\r\n")
        self.raw(port, b"GET /" + b"a" * 70000 + b" HTTP/1.1\r\n\r\n")
        self.raw(port, b"POST / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n")
        self.raw(port, b"POST / HTTP/1.1\r\nContent-Length: -4\r\n\r\n")
        self.assert_serves()
        # The player's session and score survive the flood.
        answer = self.service.call("f|110|u|%s|sk|%s|l|1|t|1|s|42|" % (uid, token))
        self.assertEqual(answer[3], "s")

    def test_malformed_lobby_packets_close_only_their_line(self):
        uid, token = self.signed_in("member")
        port = self.service.lobby
        member = wire.Lobby(port)
        self.assertEqual(member.handshake_and_login(uid, token), 0)
        self.assertEqual(member.create(b"kept")[0], 0)

        def p(mid, *fields):
            return wire.lobby_packet(mid, *fields)

        packets = [
            b"\x00", b"\x00\x00", b"\xff\xff" + b"x" * 100, b"\x00\x06\x02\x01\x00\x00\x00\x01",
            p(1), p(5), p(5, struct.pack(">i", 7), b"\x80\x00"), p(5, struct.pack(">i", 7), wire.text(b"1"), b"\x01"),
            p(5, struct.pack(">i", 7), wire.text(uid.encode()), b"\x01", wire.text(b"\xff\xfe")),
            p(5, struct.pack(">i", 7), wire.text(uid.encode()), b"\x01", wire.text(token.encode()) + b"junk"),
            p(11, wire.text(b"r")), p(13, struct.pack(">i", 0), b"\xff"), p(15, b"\x00"), p(999),
            wire.lobby_packet(15, struct.pack(">i", -1), b"\x00", wire.text(b"")),
        ]
        rng = random.Random(126)
        for _ in range(300):
            mid = rng.choice([1, 3, 5, 9, 11, 13, 15, 19, rng.randrange(-5, 40)])
            packets.append(p(mid, bytes(rng.randrange(256) for _ in range(rng.randrange(0, 60)))))
        for data in packets:
            self.raw(port, data)
        # A logged-in line that sends garbage after its login is closed; the
        # rooms of others are untouched.
        other_uid, other_token = self.signed_in("other")
        other = wire.Lobby(port)
        self.assertEqual(other.handshake_and_login(other_uid, other_token), 0)
        other.sock.sendall(p(11, wire.text(b"x"), b"\x00") + p(13, b"\xff" * 3))
        self.assertEqual(other.sock.recv(10), b"")
        other.close()
        self.assertEqual(len(member.rooms()), 1)
        member.close()
        self.assert_serves()


class SlowSenders(unittest.TestCase):
    """Eight machines (loopback addresses 127.0.0.2 to .9) each hold their
    most connections to the web and to the lobby, filling both listeners'
    caps, and send on each a byte at a time, well inside the time-out of a
    single read; a line the service ends is opened anew at once. A player
    from a ninth machine still signs in and logs in to the lobby."""

    TIMEOUT = 1.5  # seconds, the service's read and login time
    PER_ADDRESS = 4
    ATTACKERS = ["127.0.0.%d" % i for i in range(2, 10)]
    PLAYER = "127.0.0.10"

    def setUp(self):
        self.data = tempfile.mkdtemp(prefix="service_slow_")
        cap = len(self.ATTACKERS) * self.PER_ADDRESS
        self.service = wire.Service(self.data, ["--read-timeout", str(self.TIMEOUT), "--login-timeout",
                                                str(self.TIMEOUT), "--max-connections", str(cap),
                                                "--max-per-address", str(self.PER_ADDRESS)])

    def tearDown(self):
        self.service.stop()
        shutil.rmtree(self.data, ignore_errors=True)

    def trickle(self, stop, counts):
        """Holds every place of both caps until stop is set, a byte every
        0.3 s on each line: a web request's head, a lobby packet that says
        it is 4096 bytes long."""
        streams = {self.service.http: b"POST /ope/service.php HTTP/1.1\r\nHost: x\r\n" * 100,
                   self.service.lobby: struct.pack(">H", 4096) + b"\x01\x02" + b"\x00" * 4094}
        places = [(port, source) for port in streams for source in self.ATTACKERS for _ in range(self.PER_ADDRESS)]
        lines = [None] * len(places)
        while not stop.is_set():
            for i, (port, source) in enumerate(places):
                line = lines[i]
                try:
                    if line is None:
                        sock = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=(source, 0))
                        line = lines[i] = [sock, 0]
                        counts["opened"] += 1
                    line[0].send(streams[port][line[1]:line[1] + 1])
                    line[1] += 1
                except OSError:
                    if line is not None:
                        line[0].close()
                        counts["ended"] += 1
                    lines[i] = None  # ended by the service: opened anew next round
            stop.wait(0.3)
        for line in lines:
            if line is not None:
                line[0].close()

    def test_a_player_elsewhere_gets_in_while_the_caps_are_filled(self):
        wire.register(self.service.http, "player")
        stop, counts = threading.Event(), collections.Counter()
        attack = threading.Thread(target=self.trickle, args=(stop, counts))
        attack.start()
        try:
            # Every place is taken once the attack's first round is open and
            # the service has taken its lines, and stays taken until they
            # reach the sign-in time-out. The service takes lines in the order
            # they came: one more line from an attacking machine, over that
            # machine's own cap, is closed once the round before it is taken.
            places = 2 * len(self.ATTACKERS) * self.PER_ADDRESS
            filled = time.monotonic() + 5
            while counts["opened"] < places and time.monotonic() < filled:
                time.sleep(0.01)
            with socket.create_connection(("127.0.0.1", self.service.lobby), timeout=5,
                                          source_address=(self.ATTACKERS[0], 0)) as over:
                try:
                    over.recv(16)
                except OSError:
                    pass
            # A line from the player's machine is then closed as it is
            # accepted. A line given a place would be closed too, but only at
            # the sign-in time-out, never before it: closed well inside it
            # tells the two apart, with room for a loaded machine.
            asked = time.monotonic()
            with socket.create_connection(("127.0.0.1", self.service.lobby), timeout=5,
                                          source_address=(self.PLAYER, 0)) as refused:
                try:
                    self.assertEqual(refused.recv(16), b"")
                except ConnectionResetError:
                    pass
            closed_after = time.monotonic() - asked
            self.assertLess(closed_after, self.TIMEOUT / 2,
                            "the line was closed after %.2f s, as at the %.1f s sign-in time-out: it was given "
                            "a place though every place was taken" % (closed_after, self.TIMEOUT))
            limit = time.monotonic() + 6 * self.TIMEOUT
            signed_in = lobby_code = None
            while time.monotonic() < limit and lobby_code != 0:
                try:
                    if signed_in is None:
                        web = wire.Web(self.service.http, timeout=5, source=self.PLAYER)
                        try:
                            answer = web.call(wire.request_text("f", 15, "u", "player", "p", "secret-pass"))
                        finally:
                            web.close()
                        fields = dict(zip(answer[4::2], answer[5::2]))
                        signed_in = fields["u"], fields["sk"]
                    lobby = wire.Lobby(self.service.lobby, timeout=5, source=self.PLAYER)
                    try:
                        lobby_code = lobby.handshake_and_login(*signed_in)
                    finally:
                        lobby.close()
                except (OSError, http.client.HTTPException):
                    time.sleep(0.05)  # refused at a cap: once more
        finally:
            stop.set()
            attack.join()
        self.assertIsNotNone(signed_in)
        self.assertEqual(lobby_code, 0)
        self.assertGreaterEqual(counts["opened"], 2 * len(self.ATTACKERS) * self.PER_ADDRESS)


class Restart(unittest.TestCase):
    def test_killed_service_keeps_every_account_and_score(self):
        data = tempfile.mkdtemp(prefix="service_restart_")
        try:
            service = wire.Service(data)
            scores = {}
            for i in range(12):
                name = "racer%d" % i
                wire.register(service.http, name)
                uid, token = wire.login(service.http, name)
                scores[name] = (uid, 1000 + 37 * i)
                answer = service.call("f|110|u|%s|sk|%s|l|4|t|1|s|%d|" % (uid, token, 1000 + 37 * i))
                self.assertEqual(answer[3], "s")
            service.stop(kill=True)

            service = wire.Service(data)
            try:
                for name, (uid, score) in scores.items():
                    found = wire.login(service.http, name)
                    self.assertIsNotNone(found, name)
                    self.assertEqual(found[0], uid)
                uid, token = wire.login(service.http, "racer0")
                answer = service.call("f|111|u|%s|sk|%s|l|4|t|1|p|50|x|0|" % (uid, token))
                # "y", own rank, "x", own score, then rank, name, score.
                listed = answer[8:-1]
                ranking = {listed[i + 1]: int(listed[i + 2]) for i in range(0, len(listed), 3)}
                self.assertEqual(ranking, {name: score for name, (_, score) in scores.items()})
            finally:
                service.stop()
        finally:
            shutil.rmtree(data, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
