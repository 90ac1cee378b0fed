"""A small client of the reference service for its own tests and its load
driver: starts the service on free loopback ports, speaks the web functions
(packed form posts) and the binary lobby protocol. Written from the
protocol, not from the service's code."""

import http.client
import os
import socket
import struct
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(os.path.dirname(HERE), "nitrolane_service.py")
ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
GAME_ID = 7


def pack(data):
    """Bytes as the request packing: 6 bits a character, least significant
    bits first."""
    out = []
    # Three bytes make four characters exactly: the text grows with the
    # data, not with its square.
    whole = len(data) - len(data) % 3
    for i in range(0, whole, 3):
        value = data[i] | data[i + 1] << 8 | data[i + 2] << 16
        out.append(ALPHABET[value & 63] + ALPHABET[value >> 6 & 63] + ALPHABET[value >> 12 & 63] +
                   ALPHABET[value >> 18])
    value = int.from_bytes(data[whole:], "little")
    out += [ALPHABET[(value >> s) & 63] for s in range(0, 8 * (len(data) - whole), 6)]
    return "".join(out)


def request_text(kind, fn, *pairs):
    return "|".join([kind, str(fn)] + [str(p) for p in pairs]) + "|"


class Service:
    """The service as a child process on free ports (http and the lobby)."""

    def __init__(self, data, extra=(), stderr=None):
        self.data = data
        self.process = subprocess.Popen(
            [sys.executable, SERVICE, "--data", data, "--http-port", "0", "--lobby-port", "0", *extra],
            stdout=subprocess.PIPE, stderr=stderr, text=True)
        line = self.process.stdout.readline()
        fields = dict(f.split("=") for f in line.split())
        self.http, self.https, self.lobby = int(fields["http"]), int(fields["https"]), int(fields["lobby"])

    def stop(self, kill=False):
        if self.process.poll() is None:
            (self.process.kill if kill else self.process.terminate)()
        self.process.wait(timeout=30)
        self.process.stdout.close()

    def alive(self):
        return self.process.poll() is None

    def call(self, text, timeout=30):
        """The answer's fields (split at '|') to one request posted."""
        return call(self.http, text, timeout)


def post(port, body, timeout=30):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        conn.request("POST", "/ope/service.php", body=body,
                     headers={"Content-Type": "application/x-www-form-urlencoded"})
        response = conn.getresponse()
        return response.status, response.read().decode("utf-8", "replace")
    finally:
        conn.close()


def call(port, text, timeout=30):
    status, answer = post(port, "b=" + urllib.parse.quote(pack(text.encode())), timeout)
    if status != 200:
        raise RuntimeError("http status %d" % status)
    return answer.split("|")


class Web:
    """One player's web connection, kept from one request to the next (the
    service keeps it open for a client that does not ask it to close); a
    new one is made when the service closed it."""

    def __init__(self, port, timeout=30, source=None):
        self.port, self.timeout = port, timeout
        self.source = (source, 0) if source else None
        self.conn = None

    def call(self, text):
        body = "b=" + urllib.parse.quote(pack(text.encode()))
        for attempt in (0, 1):
            if self.conn is None:
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=self.timeout,
                                                       source_address=self.source)
            try:
                self.conn.request("POST", "/ope/service.php", body=body,
                                  headers={"Content-Type": "application/x-www-form-urlencoded"})
                response = self.conn.getresponse()
                answer = response.read().decode("utf-8", "replace")
            except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
                # The service ended an idle kept connection: once more on a
                # new one.
                self.close()
                if attempt:
                    raise
                continue
            if response.will_close:
                self.close()
            if response.status != 200:
                raise RuntimeError("http status %d" % response.status)
            return answer.split("|")

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


def register(port, name, password="secret-pass"):
    return call(port, request_text("f", 11, "u", name, "p", password, "e", name + "@example.org", "c", "GB"))


def login(port, name, password="secret-pass"):
    """(uid text, session token) of a login, or None."""
    answer = call(port, request_text("f", 15, "u", name, "p", password))
    if answer[3] != "s":
        return None
    fields = dict(zip(answer[4::2], answer[5::2]))
    return fields["u"], fields["sk"]


