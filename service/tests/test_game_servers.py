"""The lobby's game servers: with --game-server-program the lobby starts one
program for each launched room, for that room's members by name, gives it a
key for each member on its standard input, pushes the ports the program
printed and the member's own key to every member, ends the programs when the
service stops, and starts no more than its caps allow. A stand-in program
(written here) records how it was started and the keys it was given."""

import os
import shutil
import signal
import struct
import sys
import tempfile
import textwrap
import threading
import time
import unittest

import wire

sys.path.insert(0, os.path.dirname(wire.HERE))
import lobby  # noqa: E402  (the caps and codes under test)

STAND_IN = textwrap.dedent("""\
    #!{python}
    import os, signal, sys, time
    record = os.path.join(os.path.dirname(os.path.abspath(__file__)), "started")
    keys = sys.stdin.read().split()
    with open(record, "a") as out:
        out.write("%d %s\\n" % (os.getpid(), " ".join(sys.argv[1:])))
    with open(record + ".keys", "a") as out:
        out.write(" ".join(keys) + "\\n")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print({line!r}, flush=True)
    time.sleep(120)
    """)
# A game server that dies right after it printed its ports.
ENDS_AT_ONCE = STAND_IN.replace("time.sleep(120)", "sys.exit(0)")
# The same as a shell script: it ends within a millisecond of its ports.
SHELL_ENDS_AT_ONCE = textwrap.dedent("""\
    #!/bin/sh
    record="$(dirname "$0")/started"
    cat > /dev/null
    echo "$$ $*" >> "$record"
    echo {line!r}
    """)

# The built nitrolane_gameserver (CTest names it).
GAME_SERVER_PROGRAM = os.environ.get("NL_GAMESERVER_PROGRAM", "")


def children(pid):
    """The process ids of pid's children."""
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            found += [int(child) for child in f.read().split()]
    return found


