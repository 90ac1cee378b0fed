#!/usr/bin/env python3
"""Nitrolane's reference online service: the web functions the game's
online client calls (configuration, accounts, login with a session token,
keep-alive, logout, the lobby server's address), over http and https.

Its data lives in one SQLite file, "service.sqlite3", in the folder given
with --data; its log, "service.log", beside it. The log holds the method,
the path, the function id and the outcome of each request: never a query,
a body, a password or a session token.

usage: nitrolane_service.py --data FOLDER [--host 127.0.0.1] [--http-port N]
           [--https-port N --cert FILE --key FILE] [--public-url URL]
           [--kgi N] [--lobby HOST:PORT] [--lobby-port N]
           [--game-server HOST:TCP:UDP | --game-server-program PATH]

Port 0 takes a free port. Once listening it prints one line,
"http=PORT https=PORT lobby=PORT" (0 for what does not run), and flushes it.
With --lobby-port the reference lobby (lobby.py) runs in this process on the
same store: its logins are checked against the sessions issued here. With
https the lobby speaks TLS too, with the same certificate. With
--game-server-program that lobby starts a game server for each launched room
(see lobby.py).
"""

import argparse
import hashlib
import hmac
import os
import secrets
import signal
import socket
import sqlite3
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_functions import WebFunctions  # noqa: E402
import lobby  # noqa: E402

# The request packing's 64 characters, index order (what the client's
# "BlobAlphabet" must match): none needs escaping in a form field.
ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
ALPHABET_INDEX = {c: i for i, c in enumerate(ALPHABET)}
SCRIPT_VERSION = "3"
SESSION_IDLE_SECONDS = 600
PBKDF2_ROUNDS = 100_000

# Error codes of the answers "f|id|r|e|code|".
E_UNKNOWN_FUNCTION = 1
E_BAD_REQUEST = 2
E_NOT_SIGNED_IN = 3
E_WRONG_LOGIN = 4
E_SECRET_IN_URL = 5
E_NAME_TAKEN = 48
E_WRONG_GAME = 101


def unpack(blob):
    """The bytes of a packed request: 6 bits a character, least significant
    bits first; bits past the last whole byte are dropped. One pass over the
    text: a megabyte-long field costs no more than its reading."""
    out = bytearray()
    value = 0
    bits = 0
    for c in blob:
        index = ALPHABET_INDEX.get(c)
        if index is None:
            raise ValueError("character outside the alphabet")
        value |= index << bits
        bits += 6
        if bits >= 8:
            out.append(value & 0xFF)
            value >>= 8
            bits -= 8
    return bytes(out)