# --- the lobby --------------------------------------------------------------
def text(b):
    return struct.pack(">H", len(b)) + b


def lobby_packet(message_id, *fields):
    body = b"\x01\x02" + struct.pack(">i", message_id) + b"".join(fields)
    return struct.pack(">H", len(body)) + body


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        out = self.data[self.at:self.at + n]
        if len(out) != n:
            raise ValueError("short packet")
        self.at += n
        return out

    def int(self):
        return struct.unpack(">i", self.take(4))[0]

    def text(self):
        return self.take(struct.unpack(">H", self.take(2))[0])

    def record(self):
        name, uid, _status, _parameter = self.text(), self.text(), self.take(1), self.text()
        return name, uid


class Lobby:
    """One lobby connection. Pushes that arrive while waiting for an answer
    are handed to on_push(message id, Reader)."""

    def __init__(self, port, on_push=None, timeout=30, source=None):
        # source: the loopback address to connect from (127.0.0.2, ...), as
        # a player on another machine would have one of its own.
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                             source_address=(source, 0) if source else None)
        self.on_push = on_push or (lambda mid, r: None)
        self.timeout = timeout

    def close(self):
        self.sock.close()

    def _exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                raise ConnectionError("lobby closed the connection")
            out += chunk
        return out

    def read(self):
        """(message id, Reader over the fields) of the next packet."""
        body = self._exact(struct.unpack(">H", self._exact(2))[0])
        r = Reader(body)
        r.take(2)
        return r.int(), r

    def ask(self, message_id, *fields):
        """The answer's Reader (at its result code) to one request."""
        self.sock.sendall(lobby_packet(message_id, *fields))
        while True:
            mid, r = self.read()
            if mid == message_id + 1:
                return r
            self.on_push(mid, r)

    def wait(self, condition, seconds=30):
        """Takes the packets that come (each handed to on_push) until
        condition() holds, for at most `seconds` in all (however busy the
        machine, what is due arrives within them). True when it held."""
        deadline = time.monotonic() + seconds
        try:
            while not condition():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.sock.settimeout(left)
                try:
                    mid, r = self.read()
                except socket.timeout:
                    return condition()
                self.on_push(mid, r)
            return True
        finally:
            self.sock.settimeout(self.timeout)

    def handshake_and_login(self, uid, token):
        self.ask(1, struct.pack(">i", 1))
        r = self.ask(5, struct.pack(">i", GAME_ID), text(uid.encode()), b"\x01", text(token.encode()))
        return r.int()

    def create(self, name, most=4):
        r = self.ask(11, text(name), b"\x00\x00", struct.pack(">h", most), text(b"data"), text(b"p"), b"\x00")
        code = r.int()
        return code, (r.int() if code == 0 else None)

    def rooms(self, count=20):
        """[(room id, member count, most members)]"""
        r = self.ask(13, struct.pack(">i", 0), bytes([count]), struct.pack(">i", 0), b"\x00", b"\x00")
        r.int()
        found = []
        for _ in range(r.int()):
            room_id = r.int()
            r.text(), r.text()
            most = r.take(4)[0]
            members = r.int()
            r.int(), r.text()
            found.append((room_id, members, most))
        return found

    def listed(self, count=20):
        """[(name, master's name, member count, game data)] of the open
        rooms the lobby lists."""
        r = self.ask(13, struct.pack(">i", 0), bytes([count]), struct.pack(">i", 0), b"\x00", b"\x00")
        r.int()
        found = []
        for _ in range(r.int()):
            r.int()
            name, master = r.text(), r.text()
            r.take(4)
            members = r.int()
            r.int()
            found.append((name, master, members, r.text()))
        return found

    def join(self, room_id):
        """(code, [(name, uid)] of the members, the joiner included)."""
        r = self.ask(15, struct.pack(">i", room_id), b"\x00", text(b"p"))
        code = r.int()
        if code != 0:
            return code, []  # a refused join carries its code alone
        return code, [r.record() for _ in range(r.int())]

    def leave(self):
        return self.ask(19).int()

    def keep_alive(self):
        return self.ask(9).int()
