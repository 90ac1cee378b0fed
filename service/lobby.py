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

Usage: python3 service/lobby.py --data FOLDER [--host 127.0.0.1] [--port 8650]
(FOLDER: the web service's data folder, whose store holds the sessions.)
The first line on stdout names the port taken ("lobby=<port>").
nitrolane_service.py --lobby-port N runs the same lobby inside the service.
"""

import argparse
import os
import socket
import socketserver
import struct
import sys
import threading

MAX_BODY = 4096
MIN_BODY = 6
ROOM_FULL = 2
NO_ROOM = 3
NOT_LOGGED_IN = 4
SEND_TIMEOUT = 5  # seconds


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

    def block(self):
        """A parameter block: a count, then [index, type, u16 n, n bytes]."""
        count = self.byte()
        entries = {}
        for _ in range(count):
            index, kind = self.byte(), self.byte()
            entries[index] = (kind, self.blob())
        return entries


def packet(message_id, *fields):
    body = b"\x01\x02" + struct.pack(">i", message_id) + b"".join(fields)
    return struct.pack(">H", len(body)) + body


def i32(v):
    return struct.pack(">i", v)


def text(b):
    return struct.pack(">H", len(b)) + b


class Lobby:
    """accounts(token, uid_text) -> (uid, name) of the live session's
    account, or None."""

    def __init__(self, accounts):
        self.accounts = accounts
        self.lock = threading.Lock()
        self.rooms = {}  # id -> {"name", "max", "members": [client], "data", "params"}
        self.next_room = 1

    def leave(self, client):
        room = client.room
        if room is None:
            return
        client.room = None
        room["members"].remove(client)
        for other in room["members"]:
            other.send(packet(21, text(room["members"][0].user), text(client.user)))
        if not room["members"]:
            self.rooms.pop(room["id"], None)


class Client(socketserver.BaseRequestHandler):
    def setup(self):
        self.uid = None
        self.user = None
        self.parameter = b""
        self.room = None
        self.send_lock = threading.Lock()
        # Pushes and answers are small packets sent one after another: none
        # may wait for the acknowledgement of the one before.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # Pushes are sent with the lobby's lock held: a member that stops
        # reading must not stall every room, so a send may wait this long.
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_SNDTIMEO, struct.pack("ll", SEND_TIMEOUT, 0))

    def record(self):
        """A member: name, account id as text, status, player parameter."""
        return text(self.user) + text(str(self.uid).encode()) + bytes([0]) + text(self.parameter)

    def send(self, data):
        with self.send_lock:
            try:
                self.request.sendall(data)
            except OSError:
                # Part of a packet may have gone: the line cannot go on.
                # Its reader sees the end and leaves the room.
                try:
                    self.request.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def read_exact(self, n):
        out = b""
        while len(out) < n:
            try:
                chunk = self.request.recv(n - len(out))
            except OSError:
                return None
            if not chunk:
                return None
            out += chunk
        return out

    def handle(self):
        lobby = self.server.lobby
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
            with lobby.lock:
                lobby.leave(self)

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
        if account is None:
            self.send(packet(6, i32(NOT_LOGGED_IN)))
            return
        uid, name = account
        with lobby.lock:
            if self.uid is not None and self.uid != uid:
                lobby.leave(self)
            self.uid, self.user = uid, name.encode()
        self.send(packet(6, i32(0)))

    def dispatch(self, lobby, mid, r):
        if mid == 1:
            r.int()
            self.send(packet(2, i32(0)))
        elif mid == 3:
            self.send(packet(4, i32(0)))
            raise Malformed()  # the line ends here
        elif mid == 9:
            self.send(packet(10, i32(0)))
        elif mid == 5:
            self.login(lobby, r)
        elif self.user is None:
            self.send(packet(mid + 1, i32(NOT_LOGGED_IN)))
        elif mid == 11:
            name = r.blob()
            r.byte(), r.byte()
            most = r.short()
            data, self.parameter = r.blob(), r.blob()
            params = r.block()
            with lobby.lock:
                lobby.leave(self)
                room = {"id": lobby.next_room, "name": name, "max": max(1, min(most, 16)),
                        "members": [self], "data": data, "params": params}
                lobby.next_room += 1
                lobby.rooms[room["id"]] = room
                self.room = room
            self.send(packet(12, i32(0), i32(room["id"])))
        elif mid == 13:
            r.int()
            count = r.byte()
            offset = max(0, r.int())
            wanted = r.block()
            r.byte()
            with lobby.lock:
                rooms = [room for room in sorted(lobby.rooms.values(), key=lambda x: x["id"])
                         if all(room["params"].get(k, (0, None))[1] == v for k, (_, v) in wanted.items())]
                rooms = rooms[offset:offset + count]
                fields = [i32(0), i32(len(rooms))]
                for room in rooms:
                    # id, name, the master's name, four bytes (most members,
                    # closed, launched, 0), member count, id again, the
                    # game parameters.
                    fields += [i32(room["id"]), text(room["name"]), text(room["members"][0].user),
                               bytes([room["max"], 0, 0, 0]), i32(len(room["members"])), i32(room["id"]),
                               text(room["data"])]
            self.send(packet(14, *fields))
        elif mid == 15:
            room_id = r.int()
            r.byte()
            self.parameter = r.blob()
            with lobby.lock:
                room = lobby.rooms.get(room_id)
                if room is None:
                    code = NO_ROOM
                elif len(room["members"]) >= room["max"] and self not in room["members"]:
                    code = ROOM_FULL
                else:
                    code = 0
                    if self.room is not room:
                        lobby.leave(self)
                        for other in room["members"]:
                            other.send(packet(17, self.record()))
                        room["members"].append(self)
                        self.room = room
                members = room["members"] if code == 0 else []
                answer = [i32(code), i32(len(members))] + [m.record() for m in members]
            self.send(packet(16, *answer))
        elif mid == 19:
            with lobby.lock:
                lobby.leave(self)
            self.send(packet(20, i32(0)))
        # Other messages are not served by this reference lobby.


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128  # many players may connect at once


def make_server(host, port, accounts):
    """A lobby server bound to host:port (0: a free port); serve_forever
    runs it."""
    server = Server((host, port), Client)
    server.lobby = Lobby(accounts)
    return server


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", required=True, help="the web service's data folder (its session store)")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8650)
    args = parser.parse_args(argv)
    from nitrolane_service import Store  # the web service's accounts and sessions
    store = Store(os.path.join(args.data, "service.sqlite3"))
    server = make_server(args.host, args.port, store.lobby_account)
    print("lobby=%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