class Store:
    """Accounts and sessions in SQLite; one connection behind a lock."""

    def __init__(self, path):
        self.lock = threading.Lock()
        self.db = sqlite3.connect(path, check_same_thread=False)
        # Write-ahead logging: a commit is one append, not a rewrite of the
        # journal with two syncs, and it still survives the process being
        # killed at any point.
        self.db.execute("PRAGMA journal_mode=WAL")
        self.db.execute("PRAGMA synchronous=NORMAL")
        self.db.executescript(
            """
            CREATE TABLE IF NOT EXISTS accounts (
                uid INTEGER PRIMARY KEY AUTOINCREMENT,
                name TEXT UNIQUE NOT NULL,
                salt BLOB NOT NULL,
                hash BLOB NOT NULL,
                email TEXT NOT NULL,
                country TEXT NOT NULL,
                logins INTEGER NOT NULL DEFAULT 0);
            CREATE TABLE IF NOT EXISTS sessions (
                token TEXT PRIMARY KEY,
                uid INTEGER NOT NULL,
                seen REAL NOT NULL);
            CREATE TABLE IF NOT EXISTS remembered (
                uid INTEGER PRIMARY KEY,
                hash BLOB NOT NULL);
            """
        )
        self.db.commit()

    @staticmethod
    def _hash(password, salt):
        return hashlib.pbkdf2_hmac("sha256", password.encode(), salt, PBKDF2_ROUNDS)

    def register(self, name, password, email, country):
        salt = secrets.token_bytes(16)
        with self.lock:
            try:
                cur = self.db.execute(
                    "INSERT INTO accounts (name, salt, hash, email, country) VALUES (?, ?, ?, ?, ?)",
                    (name, salt, self._hash(password, salt), email, country),
                )
                self.db.commit()
                return cur.lastrowid
            except sqlite3.IntegrityError:
                return None

    def _remembered(self, uid, key):
        """True when key is the user's current remember key."""
        with self.lock:
            row = self.db.execute("SELECT hash FROM remembered WHERE uid = ?", (uid,)).fetchone()
        return row is not None and hmac.compare_digest(hashlib.sha256(key.encode()).digest(), row[0])

    def login(self, name, password):
        """The password, or the remember key of the last login, signs the
        user in. Every login issues a new remember key (15 characters, the
        size of the game's remembered-login field) and ends the old one; only
        its hash is stored."""
        with self.lock:
            row = self.db.execute("SELECT uid, salt, hash FROM accounts WHERE name = ?", (name,)).fetchone()
        if not row:
            return None
        if not hmac.compare_digest(self._hash(password, row[1]), row[2]) and not self._remembered(row[0], password):
            return None
        token = secrets.token_urlsafe(24)
        remember = secrets.token_urlsafe(11)[:15]
        with self.lock:
            self.db.execute("UPDATE accounts SET logins = logins + 1 WHERE uid = ?", (row[0],))
            self.db.execute("INSERT INTO sessions (token, uid, seen) VALUES (?, ?, ?)", (token, row[0], time.time()))
            self.db.execute("INSERT OR REPLACE INTO remembered (uid, hash) VALUES (?, ?)",
                            (row[0], hashlib.sha256(remember.encode()).digest()))
            self.db.commit()
            logins = self.db.execute("SELECT logins FROM accounts WHERE uid = ?", (row[0],)).fetchone()[0]
        return row[0], logins, token, remember

    def session(self, token, uid):
        """True when the token is a live session of that user; it is then
        marked as seen."""
        now = time.time()
        with self.lock:
            self.db.execute("DELETE FROM sessions WHERE seen < ?", (now - SESSION_IDLE_SECONDS,))
            row = self.db.execute("SELECT uid FROM sessions WHERE token = ?", (token,)).fetchone()
            ok = row is not None and str(row[0]) == uid
            if ok:
                self.db.execute("UPDATE sessions SET seen = ? WHERE token = ?", (now, token))
            self.db.commit()
        return ok

    def lobby_account(self, token, uid):
        """(uid, name) of the account when the token is a live session of
        the user id given (text), else None: what the lobby binds a
        connection to."""
        if not self.session(token, uid):
            return None
        with self.lock:
            row = self.db.execute("SELECT uid, name FROM accounts WHERE uid = ?", (int(uid),)).fetchone()
        return (row[0], row[1]) if row else None

    def logins(self, uid):
        with self.lock:
            row = self.db.execute("SELECT logins FROM accounts WHERE uid = ?", (uid,)).fetchone()
        return row[0] if row else 0

    def logout(self, token):
        with self.lock:
            self.db.execute("DELETE FROM sessions WHERE token = ?", (token,))
            self.db.commit()


