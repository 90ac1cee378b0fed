#!/usr/bin/env python3
"""Nitrolane's reference lobby server: rooms for online races over TCP.

Written from the lobby protocol alone (it shares no code with online/).
Each packet: a 16-bit big-endian length of the rest (6 to 4096 bytes), the
bytes 1 and 2, a 32-bit big-endian message id, then the fields (big-endian
shorts and ints; strings and blobs with a 16-bit big-endian length). Every
answer has its request's id plus one and a 32-bit result code first. A
malformed packet closes the connection.

Identity: the login carries, after its own fields, the session token that
the web service's login issued; the lobby looks it up among the service's
sessions (the SQLite store) and binds the connection to that account's id
and name. A login without a live token of the user id it names is refused,
and every room request of a connection not logged in is refused too.

Launched rooms: with --game-server-program PATH the lobby starts one game
server (nitrolane_gameserver) for each launched room, for that room's
members only, and pushes its address (the lobby's own address as the member
reached it, and the ports the game server printed) to every member, with a
key for that member alone after the address's fields; the game server
learns the keys on its standard input and lets a member in by its key, not
by the name it claims. A room is launched once; at most
GAME_SERVERS_PER_ACCOUNT game servers run for one account's rooms,
GAME_SERVERS_PER_ADDRESS for the rooms launched from one address and
GAME_SERVERS_TOTAL in all, and a launch past them is answered TOO_MANY_GAMES
with a sentence; a launch whose game server does not start (or a lobby with
neither option) is answered GAME_SERVER_FAILED. A refused launch leaves the
room as it was, and the room's other members hear the code and sentence as
push LAUNCH_FAILED; a launch is made known (push 44) only once its game
server runs. With a fixed --game-server HOST:TCP:UDP it pushes that
address instead (no key). The game servers end by themselves once their
race is over, and with the lobby; one that ends before its members could
race on it (or without a race: nobody came, or it died) is told to every
member as push LAUNCH_FAILED, and its room can be launched again.

Usage: python3 service/lobby.py --data FOLDER [--host 127.0.0.1] [--port 8650]
           [--game-server HOST:TCP:UDP | --game-server-program PATH]
           [--cert FILE --key FILE] [--session-check S]
(FOLDER: the web service's data folder, whose store holds the sessions.)
The first line on stdout names the port taken ("lobby=<port>").
nitrolane_service.py --lobby-port N runs the same lobby inside the service.
"""

import argparse
import ipaddress
import os
import re
import selectors
import socket
import socketserver
import secrets
import ssl
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from limits import ConnectionCaps, is_loopback  # noqa: E402

MAX_BODY = 4096
MIN_BODY = 6
MAX_MEMBERS = 16
MAX_NAME = 64        # room names and the texts of a game-centre create
MAX_DATA = 512       # a room's game parameters
MAX_PARAMETER = 256  # a member's player parameter

# Result codes of the answers.
OK = 0
NO_ROOM = 3
NOT_LOGGED_IN = 4
SEND_TIMEOUT = 5  # seconds
ROOM_LAUNCHED = 5
NOT_MASTER = 6
NO_MEMBER = 7
NOT_IN_ROOM = 8
TOO_LONG = 10
NOT_AUTO_MATCHING = 11
TEXT_REFUSED = 12  # a name with '|' or a control character
TOO_MANY_GAMES = 13  # a launch refused: too many game servers run already
GAME_SERVER_FAILED = 14  # a launch refused: no game server started for it
AUTO_MATCH_WAITING = 16433  # a new room was made; others will join it
# A join the games tell the player of: a full room, and a room that cannot
# be joined (gone, or racing already), as a room they could not join.
ROOM_FULL = 16398
NOT_JOINED = 16399
# A room named after another account: the games list one room of a name (the
# later), and name their rooms after their accounts, so such a room would
# hide that player's own. Told as a room they could not join.
NAME_OF_ANOTHER = NOT_JOINED

COMPARE_EQUAL = 2

LAUNCH_REFUSALS = {
    ROOM_LAUNCHED: b"The room's race is launched already.",
    TOO_MANY_GAMES: b"Too many races are running now; try again when one has ended.",
    GAME_SERVER_FAILED: b"The race could not start: the service started no game server for it.",
}
# The push that tells a room's other members their master's launch was
# refused: the code and the sentence of the master's answer, then whether
# its game server had started (LAUNCH_REFUSED: no; LAUNCH_ENDED: it started,
# its address was pushed, and it ended before a race). A reader that takes
# the code alone, or the code and the sentence, reads them unchanged.
LAUNCH_FAILED = 51
LAUNCH_REFUSED = 0
LAUNCH_ENDED = 1