def running(pid):
    """pid runs (it is neither gone nor a zombie)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class GameServers(unittest.TestCase):
    def start(self, line, program=None, stand_in_text=STAND_IN):
        """The service with a stand-in game server that prints line (none
        with line None), or with the program given instead."""
        self.data = tempfile.mkdtemp(prefix="service_games_")
        extra = []
        if line is not None:
            stand_in = os.path.join(self.data, "stand_in.py")
            with open(stand_in, "w") as out:
                out.write(stand_in_text.format(python=sys.executable, line=line))
            os.chmod(stand_in, 0o755)
            extra = ["--game-server-program", program or stand_in]
        self.errors = open(os.path.join(self.data, "stderr"), "w+b")
        self.service = wire.Service(self.data, extra, stderr=self.errors)

    def service_errors(self):
        """What the service printed on its error output so far."""
        with open(os.path.join(self.data, "stderr"), "rb") as f:
            return f.read()

    def tearDown(self):
        self.service.stop()
        self.errors.close()
        shutil.rmtree(self.data, ignore_errors=True)

    def started(self):
        path = os.path.join(self.data, "started")
        if not os.path.exists(path):
            return []
        with open(path) as record:
            return [line.split() for line in record]

    def key_lines(self):
        """{name: (key, address or None)} the stand-ins were given, per start
        (a line "name key [address]" each member)."""
        starts = []
        with open(os.path.join(self.data, "started.keys")) as record:
            for line in record:
                words, given = line.split(), {}
                while len(words) >= 2:
                    name, key, words = words[0], words[1], words[2:]
                    address = words.pop(0) if words and words[0].count(".") == 3 else None
                    given[name] = (key, address)
                starts.append(given)
        return starts

    def keys(self):
        """{name: key} the stand-ins were given, per start."""
        return [{name: key for name, (key, _) in given.items()} for given in self.key_lines()]

    def member(self, name, pushes, source=None):
        wire.register(self.service.http, name)
        uid, token = wire.login(self.service.http, name)
        lobby = wire.Lobby(self.service.lobby, on_push=lambda mid, r: pushes.append((mid, r)), timeout=10,
                           source=source)
        self.assertEqual(lobby.handshake_and_login(uid, token), 0)
        return lobby

    def two_in_a_room(self, bob_from=None):
        """ann's room with Bob_2 in it (his lobby connection from the
        loopback address bob_from, when given): (room id, ann's line, her
        pushes, Bob_2's line, his pushes)."""
        ann_pushes, bob_pushes = [], []
        ann = self.member("ann", ann_pushes)
        bob = self.member("Bob_2", bob_pushes, source=bob_from)
        code, room_id = ann.create(b"room")
        self.assertEqual(code, 0)
        self.assertEqual(bob.join(room_id)[0], 0)
        return room_id, ann, ann_pushes, bob, bob_pushes

    def launch_room(self, wait=10, bob_from=None):
        """Two members in a room, the master launches it; each member's
        pushes that followed (waiting up to wait seconds for an address),
        as (message id, Reader)."""
        room_id, ann, ann_pushes, bob, bob_pushes = self.two_in_a_room(bob_from)
        self.assertEqual(ann.ask(42).int(), 0)
        for lobby, pushes in ((ann, ann_pushes), (bob, bob_pushes)):
            deadline = time.time() + wait
            while not any(mid == 50 for mid, _ in pushes) and time.time() < deadline:
                try:
                    pushes.append(lobby.read())
                except OSError:
                    break
        ann.close()
        bob.close()
        return room_id, ann_pushes, bob_pushes

    def test_a_launched_room_gets_its_own_game_server(self):
        self.start("gameserver tcp=4321 udp=4322")
        room_id, ann_pushes, bob_pushes = self.launch_room(bob_from="127.0.0.2")
        [keys] = self.keys()
        self.assertEqual(sorted(keys), ["Bob_2", "ann"])
        self.assertNotEqual(keys["ann"], keys["Bob_2"])
        # With each member's address as the lobby saw its connection come.
        [given] = self.key_lines()
        self.assertEqual({name: address for name, (_, address) in given.items()},
                         {"ann": "127.0.0.1", "Bob_2": "127.0.0.2"})
        for name, pushes in (("ann", ann_pushes), ("Bob_2", bob_pushes)):
            addresses = [r for mid, r in pushes if mid == 50]
            self.assertEqual(len(addresses), 1)
            r = addresses[0]
            self.assertEqual(r.text(), b"127.0.0.1")
            self.assertEqual(struct.unpack(">HH", r.take(4)), (4321, 4322))
            self.assertEqual(r.int(), room_id)
            # Each member hears its own key, and nobody else's.
            self.assertEqual(r.text().decode(), keys[name])
            self.assertGreaterEqual(len(keys[name]), 16)
        [started] = self.started()
        self.assertEqual(started[1:], ["--host", "127.0.0.1", "--expect", "2", "--names", "ann,Bob_2",
                                       "--room", str(room_id)])
        # The service's end ends the game server.
        pid = int(started[0])
        self.service.stop()
        with self.assertRaises(ProcessLookupError):
            for _ in range(100):
                os.kill(pid, 0)
                time.sleep(0.1)

    def refused_launch(self, launch_code, launches_before=0):
        """ann creates a room, Bob_2 joins, ann launches and is refused with
        launch_code: ann's answer and Bob_2's push LAUNCH_FAILED carry the
        code and one sentence; nobody hears of a launch (44) or an address
        (50); the room is not left launched: Carl joins it as a room not yet
        launched (17, not 18), and ann may launch it again."""
        ann_pushes, bob_pushes = [], []
        ann = self.member("ann", ann_pushes)
        for n in range(launches_before):
            self.assertEqual(ann.create(b"before%d" % n)[0], 0)
            self.assertEqual(ann.ask(42).int(), 0)
        bob = self.member("Bob_2", bob_pushes)
        code, room_id = ann.create(b"room")
        self.assertEqual(code, 0)
        self.assertEqual(bob.join(room_id)[0], 0)
        del ann_pushes[:]
        r = ann.ask(42)
        self.assertEqual(r.int(), launch_code)
        sentence = r.text()
        self.assertTrue(sentence)
        mid, r = bob.read()
        self.assertEqual(mid, lobby.LAUNCH_FAILED)
        # ... and that no game server of it had started.
        self.assertEqual((r.int(), r.text(), r.int()), (launch_code, sentence, 0))
        carl = self.member("carl", [])
        self.assertEqual(carl.join(room_id)[0], 0)
        self.assertEqual([bob.read()[0], ann.read()[0]], [17, 17])
        r = ann.ask(42)
        self.assertEqual(r.int(), launch_code, "launched again, not refused as launched already")
        self.assertEqual(bob.read()[0], lobby.LAUNCH_FAILED)
        # Nothing else came: no launch, no address.
        self.assertEqual([mid for mid, _ in ann_pushes + bob_pushes if mid in (44, 50)], [])
        for member in (ann, bob, carl):
            member.close()
        return sentence

    def master_goes(self, way):
        """ann's room with Bob_2 and then Cy in it; ann goes before the
        launch, in the way named: "leave" (her leave request), "closed" (her
        lobby line ends: her game closed, her link lost) or "elsewhere" (her
        account signs in to the lobby on another line). Each way the others
        are pushed the same leave, naming Bob_2 the room's master (push 21:
        the new master's name, then the leaver's); the lists name him as
        its master; his game data and launch are the master's: its game
        server is started with his name first, and the address pushed to
        both; ann, in no room, launches nothing."""
        self.start("gameserver tcp=4321 udp=4322")
        room_id, ann, ann_pushes, bob, bob_pushes = self.two_in_a_room()
        cy_pushes = []
        cy = self.member("Cy", cy_pushes)
        self.assertEqual(cy.join(room_id)[0], 0)
        again = None
        if way == "leave":
            self.assertEqual(ann.leave(), 0)
        elif way == "closed":
            ann.close()
        else:
            uid, token = wire.login(self.service.http, "ann")
            again = wire.Lobby(self.service.lobby, timeout=10)
            self.assertEqual(again.handshake_and_login(uid, token), 0)
        for line, pushes in ((bob, bob_pushes), (cy, cy_pushes)):
            self.assertTrue(line.wait(lambda: any(mid == 21 for mid, _ in pushes)), way)
            leaves = [r for mid, r in pushes if mid == 21]
            self.assertEqual(len(leaves), 1, way)
            self.assertEqual((leaves[0].text(), leaves[0].text()), (b"Bob_2", b"ann"), way)
        # His game data is the room's (the master's to write) ...
        self.assertEqual(bob.ask(33, wire.text(b"bob's data"), b"\x00").int(), 0, way)
        # ... listed with the room (by its name), Bob_2 its master, two
        # members.
        self.assertEqual(cy.listed(), [(b"room", b"Bob_2", 2, b"bob's data")], way)
        # ann, signed in still (or again), is in no room to launch.
        if way != "closed":
            self.assertEqual((again or ann).ask(42).int(), lobby.NOT_IN_ROOM, way)
        self.assertEqual(bob.ask(42).int(), 0, way)
        for line, pushes in ((bob, bob_pushes), (cy, cy_pushes)):
            self.assertTrue(line.wait(lambda: any(mid == 50 for mid, _ in pushes)), way)
        [started] = self.started()
        self.assertEqual(started[1:], ["--host", "127.0.0.1", "--expect", "2", "--names", "Bob_2,Cy",
                                       "--room", str(room_id)], way)
        for line in (ann, bob, cy, again):
            if line is not None:
                line.close()

    def test_a_room_whose_master_leaves_is_the_next_members(self):
        self.master_goes("leave")

    def test_a_room_whose_masters_line_ends_is_the_next_members(self):
        self.master_goes("closed")

    def test_a_room_whose_master_signs_in_elsewhere_is_the_next_members(self):
        self.master_goes("elsewhere")

    def test_a_game_server_that_dies_after_its_ports_is_told_and_the_room_starts_again(self):
        self.start("gameserver tcp=4321 udp=4322", stand_in_text=ENDS_AT_ONCE)
        room_id, ann, ann_pushes, bob, bob_pushes = self.two_in_a_room()
        for attempt in (1, 2):
            del ann_pushes[:], bob_pushes[:]
            # The launch was answered before its game server ended ...
            self.assertEqual(ann.ask(42).int(), 0, "launch %d" % attempt)
            # ... so every member, the master too, hears that it failed,
            # after the address, and the room can be launched again.
            for line, pushes in ((ann, ann_pushes), (bob, bob_pushes)):
                line.sock.settimeout(10)
                while not any(mid == lobby.LAUNCH_FAILED for mid, _ in pushes):
                    pushes.append(line.read())
                mids = [mid for mid, _ in pushes]
                self.assertLess(mids.index(50), mids.index(lobby.LAUNCH_FAILED), mids)
                r = next(r for mid, r in pushes if mid == lobby.LAUNCH_FAILED)
                self.assertEqual(r.int(), lobby.GAME_SERVER_FAILED)
                self.assertIn(b"could not start", r.text())
                # Its game server had started (a game words it so).
                self.assertEqual(r.int(), 1)
            self.assertEqual(len(self.started()), attempt)
        # A newcomer joins a room that is not launched (17, not 18).
        carl = self.member("carl", [])
        self.assertEqual(carl.join(room_id)[0], 0)
        self.assertEqual([bob.read()[0], ann.read()[0]], [17, 17])
        for member in (ann, bob, carl):
            member.close()

    def test_game_servers_that_end_at_once_are_told_when_launched_side_by_side(self):
        # 24 rooms, each of its own account (a line holds one room), from 6
        # machines (the caps allow 4 a machine, 32 in all), launched at once
        # and again as soon as each launch was told as ended, by a game
        # server that ends as soon as it printed its ports. A launch not
        # told as ended would leave its room launched for good: the next
        # launch refused as launched already.
        self.start("gameserver tcp=4321 udp=4322", stand_in_text=SHELL_ENDS_AT_ONCE)
        masters = []
        for n in range(24):
            line = self.member("side%d" % n, [], source="127.0.0.%d" % (2 + n % 6))
            self.assertEqual(line.create(b"room%d" % n)[0], 0)
            line.sock.settimeout(20)
            masters.append(line)
        ready = threading.Barrier(len(masters))
        rounds = 4
        outcomes = [[] for _ in masters]

        def launch(n):
            """Each launch's code, and the pushes up to the one that told it
            ended."""
            line = masters[n]
            ready.wait()
            for _ in range(rounds):
                code = line.ask(42).int()
                mids = []
                try:
                    while code == 0 and lobby.LAUNCH_FAILED not in mids:
                        mids.append(line.read()[0])
                except OSError as error:
                    mids.append(repr(error))
                outcomes[n].append((code, mids))

        threads = [threading.Thread(target=launch, args=(n,)) for n in range(len(masters))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        self.maxDiff = None
        self.assertEqual(outcomes, [[(0, [50, lobby.LAUNCH_FAILED])] * rounds] * len(masters))
        self.assertEqual(len(self.started()), rounds * len(masters))
        for line in masters:
            line.close()

    @unittest.skipUnless(GAME_SERVER_PROGRAM, "NL_GAMESERVER_PROGRAM names no built game server")
    def test_a_real_game_server_stopped_with_nobody_in_is_told_and_the_room_starts_again(self):
        # The real program, which nobody reaches, stopped by SIGTERM once
        # the lobby no longer counts its end as one before the race could
        # start (and before its own idle time-out): no race ran on it.
        self.start("unused", program=GAME_SERVER_PROGRAM)
        room_id, ann, ann_pushes, bob, bob_pushes = self.two_in_a_room()
        self.assertEqual(ann.ask(42).int(), 0)
        for line, pushes in ((ann, ann_pushes), (bob, bob_pushes)):
            line.sock.settimeout(20)
            while not any(mid == 50 for mid, _ in pushes):
                pushes.append(line.read())
        heard = time.monotonic()
        [pid] = children(self.service.process.pid)
        while time.monotonic() - heard < lobby.GAME_SERVER_CONNECT_SECONDS + 1:
            self.assertEqual(ann.keep_alive(), 0)
            time.sleep(0.5)
        self.assertTrue(running(pid), "the game server ended before it was stopped")
        os.kill(pid, signal.SIGTERM)
        for line, pushes in ((ann, ann_pushes), (bob, bob_pushes)):
            line.sock.settimeout(10)
            while not any(mid == lobby.LAUNCH_FAILED for mid, _ in pushes):
                pushes.append(line.read())
            r = next(r for mid, r in pushes if mid == lobby.LAUNCH_FAILED)
            self.assertEqual((r.int(), r.text(), r.int()), (lobby.GAME_SERVER_FAILED, lobby.GAME_SERVER_ENDED, 1))
        # The room starts again: a new game server, its address to both.
        del ann_pushes[:], bob_pushes[:]
        self.assertEqual(ann.ask(42).int(), 0, "launched again, not refused as launched already")
        for line, pushes in ((ann, ann_pushes), (bob, bob_pushes)):
            while not any(mid == 50 for mid, _ in pushes):
                pushes.append(line.read())
        ann.close()
        bob.close()

    def test_a_game_server_that_does_not_start_is_told_to_every_member(self):
        self.start("no ports here")
        sentence = self.refused_launch(lobby.GAME_SERVER_FAILED)
        self.assertIn(b"could not start", sentence)
        # The programs that printed no ports are not left running.
        for started in self.started():
            with self.assertRaises(ProcessLookupError):
                for _ in range(100):
                    os.kill(int(started[0]), 0)
                    time.sleep(0.1)

    def test_a_missing_game_server_program_is_told_at_start_and_to_every_member(self):
        self.start("gameserver tcp=4321 udp=4322", program="/nonexistent/nitrolane_gameserver")
        self.assertIn(b"/nonexistent/nitrolane_gameserver cannot be run", self.service_errors())
        self.refused_launch(lobby.GAME_SERVER_FAILED)

    def test_a_service_without_a_game_server_says_so_and_refuses_every_launch(self):
        self.start(None)
        self.assertIn(b"no game server program", self.service_errors())
        self.refused_launch(lobby.GAME_SERVER_FAILED)

    def test_a_launch_past_the_caps_is_told_to_every_member(self):
        self.start("gameserver tcp=4321 udp=4322")
        sentence = self.refused_launch(lobby.TOO_MANY_GAMES, launches_before=lobby.GAME_SERVERS_PER_ACCOUNT)
        self.assertIn(b"Too many races", sentence)

    def test_a_room_is_launched_once_and_an_account_launches_few(self):
        self.start("gameserver tcp=4321 udp=4322")
        ann = self.member("ann", [])
        codes = []
        for n in range(lobby.GAME_SERVERS_PER_ACCOUNT + 1):
            code, _ = ann.create(b"room%d" % n)
            self.assertEqual(code, 0)
            r = ann.ask(42)
            codes.append(r.int())
            if n == 0:
                # The same room again: refused, no second game server.
                r = ann.ask(42)
                self.assertEqual(r.int(), lobby.ROOM_LAUNCHED)
                self.assertIn(b"launched already", r.text())
        self.assertEqual(codes, [0] * lobby.GAME_SERVERS_PER_ACCOUNT + [lobby.TOO_MANY_GAMES])
        self.assertIn(b"Too many races", r.text())
        self.assertEqual(len(self.started()), lobby.GAME_SERVERS_PER_ACCOUNT)
        ann.close()


    def test_one_address_launches_few_whatever_its_accounts(self):
        self.start("gameserver tcp=4321 udp=4322")
        # Free accounts on one machine (another loopback address), each
        # launching its most: the address's cap stops them, with the same
        # refusal as the account's.
        codes = []
        for n in range(3):
            line = self.member("free%d" % n, [], source="127.0.0.2")
            for room in range(lobby.GAME_SERVERS_PER_ACCOUNT):
                self.assertEqual(line.create(b"room%d" % room)[0], 0)
                r = line.ask(42)
                codes.append(r.int())
            line.close()
        self.assertEqual(codes, [0] * lobby.GAME_SERVERS_PER_ADDRESS +
                         [lobby.TOO_MANY_GAMES] * (len(codes) - lobby.GAME_SERVERS_PER_ADDRESS))
        self.assertIn(b"Too many races", r.text())
        # A player elsewhere still launches.
        other = self.member("other", [], source="127.0.0.3")
        self.assertEqual(other.create(b"room")[0], 0)
        self.assertEqual(other.ask(42).int(), 0)
        deadline = time.time() + 10  # the last one starts after its answer
        while len(self.started()) < lobby.GAME_SERVERS_PER_ADDRESS + 1 and time.time() < deadline:
            time.sleep(0.05)
        other.close()
        self.assertEqual(len(self.started()), lobby.GAME_SERVERS_PER_ADDRESS + 1)


class GameServerNames(unittest.TestCase):
    def test_a_name_ending_in_a_line_feed_gets_no_key_line(self):
        # A store made before the name rule was whole may hold such a name:
        # its key line would split in two on the game server's input.
        data = tempfile.mkdtemp(prefix="service_games_")
        try:
            program = os.path.join(data, "stand_in.py")
            with open(program, "w") as out:
                out.write(STAND_IN.format(python=sys.executable, line="gameserver tcp=4321 udp=4322"))
            os.chmod(program, 0o755)
            servers = lobby.GameServers(program)
            try:
                ports, keys = servers.start("127.0.0.1", 7, [b"ann", b"eve\n", b"bob"])
            finally:
                servers.close()
            self.assertEqual(ports, (4321, 4322))
            self.assertEqual(sorted(keys), [b"ann", b"bob"])
            with open(os.path.join(data, "started")) as record:
                self.assertIn("--expect 2 --names ann,bob --room 7", record.read())
            with open(os.path.join(data, "started.keys")) as record:
                self.assertEqual(record.read().split()[0::2], ["ann", "bob"])
        finally:
            shutil.rmtree(data, ignore_errors=True)


class GameServerCaps(unittest.TestCase):
    def test_places_in_all_are_capped_and_come_back(self):
        servers = lobby.GameServers("unused", per_account=5, total=2)
        self.assertEqual(servers.reserve(1), lobby.OK)
        self.assertEqual(servers.reserve(2), lobby.OK)
        self.assertEqual(servers.reserve(3), lobby.TOO_MANY_GAMES)
        servers.release(1)
        self.assertEqual(servers.reserve(3), lobby.OK)

    def test_places_per_address_come_back(self):
        servers = lobby.GameServers("unused", per_account=5, total=10, per_address=2)
        self.assertEqual([servers.reserve(uid, "192.0.2.1") for uid in (1, 2, 3)],
                         [lobby.OK, lobby.OK, lobby.TOO_MANY_GAMES])
        self.assertEqual(servers.reserve(3, "192.0.2.2"), lobby.OK)
        servers.release(1)
        self.assertEqual(servers.reserve(4, "192.0.2.1"), lobby.OK)


if __name__ == "__main__":
    unittest.main()