class Service:
    def __init__(self, args, store, log):
        self.args = args
        self.store = store
        self.log = log
        self.log_lock = threading.Lock()
        self.public_url = args.public_url
        self.web = WebFunctions(store, args.news)

    def write_log(self, line):
        with self.log_lock:
            self.log.write("%s %s\n" % (time.strftime("%Y-%m-%dT%H:%M:%S"), line))
            self.log.flush()

    def answer(self, text, via_post):
        """The answer text for one decoded request. A value the store cannot
        keep (a number past 64 bits, say) is answered as a bad request
        rather than dropping the line unanswered."""
        try:
            return self._answer(text, via_post)
        except (ValueError, OverflowError, sqlite3.Error):
            tokens = text.split("|")
            kind = tokens[0] if tokens[0] in ("f", "g") else "f"
            fn = tokens[1] if len(tokens) > 1 and tokens[1].isdigit() else "0"
            return "%s|%s|r|e|%d|" % (kind, fn, E_BAD_REQUEST), "error %d" % E_BAD_REQUEST

    def _answer(self, text, via_post):
        tokens = text.split("|")
        if len(tokens) < 2 or tokens[0] not in ("f", "g") or not tokens[1].isdigit():
            return None, "malformed"
        kind, fn = tokens[0], int(tokens[1])
        pairs = {}
        for i in range(2, len(tokens) - 1, 2):
            pairs.setdefault(tokens[i], tokens[i + 1])

        def ok(*fields):
            return "|".join(["%s|%d|r|s" % (kind, fn)] + [str(f) for f in fields]) + "|", "ok"

        def error(code, *fields):
            return "|".join(["%s|%d|r|e|%d" % (kind, fn, code)] + [str(f) for f in fields]) + "|", "error %d" % code

        if "p" in pairs and not via_post:
            return error(E_SECRET_IN_URL)
        if fn == 1:
            if pairs.get("i") != str(self.args.kgi):
                return error(E_WRONG_GAME, "latest", "1.0")
            return ok("KavrinURL", self.public_url, "type", 1, "KVPHPVerNo", SCRIPT_VERSION,
                      "KavrinMPURL", self.args.lobby, "latest", "1.0", "configured", 1)
        user = pairs.get("u", "")
        if fn == 11:
            for key in ("p", "e", "c"):
                if not pairs.get(key):
                    return error(E_BAD_REQUEST)
            if not user:
                return error(E_BAD_REQUEST)
            uid = self.store.register(user, pairs["p"], pairs["e"], pairs["c"])
            if uid is None:
                return error(E_NAME_TAKEN, "u", user[:10] + str(secrets.randbelow(1000)))
            return ok("u", uid)
        if fn == 15:
            found = self.store.login(user, pairs.get("p", ""))
            if not found:
                return error(E_WRONG_LOGIN)
            uid, logins, token, remember = found
            return ok("u", uid, "t", logins, "un", user, "n", user, "gct", 0, "sk", token, "rk", remember)
        # Every other function: the session token issued at login, for the
        # user it names.
        if not self.store.session(pairs.get("sk", ""), user):
            return error(E_NOT_SIGNED_IN)
        if fn == 16:
            return ok("t", self.store.logins(int(user)))
        if fn == 17:
            self.store.logout(pairs["sk"])
            return ok()
        if fn in (107, 108):
            return "%s|%d|r|s|%s" % (kind, fn, self.args.lobby), "ok"
        found = self.web.answer(kind, fn, int(user), pairs, tokens, ok, error)
        if found is not None:
            return found
        return error(E_UNKNOWN_FUNCTION)