class Malformed(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def left(self):
        return len(self.data) - self.at

    def take(self, n):
        if n < 0 or self.at + n > len(self.data):
            raise Malformed()
        out = self.data[self.at:self.at + n]
        self.at += n
        return out

    def byte(self):
        return self.take(1)[0]

    def short(self):
        return struct.unpack(">h", self.take(2))[0]

    def int(self):
        return struct.unpack(">i", self.take(4))[0]

    def blob(self):
        n = struct.unpack(">H", self.take(2))[0]
        if n & 0x8000:
            raise Malformed()
        return self.take(n)

    def text(self):
        """A short-length string, which the client leaves out altogether
        when it is empty: an absent last field reads as empty."""
        return self.blob() if self.left() else b""

    def block(self):
        """A parameter block: a count, then [index, type or comparison,
        u16 n, n bytes]; {index: text}."""
        count = self.byte()
        entries = {}
        for _ in range(count):
            index, _kind = self.byte(), self.byte()
            entries[index] = self.blob()
        return entries


def packet(message_id, *fields):
    body = b"\x01\x02" + struct.pack(">i", message_id) + b"".join(fields)
    if len(body) > MAX_BODY:
        raise ValueError("lobby packet over %d bytes" % MAX_BODY)
    return struct.pack(">H", len(body)) + body


def i32(v):
    return struct.pack(">i", v)


def u16(v):
    return struct.pack(">H", v)


def text(b):
    return struct.pack(">H", len(b)) + b


def plain_name(name):
    """A room name the lists can show as it is: no '|' (the web answers'
    separator) and no control character."""
    return not any(b < 0x20 or b == 0x7F or b == 0x7C for b in name)


def fitting(records, room_left):
    """As many of the encoded records as fit in room_left bytes."""
    out = []
    for r in records:
        if len(r) > room_left:
            break
        out.append(r)
        room_left -= len(r)
    return out


class Room:
    def __init__(self, room_id, name, closed, most, data, params):
        self.id, self.name, self.closed, self.most = room_id, name, closed, most
        self.data, self.params = data, params
        self.members = []      # clients, the master first
        self.past = set()      # account ids that were members (rejoin)
        self.launched = False
        self.match_key = None  # set for a room made by auto-match

    @property
    def master(self):
        return self.members[0] if self.members else None

    def matches(self, conditions):
        return all(self.params.get(k) == v for k, v in conditions.items())

    def record(self):
        """One room of a list: id, name, the master's name, four bytes
        (most members, closed, launched, 0), member count, room id again,
        the game parameters."""
        master = self.master.name if self.master else b""
        return (i32(self.id) + text(self.name) + text(master) +
                bytes([self.most, int(self.closed), int(self.launched), 0]) +
                i32(len(self.members)) + i32(self.id) + text(self.data))

    def member_records(self, room_left=MAX_BODY - 6 - 4 - 4 - 4):
        """The member count and the members, as many as fit in room_left
        bytes (a room's record may stand before them)."""
        records = fitting([m.record() for m in self.members], room_left - 4)
        return i32(len(records)) + b"".join(records)


# Checked with fullmatch: a name ending in a line feed would split the key
# line the game server reads.
GAME_SERVER_NAME = re.compile(rb"[A-Za-z0-9_.@-]{1,15}")
GAME_SERVER_START_SECONDS = 10
# A game gives up reaching its game server after this long: one that ended
# sooner ended before its members could race on it.
GAME_SERVER_CONNECT_SECONDS = 15
# What the members hear when the game server of their launched room ended
# without a race (with code GAME_SERVER_FAILED, as for a launch that fails).
GAME_SERVER_ENDED = b"The race could not start: its game server stopped."
# Game servers running at once: for the rooms one account launched, and in
# all (each is a process of some megabytes).
GAME_SERVERS_PER_ACCOUNT = 2
GAME_SERVERS_TOTAL = 32
# ... and for the rooms launched from one address: accounts cost nothing, so
# one machine's many accounts must not take every place.
GAME_SERVERS_PER_ADDRESS = 4
# The end of a game server whose launch never asked to watch it is kept
# this long.
GAME_SERVER_UNWATCHED_SECONDS = 60


class _Watch:
    """A started game server as its waiting thread sees it: its exit
    status and monotonic end time once it ended, and what watch() asked to
    be called then."""

    def __init__(self, process, since):
        self.process = process
        self.since = since  # monotonic time of its ports line
        self.status = None
        self.ended = None
        self.on_end = None


class GameServers:
    """The game servers started for launched rooms: one process each, its
    ports read from the first line it prints. Processes that ended are
    reaped at each start; close() ends the rest. At most per_account of
    them run for the rooms one account launched, per_address for the rooms
    launched from one address, and at most total in all: reserve() takes a
    place before a launch and start() fills it."""

    def __init__(self, program, per_account=GAME_SERVERS_PER_ACCOUNT, total=GAME_SERVERS_TOTAL,
                 per_address=GAME_SERVERS_PER_ADDRESS):
        self.program = program
        self.per_account = per_account
        self.per_address = per_address
        self.total = total
        self.lock = threading.Lock()
        self.processes = []  # (account id, process)
        self.pending = []    # (account id, address) of places reserved and not yet started
        self.addresses = {}  # process -> the address its room was launched from
        # room id -> its game server's _Watch, from its ports line until
        # watch() takes it (an end that came first is kept for watch()).
        self.rooms = {}
        self.closing = False

    def reap(self):
        with self.lock:
            self.processes = [(uid, p) for uid, p in self.processes if p.poll() is None]
            live = {p for _, p in self.processes}
            self.addresses = {p: a for p, a in self.addresses.items() if p in live}
            # An end nobody took (its launch went no further) is forgotten
            # after a while; one that ended just now waits for watch().
            now = time.monotonic()
            self.rooms = {r: w for r, w in self.rooms.items()
                          if w.status is None or now - w.ended < GAME_SERVER_UNWATCHED_SECONDS}

    def reserve(self, uid, address=None):
        """A place for a game server the account launches from the address,
        or a refusal's code when the account or the address runs its most
        already or the machine runs the most in all. release(uid) gives
        back a place start() did not fill."""
        self.reap()
        with self.lock:
            running = [(u, self.addresses.get(p)) for u, p in self.processes] + self.pending
            if len(running) >= self.total:
                return TOO_MANY_GAMES
            if sum(1 for u, _ in running if u == uid) >= self.per_account:
                return TOO_MANY_GAMES
            if address is not None and sum(1 for _, a in running if a == address) >= self.per_address:
                return TOO_MANY_GAMES
            self.pending.append((uid, address))
            return OK

    def _reserved(self, uid):
        """The first place the account reserved, or None (under the lock)."""
        return next((place for place in self.pending if place[0] == uid), None)

    def _started(self, uid, process):
        """A started process fills the account's reserved place: it counts
        for its account and for the place's address from now on, and the
        place no longer (counted twice, it would refuse launches made side
        by side while this one reads its ports)."""
        with self.lock:
            place = self._reserved(uid)
            self.processes.append((uid, process))
            if place is not None:
                self.pending.remove(place)
                self.addresses[process] = place[1]

    def release(self, uid):
        with self.lock:
            place = self._reserved(uid)
            if place is not None:
                self.pending.remove(place)

    def start(self, host, room_id, names, uid=None, addresses=None):
        """((tcp port, udp port), {name: key}) of a game server for the room,
        or None. The names are the room's, its master first; each is given
        a key of its own, which the game server learns on its standard input
        and the member's game presents to it. addresses: {name: the address
        the member's connection to the lobby came from}, which the game
        server keeps places for (strangers cannot take them). Fills uid's
        reserved place, or gives it back when no process started."""
        filled = []
        try:
            return self._start(host, room_id, names, uid, addresses or {}, filled)
        finally:
            if not filled:
                self.release(uid)

    @staticmethod
    def key_line(name, key, address):
        """The game server's input line for a member: its name, its key and,
        when it is an IPv4 address (mapped into IPv6 too), the address the
        lobby saw it come from."""
        try:
            ip = ipaddress.ip_address((address or "").split("%")[0])
        except ValueError:
            ip = None
        if ip is not None and ip.version == 6:
            ip = ip.ipv4_mapped
        return "%s %s %s\n" % (name, key, ip) if ip is not None else "%s %s\n" % (name, key)

    def _start(self, host, room_id, names, uid, addresses, filled):
        # The game server lets in only these names; a name it cannot carry
        # (the games publish at most 15 characters) could not join anyway.
        allowed = [n.decode() for n in names if GAME_SERVER_NAME.fullmatch(n)]
        if not allowed:
            return None
        keys = {name: secrets.token_urlsafe(24) for name in allowed}
        command = [self.program, "--host", host, "--expect", str(len(allowed)),
                   "--names", ",".join(allowed), "--room", str(room_id)]
        # A program that is not there (or cannot run) is not tried: a start
        # whose exec fails can leave the service deaf to the signal that
        # should stop it.
        if not (os.path.isfile(self.program) and os.access(self.program, os.X_OK)):
            print("lobby: cannot start the game server: %s cannot be run" % self.program, file=sys.stderr,
                  flush=True)
            return None
        try:
            process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        except OSError as error:
            print("lobby: cannot start the game server: %s" % error, file=sys.stderr, flush=True)
            return None
        self._started(uid, process)
        filled.append(process)
        try:
            process.stdin.write("".join(self.key_line(name, key, addresses.get(name.encode()))
                                        for name, key in keys.items()).encode())
            process.stdin.close()
        except OSError:
            pass  # it ended already: it prints no ports below
        line = b""
        with selectors.DefaultSelector() as selector:
            selector.register(process.stdout, selectors.EVENT_READ)
            if selector.select(GAME_SERVER_START_SECONDS):
                line = process.stdout.readline()
        process.stdout.close()
        found = re.fullmatch(rb"gameserver tcp=(\d+) udp=(\d+)\s*", line)
        if not found:
            print("lobby: the game server of room %d did not start" % room_id, file=sys.stderr, flush=True)
            self.stop(process)
            return None
        # Waited on from its ports line: a game server that ends before
        # watch() is called (its launch is still being told) is not missed.
        watched = _Watch(process, time.monotonic())
        with self.lock:
            self.rooms[room_id] = watched
        threading.Thread(target=self._wait, args=(room_id, watched), daemon=True).start()
        return (int(found.group(1)), int(found.group(2))), {name.encode(): key for name, key in keys.items()}

    def _wait(self, room_id, watched):
        status = watched.process.wait()
        with self.lock:
            watched.status, watched.ended = status, time.monotonic()
            on_end = watched.on_end
            if on_end is not None and self.rooms.get(room_id) is watched:
                del self.rooms[room_id]
        if on_end is not None and not self.closing:
            on_end(status, watched.ended - watched.since)

    def watch(self, room_id, on_end):
        """Calls on_end(exit status, seconds it ran after its ports line)
        on a thread of its own as soon as the game server started for the
        room ends, unless the lobby itself is ending it (close()); at once,
        on the caller's thread, when it has ended already."""
        with self.lock:
            watched = self.rooms.get(room_id)
            if watched is None:
                return
            if watched.status is None:
                watched.on_end = on_end
                return
            del self.rooms[room_id]
        if not self.closing:
            on_end(watched.status, watched.ended - watched.since)

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def close(self):
        with self.lock:
            self.closing = True
            processes, self.processes = self.processes, []
        for _, process in processes:
            self.stop(process)


class Lobby:
    """accounts(token, uid_text) -> (uid, name) of the live session's
    account, or None. game_server: (host, tcp port, udp port) pushed to a
    room's members when its game is launched, or None. game_servers: a
    GameServers that starts one for each launched room instead, or None.
    account_named(name) -> True when an account has that name in any letter
    case, or None (no room name is then refused for it)."""

    def __init__(self, accounts, game_server=None, game_servers=None, host="127.0.0.1", account_named=None):
        self.accounts = accounts
        self.account_named = account_named
        self.game_server = game_server
        self.game_servers = game_servers
        self.host = host  # the address the lobby listens on; its game servers too
        self.lock = threading.Lock()
        self.rooms = {}
        self.next_room = 1
        self.clients = set()  # logged-in connections

    def close(self):
        """Ends the game servers started for launched rooms."""
        if self.game_servers:
            self.game_servers.close()

    def sign_out(self, uid):
        """Ends the connections of an account whose web session logged
        out: each one's reader sees the end, leaves its room and tells the
        others."""
        self._end(lambda c: c.uid == uid)

    def end_lost_sessions(self, live):
        """Ends the connections whose web session is no longer live
        (live(token, uid_text) false): a lobby run alone hears of no
        logout, so it asks the store."""
        with self.lock:
            held = [(c, c.token, c.uid) for c in self.clients]
        lost = {(c, token) for c, token, uid in held if not live(token, str(uid))}
        if lost:
            # A line that logged in anew meanwhile is left alone.
            self._end(lambda c: (c, c.token) in lost)

    def _end(self, which):
        with self.lock:
            ended = [c for c in self.clients if which(c)]
            pushes = []
            for client in ended:
                pushes += client.logout(self)
            for client, data in pushes:
                client.send(data)
        for client in ended:
            client.end()

    def names_another_account(self, client, name):
        """True when the room name is another account's name (account names
        are unique in any letter case): the client's own stays allowed.
        Asks the store: called outside self.lock."""
        if self.account_named is None or not name:
            return False
        try:
            text = name.decode("ascii")
        except UnicodeDecodeError:
            return False  # account names are ASCII
        if client.name is not None and text.lower() == client.name.decode("ascii", "replace").lower():
            return False
        return bool(self.account_named(text))

    # Every method below runs under self.lock and returns the pushes to
    # send after it is released: [(client, bytes)].

    def leave(self, client):
        room = client.room
        if room is None:
            return []
        client.room = None
        client.auto_match = False
        was_master = room.master is client
        room.members.remove(client)
        if not room.members:
            self.rooms.pop(room.id, None)
            return []
        master = room.master.name
        # A game names its room after its account: when that master goes,
        # the room goes by the new master's name, so that the old master's
        # next room of its own name does not take its place on the lists
        # (they keep the later of two rooms of one name).
        if was_master and client.name is not None and room.name.lower() == client.name.lower():
            room.name = master
        return [(m, packet(21, text(master), text(client.name))) for m in room.members]

    def enter(self, client, room):
        pushes = self.leave(client) if client.room is not room else []
        if client.room is room:
            return pushes
        push = 18 if room.launched else 17
        pushes += [(m, packet(push, client.record())) for m in room.members]
        room.members.append(client)
        room.past.add(client.uid)
        client.room = room
        return pushes

    def create(self, client, name, closed, most, data, params):
        pushes = self.leave(client)
        room = Room(self.next_room, name, closed, max(1, min(most, MAX_MEMBERS)), data, params)
        self.next_room += 1
        self.rooms[room.id] = room
        room.members.append(client)
        room.past.add(client.uid)
        client.room = room
        return room, pushes

    def game_server_ended(self, room, status, seconds):
        """The game server of a launched room ended (exit status, seconds
        after its ports line). Before its members could race on it (within
        GAME_SERVER_CONNECT_SECONDS), or otherwise than after its race (any
        status but 0: nobody came, or it died), the launch failed: every
        member hears so as for a refused launch (push LAUNCH_FAILED, the
        master too, whose launch was answered already) and the room can be
        launched again. A game server that ended after its race leaves the
        room launched."""
        if status == 0 and seconds >= GAME_SERVER_CONNECT_SECONDS:
            return
        with self.lock:
            if not room.launched:
                return
            room.launched = False
            print("lobby: the game server of room %d ended (status %d after %.1f s): the room can be started again"
                  % (room.id, status, seconds), file=sys.stderr, flush=True)
            for client in list(room.members):
                client.send(packet(LAUNCH_FAILED, i32(GAME_SERVER_FAILED), text(GAME_SERVER_ENDED),
                                   i32(LAUNCH_ENDED)))

    def listing(self, wanted, offset, count, include_closed=False):
        rooms = [room for _, room in sorted(self.rooms.items())
                 if (include_closed or not room.closed) and wanted(room)]
        return rooms[offset:offset + count]


class Client(socketserver.BaseRequestHandler):
    def setup(self):
        self.uid = None
        self.name = None
        self.token = None  # the web session this line is bound to
        self.room = None
        self.status = 0
        self.parameter = b""
        self.auto_match = False
        self.send_lock = threading.Lock()
        # Pushes and answers are small packets sent one after another: none
        # may wait for the acknowledgement of the one before.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # Pushes may be sent with the lobby's lock held: a member that stops
        # reading must not stall every room, so a send may wait this long.
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, struct.pack("ll", SEND_TIMEOUT, 0))

    def record(self):
        """A member: name, account id as text, status, player parameter."""
        return text(self.name) + text(str(self.uid).encode()) + bytes([self.status & 0xFF]) + text(self.parameter)

    def send(self, data):
        with self.send_lock:
            try:
                self.request.sendall(data)
            except OSError:
                # Part of a packet may have gone: the line cannot go on.
                # Its reader sees the end and leaves the room.
                self.end()

    def end(self):
        """Ends the line; its reader then leaves the room."""
        try:
            self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def answer(self, mid, code, *fields):
        self.send(packet(mid + 1, i32(code), *fields))

    def read_exact(self, n):
        out = b""
        while len(out) < n:
            # Before the login, every read waits only what is left of the
            # login time: a packet trickled a byte at a time cannot hold
            # the line past it.
            if self.deadline is not None:
                left = self.deadline - time.monotonic()
                if left <= 0:
                    return None
                self.request.settimeout(left)
            try:
                chunk = self.request.recv(n - len(out))
            except OSError:
                return None
            if not chunk:
                return None
            out += chunk
        return out

    def locked(self, lobby, action, answer=None):
        """Runs action under the lobby's lock and sends, still under it, the
        answer to this client (answer(result): the packet) and then the
        pushes: every member hears of changes in the order they were made
        (no push about a room reaches a joiner before its join answer, nor
        a "left" before the "joined"). A member that stops reading holds
        the lock at most SEND_TIMEOUT a packet, and is then cut off."""
        with lobby.lock:
            result, pushes = action()
            if answer is not None:
                self.send(answer(result))
            for client, data in pushes:
                client.send(data)
        return result

    def handle(self):
        lobby = self.server.lobby
        # A connection that does not log in within the login time is ended:
        # idle connections cannot pile up. Once logged in it may stay quiet
        # (a player racing sends nothing here); there is one per account.
        self.deadline = time.monotonic() + self.server.login_timeout
        self.request.settimeout(self.server.login_timeout)
        if isinstance(self.request, ssl.SSLSocket):
            # The TLS handshake in this client's own thread, bounded.
            try:
                self.request.do_handshake()
            except (OSError, ssl.SSLError):
                return
        try:
            while True:
                head = self.read_exact(2)
                if head is None:
                    return
                length = struct.unpack(">H", head)[0]
                if length < MIN_BODY or length > MAX_BODY:
                    return
                body = self.read_exact(length)
                if body is None or body[:2] != b"\x01\x02":
                    return
                r = Reader(body)
                r.take(2)
                self.dispatch(lobby, r.int(), r)
        except Malformed:
            return
        finally:
            self.locked(lobby, lambda: (None, self.logout(lobby)))

    def logout(self, lobby):
        lobby.clients.discard(self)
        pushes = lobby.leave(self)
        self.uid = self.name = self.token = None
        return pushes

    @staticmethod
    def login_token(r):
        """The session token after the login's own fields: the plain login
        (game id, user, byte) or the game-centre one (two bytes and two
        texts after the user); empty when none was sent."""
        start = r.at
        for extra in (False, True):
            r.at = start
            try:
                if extra:
                    r.byte(), r.blob(), r.blob()
                token = r.blob() if r.left() else b""
                if not r.left():
                    return token
            except Malformed:
                pass
        raise Malformed()

    def login(self, lobby, r):
        r.int()
        user = r.blob()
        r.byte()
        token = self.login_token(r)
        account = None
        try:
            if token and user.isdigit():
                account = lobby.accounts(token.decode("ascii"), user.decode("ascii"))
        except UnicodeDecodeError:
            account = None
        if account is not None and not isinstance(self.request, ssl.SSLSocket) and \
                not self.from_this_machine():
            account = None  # a session token that crossed the network in clear
        if account is None:
            self.answer(5, NOT_LOGGED_IN)
            return

        def bind():
            pushes = []
            if self.uid is not None and self.uid != account[0]:
                pushes += self.logout(lobby)
            # The same account signed in on another connection: that one is
            # told (80) and signed out of the lobby.
            for other in [c for c in lobby.clients if c.uid == account[0] and c is not self]:
                pushes.append((other, packet(80)))
                pushes += other.logout(lobby)
            self.uid, self.name = account[0], account[1].encode()
            self.token = token.decode("ascii")
            lobby.clients.add(self)
            return None, pushes

        self.request.settimeout(None)
        self.deadline = None
        self.locked(lobby, bind)
        self.answer(5, OK)

    def from_this_machine(self):
        return is_loopback(self.client_address[0])

    def dispatch(self, lobby, mid, r):
        if mid == 1:
            r.int()
            self.send(packet(2, i32(OK)))
        elif mid == 3:
            self.send(packet(4, i32(OK)))
            raise Malformed()  # the line ends here
        elif mid == 9:
            self.send(packet(10, i32(OK)))
        elif mid == 5:
            self.login(lobby, r)
        elif mid not in ROOM_REQUESTS:
            pass  # not a request of the protocol: no answer (its id + 1 could be a push's)
        elif self.uid is None:
            self.answer(mid, NOT_LOGGED_IN)
        else:
            ROOM_REQUESTS[mid](self, lobby, mid, r)

    # Room requests: each reads its fields, then answers.

    @staticmethod
    def create_fields(r, named):
        name = r.blob() if named else b""
        r.byte()  # the create flag
        closed = r.byte()
        most = r.short()
        data, parameter = r.blob(), r.blob()
        params = r.block()
        texts = []
        if r.left():  # the game-centre create: a count and the texts
            texts = [r.blob() for _ in range(r.byte())]
        if r.left():
            raise Malformed()
        return name, closed, most, data, parameter, params, texts

    def create(self, lobby, mid, r):
        # An empty room name is sent as nothing at all (not even a length).
        start = r.at
        try:
            name, closed, most, data, parameter, params, texts = self.create_fields(r, True)
        except Malformed:
            r.at = start
            name, closed, most, data, parameter, params, texts = self.create_fields(r, False)
        if len(name) > MAX_NAME or len(data) > MAX_DATA or len(parameter) > MAX_PARAMETER or \
                any(len(t) > MAX_NAME for t in texts):
            self.answer(mid, TOO_LONG)
            return
        if not plain_name(name):
            self.answer(mid, TEXT_REFUSED)
            return
        if lobby.names_another_account(self, name):
            self.answer(mid, NAME_OF_ANOTHER)
            return
        self.parameter = parameter

        def make():
            return lobby.create(self, name, bool(closed), most, data, params)

        self.locked(lobby, make, lambda room: packet(mid + 1, i32(OK), i32(room.id)))

    def list_rooms(self, lobby, mid, r):
        r.int()
        count = r.byte()
        offset = max(0, r.int())
        wanted = r.block()
        r.byte()
        self.send_rooms(lobby, mid, lambda room: room.matches(wanted), offset, count)

    def send_rooms(self, lobby, mid, wanted, offset=0, count=255, include_closed=False):
        def find():
            rooms = lobby.listing(wanted, offset, count, include_closed)
            return [room.record() for room in rooms], []

        records = fitting(self.locked(lobby, find), MAX_BODY - 6 - 8)
        self.answer(mid, OK, i32(len(records)), *records)

    def by_name(self, lobby, mid, r):
        r.int(), r.byte(), r.int()
        name = r.blob()
        self.send_rooms(lobby, mid, lambda room: room.name == name, include_closed=True)

    def by_friend(self, lobby, mid, r):
        r.int()
        count = r.byte()
        r.int(), r.byte(), r.byte()
        # The client counts friends without a name but sends no entry for
        # them, so the list may be shorter than its count; with 99 a
        # parameter block follows it: names are given back until it reads.
        names, starts = [], []
        for _ in range(count):
            if not r.left():
                break
            starts.append(r.at)
            try:
                names.append(r.blob())
            except Malformed:
                r.at = starts.pop()
                break
        wanted = {}
        while mid == 99:
            try:
                wanted = r.block()
                if not r.left():
                    break
            except Malformed:
                pass
            if not starts:
                raise Malformed()
            r.at = starts.pop()
            names.pop()
        names = set(names)
        self.send_rooms(lobby, mid, lambda room: room.matches(wanted) and
                        any(m.name in names for m in room.members), include_closed=True)

    def join(self, lobby, mid, r):
        room_id = r.int()
        r.byte()
        parameter = r.blob()
        if len(parameter) > MAX_PARAMETER:
            self.answer(mid, TOO_LONG)
            return

        def enter():
            room = lobby.rooms.get(room_id)
            if room is None:
                return (NOT_JOINED, None), []
            if self.room is not room:
                if room.launched:
                    return (NOT_JOINED, None), []
                if len(room.members) >= room.most:
                    return (ROOM_FULL, None), []
            self.parameter = parameter
            pushes = lobby.enter(self, room)
            # The joiner is among the members it is told of.
            return (OK, room.member_records()), pushes

        self.locked(lobby, enter, lambda result: packet(mid + 1, i32(result[0]),
                                                        *([result[1]] if result[1] else [])))

    def leave(self, lobby, mid, r):
        self.locked(lobby, lambda: (None, lobby.leave(self)))
        self.answer(mid, OK)

    def room_info(self, lobby, mid, r):
        room_id = r.int()

        def info():
            room = lobby.rooms.get(room_id)
            if room is None:
                return None, []
            record = room.record()
            return record + room.member_records(MAX_BODY - 6 - 4 - len(record)), []

        found = self.locked(lobby, info)
        self.answer(mid, OK if found else NO_ROOM, *([found] if found else []))

    def kick(self, lobby, mid, r):
        name = r.text()

        def kick():
            room, code = self.mastered()
            if room is None:
                return code, []
            target = next((m for m in room.members if m.name == name and m is not self), None)
            if target is None:
                return NO_MEMBER, []
            # The kicked member and everyone left in the room hear it.
            push = packet(32, text(room.name), text(name))
            pushes = [(m, push) for m in room.members]
            target.room = None
            target.auto_match = False
            room.members.remove(target)
            return OK, pushes

        self.answer(mid, self.locked(lobby, kick))

    def mastered(self):
        """This client's room and OK when it is the room's master, else
        None and the code that says why not."""
        if self.room is None:
            return None, NOT_IN_ROOM
        if self.room.master is not self:
            return None, NOT_MASTER
        return self.room, OK

    def set_game_parameter(self, lobby, mid, r):
        data = r.blob()
        params = r.block() if r.left() else None
        if len(data) > MAX_DATA:
            self.answer(mid, TOO_LONG)
            return

        def update():
            room, code = self.mastered()
            if room is None:
                return code, []
            room.data = data
            if params is not None:
                room.params.update(params)
            return OK, []

        self.answer(mid, self.locked(lobby, update))

    def member_change(self, lobby, mid, push, change):
        def update():
            change()
            if self.room is None:
                return OK, []
            data = packet(push, *self.push_fields(push))
            return OK, [(m, data) for m in self.room.members if m is not self]

        self.answer(mid, self.locked(lobby, update))

    def push_fields(self, push):
        uid = text(str(self.uid).encode())
        if push == 38:
            return text(self.name), uid, text(self.parameter)
        return text(self.name), uid, bytes([self.status & 0xFF])

    def set_user_parameter(self, lobby, mid, r):
        parameter = r.blob()
        if len(parameter) > MAX_PARAMETER:
            self.answer(mid, TOO_LONG)
            return
        self.member_change(lobby, mid, 38, lambda: setattr(self, "parameter", parameter))

    def set_status(self, lobby, mid, r):
        status = r.byte()
        self.member_change(lobby, mid, 41, lambda: setattr(self, "status", status))

    def launch(self, lobby, mid, r):
        def reserve():
            room, code = self.mastered()
            if room is None:
                return code, None
            # A room's race runs once: launching it again would start
            # another game server for the same members.
            if room.launched:
                return ROOM_LAUNCHED, None
            if not lobby.game_servers and not lobby.game_server:
                return GAME_SERVER_FAILED, None
            if lobby.game_servers:
                code = lobby.game_servers.reserve(self.uid, self.client_address[0])
                if code != OK:
                    return code, None
            # Marked while its game server starts: a second launch of the
            # room is refused meanwhile.
            room.launched = True
            return OK, room

        with lobby.lock:
            code, room = reserve()
            names = [m.name for m in room.members] if room else []
            # Where each member's own connection comes from (not what it
            # says): its game server keeps places for those addresses.
            addresses = {m.name: m.client_address[0] for m in room.members} if room else {}
        if room is None:
            if code in (TOO_MANY_GAMES, GAME_SERVER_FAILED):
                self.refuse_launch(lobby, mid, code, None)
            else:
                self.answer(mid, code, *([text(LAUNCH_REFUSALS[code])] if code in LAUNCH_REFUSALS else []))
            return
        # The game server starts outside the lobby's lock: the other rooms
        # go on meanwhile. Nobody hears of the launch before it has started:
        # a launch whose game server is missing is no launch.
        started = None
        if lobby.game_servers:
            started = lobby.game_servers.start(lobby.host, room.id, names, self.uid, addresses)
            if not started:
                self.refuse_launch(lobby, mid, GAME_SERVER_FAILED, room)
                return
        with lobby.lock:
            members = list(room.members)
            # The answer goes before the pushes it caused.
            self.answer(mid, OK)
            for client in members:
                if client is not self:
                    client.send(packet(44))
        if started:
            ports, keys = started
            # Each member is sent the address it reached the lobby on (that
            # one reaches this machine from where the member is) and, after
            # the address's fields, its own key, which lets it in: a name
            # alone does not.
            for client in members:
                key = keys.get(client.name)
                if key is None:
                    continue
                host = client.request.getsockname()[0]
                client.send(packet(50, text(host.encode()), u16(ports[0]), u16(ports[1]), i32(room.id),
                                   text(key.encode())))
            # Watched only once every member has heard of the launch: a
            # game server that ends at once is told after its address.
            lobby.game_servers.watch(room.id, lambda status, seconds: lobby.game_server_ended(room, status, seconds))
        else:
            host, tcp, udp = lobby.game_server
            push = packet(50, text(host.encode()), u16(tcp), u16(udp), i32(room.id))
            for client in members:
                client.send(push)

    def refuse_launch(self, lobby, mid, code, room):
        """A launch that cannot race: the master's answer carries the code
        and a sentence, every other member of the room hears the same as
        push LAUNCH_FAILED, and the room is left as it was, to be launched
        again."""
        sentence = LAUNCH_REFUSALS[code]
        with lobby.lock:
            if room is not None:
                room.launched = False
            # The room whose game server did not start (its master may have
            # left it meanwhile), else the master's.
            room = room or self.room
            members = list(room.members) if room else []
            print("lobby: a launch of room %d refused: %s" % (room.id if room else -1, sentence.decode()),
                  file=sys.stderr, flush=True)
            self.answer(mid, code, text(sentence))
            for client in members:
                if client is not self:
                    client.send(packet(LAUNCH_FAILED, i32(code), text(sentence), i32(LAUNCH_REFUSED)))

    def rejoin(self, lobby, mid, r):
        room_id = r.int()

        def rejoin():
            room = lobby.rooms.get(room_id)
            if room is None:
                return (NO_ROOM, None), []
            if self.room is not room and self.uid not in room.past:
                return (NO_MEMBER, None), []
            pushes = []
            if self.room is not room:
                pushes = lobby.leave(self)
                pushes += [(m, packet(47, self.record())) for m in room.members]
                room.members.append(self)
                self.room = room
            return (OK, room.member_records()), pushes

        self.locked(lobby, rejoin, lambda result: packet(mid + 1, i32(result[0]),
                                                         *([result[1]] if result[1] else [])))

    def auto_match(self, lobby, mid, r):
        key = r.blob()
        r.short(), r.short()
        r.blob()
        most, _other = r.int(), r.int()
        r.short()
        if len(key) > MAX_NAME:
            self.answer(mid, TOO_LONG)
            return
        if not plain_name(key):  # it names the room made for it
            self.answer(mid, TEXT_REFUSED)
            return
        named_after_another = lobby.names_another_account(self, key)

        def match():
            open_rooms = [room for _, room in sorted(lobby.rooms.items())
                          if room.match_key == key and not room.launched and len(room.members) < room.most
                          and self not in room.members]
            if open_rooms:
                room = open_rooms[0]
                pushes = lobby.enter(self, room)
                code = OK
            elif named_after_another:
                return (NAME_OF_ANOTHER, None), []
            else:
                room, pushes = lobby.create(self, key, True, most if most > 1 else 6, b"", {})
                room.match_key = key
                code = AUTO_MATCH_WAITING
            self.auto_match = True
            return (code, room), pushes

        self.locked(lobby, match, lambda result: packet(mid + 1, i32(result[0]),
                                                        *([i32(result[1].id)] if result[1] else [])))

    def cancel_auto_match(self, lobby, mid, r):
        def cancel():
            if not self.auto_match:
                return NOT_AUTO_MATCHING, []
            return OK, lobby.leave(self)

        self.answer(mid, self.locked(lobby, cancel))

    def player_counter(self, lobby, mid, r):
        with lobby.lock:
            players, rooms = len(lobby.clients), len(lobby.rooms)
        self.answer(mid, OK, i32(players), i32(rooms))

    def join_predefined(self, lobby, mid, r):
        name = r.blob()
        r.blob()
        most = r.short()
        conditions, values = r.block(), r.block()
        if len(name) > MAX_NAME:
            self.answer(mid, TOO_LONG)
            return
        if not plain_name(name):
            self.answer(mid, TEXT_REFUSED)
            return
        named_after_another = lobby.names_another_account(self, name)

        def join():
            fits = [room for _, room in sorted(lobby.rooms.items())
                    if room.matches(conditions) and not room.launched and len(room.members) < room.most]
            if fits:
                room = fits[0]
                pushes = lobby.enter(self, room)
            elif named_after_another:
                return None, []
            else:
                room, pushes = lobby.create(self, name, False, most if most > 1 else 6, b"", dict(values))
            return (room.id, room.member_records()), pushes

        self.locked(lobby, join, lambda result: packet(mid + 1, i32(OK), i32(result[0]), result[1]) if result
                    else packet(mid + 1, i32(NAME_OF_ANOTHER)))


