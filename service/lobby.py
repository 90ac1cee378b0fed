#!/usr/bin/env python3
"""Nitrolane's reference lobby server: rooms for online races over TCP.

Written from the lobby protocol alone (it shares no code with online/).
Each packet: a 16-bit big-endian length of the rest (6 to 4096 bytes), the
bytes 1 and 2, a 32-bit big-endian message id, then the fields (big-endian
shorts and ints; strings and blobs with a 16-bit big-endian length). Every
answer has its request's id plus one and a 32-bit result code first. A
malformed packet closes the connection.

Usage: python3 service/lobby.py [--host 127.0.0.1] [--port 8650]
The first line on stdout names the port taken ("lobby=<port>").
"""

import argparse
import socketserver
import struct
import sys
import threading

MAX_BODY = 4096
MIN_BODY = 6
ROOM_FULL = 2
NO_ROOM = 3
NOT_LOGGED_IN = 4


class Malformed(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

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
    def __init__(self):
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
            other.send(packet(21, text(client.user)))
        if not room["members"]:
            self.rooms.pop(room["id"], None)


class Client(socketserver.BaseRequestHandler):
    def setup(self):
        self.user = None
        self.room = None
        self.send_lock = threading.Lock()

    def send(self, data):
        with self.send_lock:
            try:
                self.request.sendall(data)
            except OSError:
                pass

    def read_exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.request.recv(n - len(out))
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
            r.int()
            user = r.blob()
            r.byte()
            if not user:
                raise Malformed()
            self.user = user
            self.send(packet(6, i32(0)))
        elif self.user is None:
            self.send(packet(mid + 1, i32(NOT_LOGGED_IN)))
        elif mid == 11:
            name = r.blob()
            r.byte(), r.byte()
            most = r.short()
            data, _player = r.blob(), r.blob()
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
                    fields += [i32(room["id"]), text(room["name"]), bytes([len(room["members"])])]
            self.send(packet(14, *fields))
        elif mid == 15:
            room_id = r.int()
            r.byte()
            r.blob()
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
                            other.send(packet(17, text(self.user)))
                        room["members"].append(self)
                        self.room = room
            self.send(packet(16, i32(code), i32(room_id)))
        elif mid == 19:
            with lobby.lock:
                lobby.leave(self)
            self.send(packet(20, i32(0)))
        # Other messages are not served by this reference lobby.


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8650)
    args = parser.parse_args(argv)
    server = Server((args.host, args.port), Client)
    server.lobby = Lobby()
    print("lobby=%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