def make_handler(service):
    class Handler(BaseHTTPRequestHandler):
        server_version = "NitrolaneService/1"
        # The status line, headers and body leave in one write when the
        # request ends, not in two small ones the second of which waits for
        # the client's delayed acknowledgement.
        wbufsize = 1 << 16
        disable_nagle_algorithm = True

        def log_message(self, format, *args):
            pass  # the service's own log says what may be said

        def handle_one_request(self):
            try:
                super().handle_one_request()
            except (ssl.SSLError, ConnectionError, OSError):
                self.close_connection = True

        def _path(self):
            return urllib.parse.urlsplit(self.path).path

        def _reply(self, text):
            body = text.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def _serve(self, form, via_post):
            fields = urllib.parse.parse_qs(form, keep_blank_values=True)
            blob = fields.get("b", [""])[0]
            try:
                text = unpack(blob).decode("utf-8")
            except (ValueError, UnicodeDecodeError):
                text = ""
            answer, outcome = service.answer(text, via_post) if text else (None, "malformed")
            fn = text.split("|")[1] if text.count("|") >= 2 else "-"
            service.write_log("%s %s f=%s %s" % (self.command, self._path(), fn, outcome))
            self._reply(answer if answer is not None else "")

        def do_GET(self):
            self._serve(urllib.parse.urlsplit(self.path).query, False)

        def do_POST(self):
            try:
                length = int(self.headers.get("Content-Length", "0"))
            except ValueError:
                length = 0
            if length < 0 or length > 1 << 20:
                self.send_error(413)
                return
            self._serve(self.rfile.read(length).decode("latin-1"), True)

    return Handler


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # Connections waiting to be accepted: the default of 5 refuses players
    # who connect at the same moment.
    request_queue_size = 128

    def handle_error(self, request, client_address):
        pass  # a refused handshake or a dropped connection ends one request only


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--http-port", type=int, default=8642)
    parser.add_argument("--https-port", type=int)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--public-url", help="the service URL the configuration hands out; {http} and {https} "
                        "stand for the ports taken")
    parser.add_argument("--kgi", type=int, default=7)
    parser.add_argument("--lobby", help="the lobby address handed out (default: the lobby run here, else "
                        "127.0.0.1:7651)")
    parser.add_argument("--lobby-port", type=int, help="run the reference lobby here on this port (0: a free one)")
    parser.add_argument("--game-server", type=lobby.game_server_address,
                        help="HOST:TCP:UDP that the lobby pushes to a room's members when its game is launched")
    parser.add_argument("--game-server-program",
                        help="the game server program the lobby starts for each launched room")
    parser.add_argument("--news", help="an RSS file served as the news feed (default: one made from the week)")
    args = parser.parse_args(argv)
    if args.https_port is not None and not (args.cert and args.key):
        parser.error("--https-port needs --cert and --key")

    os.makedirs(args.data, exist_ok=True)
    store = Store(os.path.join(args.data, "service.sqlite3"))
    log = open(os.path.join(args.data, "service.log"), "a", encoding="utf-8")
    service = Service(args, store, log)
    handler = make_handler(service)

    servers = [Server((args.host, args.http_port), handler)]
    https_port = 0
    if args.https_port is not None:
        secure = Server((args.host, args.https_port), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(args.cert, args.key)
        # The handshake runs in the request's own thread.
        secure.socket = context.wrap_socket(secure.socket, server_side=True, do_handshake_on_connect=False)
        https_port = secure.server_address[1]
        servers.append(secure)
    lobby_port = 0
    if args.lobby_port is not None:
        lobby_server = lobby.make_server(args.host, args.lobby_port, store.lobby_account, args.game_server,
                                         args.cert if args.https_port is not None else None, args.key,
                                         args.game_server_program)
        lobby_port = lobby_server.server_address[1]
        servers.append(lobby_server)
    if not args.lobby:
        args.lobby = "%s:%d" % (args.host, lobby_port) if lobby_port else "127.0.0.1:7651"
    http_port = servers[0].server_address[1]
    if not service.public_url:
        service.public_url = "http://%s:{http}/ope/service.php" % args.host
    service.public_url = service.public_url.replace("{http}", str(http_port)).replace("{https}", str(https_port))

    def stop(*_):
        for s in servers:
            threading.Thread(target=s.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}) for s in servers]
    for t in threads:
        t.start()
    print("http=%d https=%d lobby=%d" % (http_port, https_port, lobby_port), flush=True)
    service.write_log("started http=%d https=%d lobby=%d" % (http_port, https_port, lobby_port))
    for t in threads:
        t.join()
    for s in servers:
        s.server_close()
        if hasattr(s, "lobby"):
            s.lobby.close()
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