ROOM_REQUESTS = {
    11: Client.create,
    13: Client.list_rooms, 96: Client.list_rooms,
    15: Client.join,
    19: Client.leave,
    22: Client.room_info,
    24: Client.kick,
    33: Client.set_game_parameter,
    36: Client.set_user_parameter,
    39: Client.set_status,
    42: Client.launch,
    45: Client.rejoin,
    52: Client.by_name, 97: Client.by_name,
    54: Client.by_friend, 99: Client.by_friend,
    56: Client.auto_match,
    74: Client.cancel_auto_match,
    101: Client.player_counter,
    103: Client.join_predefined,
}


class Server(ConnectionCaps, socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 1024  # many players may connect at once
    login_timeout = 10.0  # seconds a connection has to log in

    def handle_error(self, request, client_address):
        pass  # a dropped connection ends that client only


def make_server(host, port, accounts, game_server=None, cert=None, key=None, game_server_program=None,
                account_named=None):
    """A lobby server bound to host:port (0: a free port); serve_forever
    runs it. With a certificate and its key every connection is TLS (the
    session tokens of the logins then never travel in the clear). With
    game_server_program each launched room gets a game server of its own;
    server.lobby.close() ends them. account_named: as Lobby takes it."""
    server = Server((host, port), Client)
    servers = GameServers(game_server_program) if game_server_program else None
    server.lobby = Lobby(accounts, game_server, servers, socket.gethostbyname(host) if host else "0.0.0.0",
                         account_named)
    if cert and key:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    return server


def game_server_warning(game_server, program):
    """What a person starting the lobby must hear about its game servers: a
    sentence when no launched room could race, else None."""
    if game_server:
        return None
    if not program:
        return ("lobby: no game server program given (--game-server-program): "
                "every launch is refused and no room can race")
    if not (os.path.isfile(program) and os.access(program, os.X_OK)):
        return "lobby: the game server program %s cannot be run: every launch will fail" % program
    return None


def game_server_address(value):
    """HOST:TCP:UDP, as --game-server gives it."""
    host, tcp, udp = value.rsplit(":", 2)
    if not host or not (0 < int(tcp) < 65536 and 0 < int(udp) < 65536):
        raise argparse.ArgumentTypeError("HOST:TCP:UDP")
    return host, int(tcp), int(udp)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", required=True, help="the web service's data folder (its session store)")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8650)
    parser.add_argument("--game-server", type=game_server_address,
                        help="HOST:TCP:UDP pushed to a room's members when its game is launched")
    parser.add_argument("--game-server-program",
                        help="the game server program started for each launched room (instead of --game-server)")
    parser.add_argument("--cert", help="TLS: the certificate (with --key)")
    parser.add_argument("--key")
    parser.add_argument("--login-timeout", type=float, default=10.0, help="seconds a connection has to log in")
    parser.add_argument("--session-check", type=float, default=5.0,
                        help="seconds between looks at the store for web sessions that ended (5)")
    args = parser.parse_args(argv)
    from nitrolane_service import open_store  # the web service's accounts and sessions
    store = open_store(args.data)
    server = make_server(args.host, args.port, store.lobby_account, args.game_server, args.cert, args.key,
                         args.game_server_program, store.account_named)
    server.login_timeout = args.login_timeout
    warning = game_server_warning(args.game_server, args.game_server_program)
    if warning:
        print(warning, file=sys.stderr, flush=True)
    # Run alone, the lobby hears of no logout: it looks at the store's
    # sessions now and then and ends the lines of the accounts whose web
    # session ended (logged out or idle too long).
    done = threading.Event()

    def watch():
        while not done.wait(args.session_check):
            server.lobby.end_lost_sessions(store.session_live)

    threading.Thread(target=watch, daemon=True).start()
    print("lobby=%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        done.set()
        server.lobby.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
