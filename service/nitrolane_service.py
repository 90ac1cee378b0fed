#!/usr/bin/env python3
"""Nitrolane's reference online service: the web functions the game's
online client calls (configuration, accounts, login with a session token,
keep-alive, logout, the lobby server's address), over http and https.

Its data lives in one SQLite file, "service.sqlite3", in the folder given
with --data (made mode 0700, its files 0600); its log, "service.log",
beside it. With https on, plain http listens on the loopback address only. The log holds the method,
the path, the function id and the outcome of each request: never a query,
a body, a password or a session token.

usage: nitrolane_service.py --data FOLDER [--host 127.0.0.1] [--http-port N]
           [--https-port N --cert FILE --key FILE] [--public-url URL]
           [--kgi N] [--lobby HOST:PORT] [--lobby-port N]
           [--game-server HOST:TCP:UDP | --game-server-program PATH]
           [--read-timeout S] [--login-timeout S] [--max-connections N]
           [--max-per-address N] [--challenge-tracks LIST] [--challenge-cars LIST]
       nitrolane_service.py --data FOLDER --add-account NAME PASSWORD

Port 0 takes a free port. Once listening it prints one line,
"http=PORT https=PORT lobby=PORT" (0 for what does not run), and flushes it.
With --lobby-port the reference lobby (lobby.py) runs in this process on the
same store: its logins are checked against the sessions issued here. With
https the lobby speaks TLS too, with the same certificate. With
--game-server-program that lobby starts a game server for each launched room
(see lobby.py).
"""

import argparse
import errno
import hashlib
import hmac
import io
import ipaddress
import math
import os
import re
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
import web_functions  # noqa: E402
from web_functions import WebFunctions, plain  # noqa: E402
from limits import ConnectionCaps, SignIns, is_loopback  # noqa: E402
import lobby  # noqa: E402

# The request packing's 64 characters, index order (what the client's
# "BlobAlphabet" must match): none needs escaping in a form field.
ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
ALPHABET_INDEX = {c: i for i, c in enumerate(ALPHABET)}
SCRIPT_VERSION = "3"
SESSION_IDLE_SECONDS = 600
SESSION_SEEN_STEP = 15
PBKDF2_ROUNDS = 100_000

# Error codes of the answers "f|id|r|e|code|".
E_UNKNOWN_FUNCTION = 1
E_BAD_REQUEST = 2
E_NOT_SIGNED_IN = 3
E_WRONG_LOGIN = 4
E_SECRET_IN_URL = 5
E_NAME_REFUSED = 6
E_SECRET_IN_CLEAR = 7
E_TRY_LATER = 8
E_NOT_AVAILABLE = 9
E_NAME_TAKEN = 48
E_WRONG_GAME = 101


# An account name: what a game server lets in and what the games publish
# (at most 15 characters, none that a list or a log could take for a
# separator or that could make it look like another's name).
# Checked with fullmatch: "$" would also match before a final line feed.
ACCOUNT_NAME = re.compile(r"[A-Za-z0-9_.@-]{1,15}")
NAME_RULE = "names are 1 to 15 letters, digits or . _ - @"
# Logged fields are cut at this many characters.
LOG_FIELD = 64


def log_field(value):
    """A value as one log field: backslashes, control and non-ASCII
    characters escaped (no field can start a line of its own), cut at
    LOG_FIELD characters."""
    text = str(value)
    cut = len(text) > LOG_FIELD
    out = text[:LOG_FIELD].encode("unicode_escape").decode("ascii").replace(" ", "\\x20")
    return out + "..." if cut else out


def token_hash(token):
    """What the store keeps of a session token: a copy of the store alone
    signs nobody in."""
    return hashlib.sha256(token.encode()).hexdigest()


def open_store(folder):
    """The store in the data folder, which only this user may enter: the
    folder 0700, the store, its write-ahead log and the service's log 0600
    (also when an older run left them readable)."""
    os.umask(0o077)
    os.makedirs(folder, exist_ok=True)
    os.chmod(folder, 0o700)
    path = os.path.join(folder, "service.sqlite3")
    for name in ("service.sqlite3", "service.sqlite3-wal", "service.sqlite3-shm", "service.log"):
        try:
            os.chmod(os.path.join(folder, name), 0o600)
        except FileNotFoundError:
            pass
    return Store(path)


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
        self.swept = 0.0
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
        # Sessions keep the SHA-256 of their token; one kept in clear by an
        # older run is ended.
        self.db.execute("DELETE FROM sessions WHERE length(token) != 64")
        # Names are unique without regard to case, as the games compare
        # them. A store made before may hold names that differ only by
        # case; register checks that rule itself then.
        try:
            self.db.execute("CREATE UNIQUE INDEX IF NOT EXISTS accounts_name_nocase ON accounts (name COLLATE NOCASE)")
        except sqlite3.IntegrityError:
            pass
        self.db.commit()

    # Password hashing is slow on purpose; a crowd signing in at once must
    # not take every core from the other requests: at most this many hash
    # at a time, one core always left for the rest.
    hashing = threading.BoundedSemaphore(max(1, len(os.sched_getaffinity(0)) - 1))

    @classmethod
    def _hash(cls, password, salt):
        with cls.hashing:
            return hashlib.pbkdf2_hmac("sha256", password.encode(), salt, PBKDF2_ROUNDS)

    def register(self, name, password, email, country):
        """The new account's id, or None when the name is taken (in any
        letter case). The password is hashed before the store's lock is
        taken: the hashing is slow on purpose and must not stall every
        other request. A name outside the rule raises ValueError."""
        if not ACCOUNT_NAME.fullmatch(name):
            raise ValueError(NAME_RULE)
        salt = secrets.token_bytes(16)
        hashed = self._hash(password, salt)
        with self.lock:
            if self.db.execute("SELECT 1 FROM accounts WHERE name = ? COLLATE NOCASE", (name,)).fetchone():
                return None
            try:
                cur = self.db.execute(
                    "INSERT INTO accounts (name, salt, hash, email, country) VALUES (?, ?, ?, ?, ?)",
                    (name, salt, hashed, email, country),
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

    def remembered(self, name, key):
        """True when key is the remember key of the named account's last
        login: a check without hashing."""
        with self.lock:
            row = self.db.execute("SELECT uid FROM accounts WHERE name = ?", (name,)).fetchone()
        return row is not None and self._remembered(row[0], key)

    def login(self, name, password):
        """The password, or the remember key of the last login, signs the
        user in. Every login issues a new remember key (15 characters, the
        size of the game's remembered-login field: 88 random bits) and ends
        the old one; only its hash is stored."""
        with self.lock:
            row = self.db.execute("SELECT uid, salt, hash FROM accounts WHERE name = ?", (name,)).fetchone()
        if not row:
            return None
        if not self._remembered(row[0], password) and not hmac.compare_digest(self._hash(password, row[1]), row[2]):
            return None
        token = secrets.token_urlsafe(24)
        remember = secrets.token_urlsafe(11)[:15]
        with self.lock:
            self.db.execute("UPDATE accounts SET logins = logins + 1 WHERE uid = ?", (row[0],))
            self.db.execute("INSERT INTO sessions (token, uid, seen) VALUES (?, ?, ?)",
                            (token_hash(token), row[0], time.time()))
            self.db.execute("INSERT OR REPLACE INTO remembered (uid, hash) VALUES (?, ?)",
                            (row[0], hashlib.sha256(remember.encode()).digest()))
            self.db.commit()
            logins = self.db.execute("SELECT logins FROM accounts WHERE uid = ?", (row[0],)).fetchone()[0]
        return row[0], logins, token, remember

    def session(self, token, uid):
        """True when the token is a live session of that user; it is then
        marked as seen. Only a mark older than SESSION_SEEN_STEP seconds is
        written, and idle sessions are swept at most that often: most
        requests then only read the store."""
        now = time.time()
        hashed = token_hash(token)
        with self.lock:
            if now - self.swept >= SESSION_SEEN_STEP:
                self.db.execute("DELETE FROM sessions WHERE seen < ?", (now - SESSION_IDLE_SECONDS,))
                self.db.commit()
                self.swept = now
            row = self.db.execute("SELECT uid, seen FROM sessions WHERE token = ?", (hashed,)).fetchone()
            ok = row is not None and str(row[0]) == uid and row[1] >= now - SESSION_IDLE_SECONDS
            if ok and now - row[1] >= SESSION_SEEN_STEP:
                self.db.execute("UPDATE sessions SET seen = ? WHERE token = ?", (now, hashed))
                self.db.commit()
        return ok

    def session_live(self, token, uid):
        """True when the token is a live session of that user (uid as
        text); only reads the store, marking nothing as seen."""
        with self.lock:
            row = self.db.execute("SELECT uid, seen FROM sessions WHERE token = ?", (token_hash(token),)).fetchone()
        return row is not None and str(row[0]) == uid and row[1] >= time.time() - SESSION_IDLE_SECONDS

    def lobby_account(self, token, uid):
        """(uid, name) of the account when the token is a live session of
        the user id given (text), else None: what the lobby binds a
        connection to."""
        if not self.session(token, uid):
            return None
        with self.lock:
            row = self.db.execute("SELECT uid, name FROM accounts WHERE uid = ?", (int(uid),)).fetchone()
        return (row[0], row[1]) if row else None

    def account_named(self, name):
        """True when an account has the name in any letter case."""
        with self.lock:
            return self.db.execute("SELECT 1 FROM accounts WHERE name = ? COLLATE NOCASE", (name,)).fetchone() \
                is not None

    def logins(self, uid):
        with self.lock:
            row = self.db.execute("SELECT logins FROM accounts WHERE uid = ?", (uid,)).fetchone()
        return row[0] if row else 0

    def logout(self, token):
        with self.lock:
            self.db.execute("DELETE FROM sessions WHERE token = ?", (token_hash(token),))
            self.db.commit()


class Service:
    def __init__(self, args, store, log, clock=None):
        """clock: the back-off's (time.monotonic unless a test steps one)."""
        self.args = args
        self.store = store
        self.log = log
        self.log_lock = threading.Lock()
        self.public_url = args.public_url
        self.web = WebFunctions(store, args.news, tracks=args.challenge_tracks, cars=args.challenge_cars)
        self.sign_ins = SignIns(clock)
        # Called with the account id after a logout (the lobby ends that
        # account's connections).
        self.on_logout = lambda uid: None

    def write_log(self, line):
        with self.log_lock:
            self.log.write("%s %s\n" % (time.strftime("%Y-%m-%dT%H:%M:%S"), line))
            self.log.flush()

    def answer(self, text, via_post, in_clear=False, address=""):
        """The answer text for one decoded request. A value the store cannot
        keep (a number past 64 bits, say) is answered as a bad request
        rather than dropping the line unanswered. in_clear: the request
        came over plain http from another machine, where no password or
        session token may travel. address: the client's, for the back-off
        of failed sign-ins."""
        try:
            return self._answer(text, via_post, in_clear, address)
        except (ValueError, OverflowError, sqlite3.Error):
            tokens = text.split("|")
            kind = tokens[0] if tokens[0] in ("f", "g") else "f"
            fn = tokens[1] if len(tokens) > 1 and tokens[1].isdigit() else "0"
            return "%s|%s|r|e|%d|" % (kind, fn, E_BAD_REQUEST), "error %d" % E_BAD_REQUEST

    def _answer(self, text, via_post, in_clear, address):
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
        if in_clear and ("p" in pairs or "sk" in pairs or fn in (11, 15)):
            return error(E_SECRET_IN_CLEAR, "m", "use https")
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
            if not ACCOUNT_NAME.fullmatch(user):
                return error(E_NAME_REFUSED, "m", NAME_RULE)
            if not plain(pairs["e"]) or not plain(pairs["c"]):
                return error(E_BAD_REQUEST)
            uid = self.store.register(user, pairs["p"], pairs["e"], pairs["c"])
            if uid is None:
                return error(E_NAME_TAKEN, "u", user[:10] + str(secrets.randbelow(1000)))
            return ok("u", uid)
        if fn == 15:
            # A name no account can have is refused before the back-off
            # keeps it: a guesser's megabyte-long names would pile up there.
            if not ACCOUNT_NAME.fullmatch(user):
                return error(E_NAME_REFUSED, "m", NAME_RULE)
            # Failed checks back off (limits.SignIns): a refusal is answered
            # at once, before the slow hashing. The remember key of the last
            # login passes by: it costs no hashing, and 88 random bits are
            # not guessed, so a guesser holding the player's name (from the
            # player's own address, say) holds no remembered login.
            secret = pairs.get("p", "")
            wait, ticket = (0, None) if self.store.remembered(user, secret) else self.sign_ins.admit(user, address)
            if wait:
                return error(E_TRY_LATER, "m", "too many failed sign-ins; try again in %d s" % math.ceil(wait))
            found, held = None, 0
            try:
                found = self.store.login(user, secret)
            finally:
                if ticket:
                    held = self.sign_ins.done(ticket, found is not None)
            if not found and held:
                # Checked only because the right password would have got in
                # past its address's back-off: told as the refusal it is.
                return error(E_TRY_LATER, "m", "too many failed sign-ins; try again in %d s" % math.ceil(held))
            if not found:
                return error(E_WRONG_LOGIN)
            uid, logins, token, remember = found
            return ok("u", uid, "t", logins, "un", user, "n", user, "gct", 0, "sk", token, "rk", remember)
        if fn == 52:
            # Password retrieval: this service keeps no way to reach a
            # player (the e-mail address is not checked); the host sets a
            # new password.
            return error(E_NOT_AVAILABLE, "m", "not available on this service")
        # Every other function: the session token issued at login, for the
        # user it names.
        if not self.store.session(pairs.get("sk", ""), user):
            return error(E_NOT_SIGNED_IN)
        if fn == 16:
            return ok("t", self.store.logins(int(user)))
        if fn == 17:
            self.store.logout(pairs["sk"])
            self.on_logout(int(user))
            return ok()
        if fn in (107, 108):
            return "%s|%d|r|s|%s" % (kind, fn, self.args.lobby), "ok"
        found = self.web.answer(kind, fn, int(user), pairs, tokens, ok, error)
        if found is not None:
            return found
        return error(E_UNKNOWN_FUNCTION)


class DeadlineReader(io.RawIOBase):
    """A web connection's reads against its handler's deadline: each
    waits only what is left of it, so a request trickled a byte at a time
    takes no longer than a request sent at once may."""

    def __init__(self, handler):
        super().__init__()
        self.handler = handler

    def readable(self):
        return True

    def readinto(self, buffer):
        handler = self.handler
        left = handler.deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("the request took too long")
        handler.connection.settimeout(left)
        count = handler.connection.recv_into(buffer)
        if handler.waiting and count:
            # The request has begun: all of it must arrive within the
            # time from here.
            handler.waiting = False
            handler.deadline = time.monotonic() + handler.timeout
        return count


def make_handler(service):
    class Handler(BaseHTTPRequestHandler):
        server_version = "NitrolaneService/1"
        # A client that says so keeps its connection for its next request:
        # no new connection (and TLS handshake) for each one.
        protocol_version = "HTTP/1.1"
        # A request (or the next one on a kept connection) that does not
        # begin within this time, or does not arrive whole within it once
        # begun, ends its connection.
        timeout = service.args.read_timeout
        # The status line, headers and body leave in one write when the
        # request ends, not in two small ones the second of which waits for
        # the client's delayed acknowledgement.
        wbufsize = 1 << 16
        disable_nagle_algorithm = True

        def log_message(self, format, *args):
            pass  # the service's own log says what may be said

        def setup(self):
            super().setup()
            self.rfile = io.BufferedReader(DeadlineReader(self))

        def handle_one_request(self):
            # One deadline for the whole request, not one for each read.
            self.waiting = True
            self.deadline = time.monotonic() + self.timeout
            try:
                super().handle_one_request()
            except (ssl.SSLError, ConnectionError, OSError):
                self.close_connection = True

        def _path(self):
            return urllib.parse.urlsplit(self.path).path

        def _reply(self, text):
            body = text.encode()
            # The answer may take the whole time to leave, whatever the
            # request's deadline left.
            self.connection.settimeout(self.timeout)
            self.send_response(200)
            # The length stands before the last header line: the game's
            # reader takes a value only up to a line end inside the header,
            # and would wait for the close of a kept connection otherwise.
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            self.wfile.write(body)

        def _serve(self, form, via_post):
            fields = urllib.parse.parse_qs(form, keep_blank_values=True)
            blob = fields.get("b", [""])[0]
            try:
                text = unpack(blob).decode("utf-8")
            except (ValueError, UnicodeDecodeError):
                text = ""
            in_clear = not isinstance(self.connection, ssl.SSLSocket) and not is_loopback(self.client_address[0])
            answer, outcome = service.answer(text, via_post, in_clear, self.client_address[0]) if text \
                else (None, "malformed")
            fn = text.split("|")[1] if text.count("|") >= 2 else "-"
            service.write_log("%s %s f=%s %s" % (log_field(self.command), log_field(self._path()), log_field(fn),
                                                 outcome))
            self._reply(answer if answer is not None else "")

        def do_GET(self):
            self._serve(urllib.parse.urlsplit(self.path).query, False)

        def do_POST(self):
            try:
                length = int(self.headers.get("Content-Length", "0"))
            except ValueError:
                length = 0
            if length < 0 or length > 1 << 20:
                self.close_connection = True  # its body is not read
                self.send_error(413)
                return
            self._serve(self.rfile.read(length).decode("latin-1"), True)

    return Handler


class Server(ConnectionCaps, ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # Connections waiting to be accepted: the default of 5 refuses players
    # who connect at the same moment, and 128 overflowed under load.
    request_queue_size = 1024

    def handle_error(self, request, client_address):
        pass  # a refused handshake or a dropped connection ends one request only


def numbers(low, high):
    """An argparse type: a comma-separated list of whole numbers from low
    to high."""
    def parse(text):
        try:
            values = tuple(int(v) for v in text.split(","))
        except ValueError:
            raise argparse.ArgumentTypeError("comma-separated whole numbers")
        if not values or any(v < low or v > high for v in values):
            raise argparse.ArgumentTypeError("numbers from %d to %d" % (low, high))
        return values
    return parse


def add_account(folder, name, password):
    """Makes an account in the store of the folder (the service may be
    running on it) and says in one line how that went: 0 when made, 1 when
    the name is taken in some letter case, 2 when it breaks the rule."""
    try:
        uid = open_store(folder).register(name, password, "", "")
    except ValueError as refused:
        print("No account made: %s." % refused)
        return 2
    if uid is None:
        print("No account made: the name %r is taken (no two names differ only by letter case)." % name)
        return 1
    print("Account %r made (id %d) in %s." % (name, uid, folder))
    return 0


def game_server_option(text):
    """An argparse type: --game-server's HOST:TCP:UDP, with the form and an
    example in the refusal (the lobby's own reader only names the form)."""
    try:
        host, tcp, udp = lobby.game_server_address(text)
        # The ports are the last two fields; a colon left in the host is
        # taken only as part of an IPv6 address ("host:1:2:3" is no host).
        if ":" in host:
            ipaddress.IPv6Address(host[1:-1] if host[0] == "[" and host[-1] == "]" else host)
        return host, tcp, udp
    except (ValueError, argparse.ArgumentTypeError):
        raise argparse.ArgumentTypeError(
            "%r is not HOST:TCP:UDP (the game server's host, its TCP port and its UDP port, each port 1 to "
            "65535, for instance 127.0.0.1:7000:7001)" % text)


# The options that name a port: a listener's (0 takes a free port) and the
# lobby's address handed out to the games (HOST:PORT, a port they can reach).
PORT_OPTIONS = (("--http-port", "http_port"), ("--https-port", "https_port"), ("--lobby-port", "lobby_port"))


def port_refusal(args):
    """The line that refuses a port option out of range (a socket would
    take it for an overflow, not a port), else None."""
    for option, field in PORT_OPTIONS:
        port = getattr(args, field)
        if port is not None and not 0 <= port <= 65535:
            return "%s %d is not a port: give one from 0 to 65535 (0 takes a free port)" % (option, port)
    if args.lobby is not None:
        host, _, port = args.lobby.rpartition(":")
        port = port.split("/")[0]
        if not host or not re.fullmatch("[0-9]{1,5}", port) or not 0 < int(port) <= 65535:
            return "--lobby %r is not HOST:PORT with a port from 1 to 65535 (for instance 127.0.0.1:8650)" \
                % args.lobby
    return None


# What each listener is called and the option that moves it, for the line
# that says its port is taken.
LISTENERS = {"http": ("web functions, http", "--http-port"),
             "https": ("web functions, https", "--https-port"),
             "lobby": ("lobby", "--lobby-port")}


class CannotListen(Exception):
    pass


def listening(what, host, port, make):
    """make() binds a listener of the kind named by what on host:port; a
    refusal becomes one line for a person (which port, and how to choose
    another) instead of the socket's traceback."""
    try:
        return make()
    except OSError as refused:
        name, option = LISTENERS[what]
        if refused.errno == errno.EADDRINUSE:
            raise CannotListen("port %d (%s) is already in use on %s, by another run of the service or another "
                               "program: stop that, or choose another port with %s PORT"
                               % (port, name, host, option))
        if refused.errno == errno.EACCES:
            raise CannotListen("port %d (%s) is not open to this user: choose one above 1023 with %s PORT"
                               % (port, name, option))
        raise CannotListen("cannot listen on %s port %d (%s): %s; choose the address with --host, the port "
                           "with %s PORT" % (host, port, name, refused.strerror or refused, option))


def start_listeners(args, server, servers, service):
    """Binds the service's listeners into servers (http, then https, then the
    lobby) and gives the lobby's port (0 without one); CannotListen when a
    port cannot be had, with the listeners made so far in servers."""
    # With https on, plain http is for this machine only: passwords and
    # session tokens never cross the network in clear.
    http_host = args.host
    if args.https_port is not None and not is_loopback(args.host):
        http_host = "::1" if ":" in args.host else "127.0.0.1"
    servers.append(listening("http", http_host, args.http_port, lambda: server(http_host, args.http_port)))
    if args.https_port is not None:
        secure = listening("https", args.host, args.https_port, lambda: server(args.host, args.https_port))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(args.cert, args.key)
        # The handshake runs in the request's own thread.
        secure.socket = context.wrap_socket(secure.socket, server_side=True, do_handshake_on_connect=False)
        servers.append(secure)
    lobby_port = 0
    if args.lobby_port is not None:
        lobby_server = listening("lobby", args.host, args.lobby_port, lambda: lobby.make_server(
            args.host, args.lobby_port, service.store.lobby_account, args.game_server,
            args.cert if args.https_port is not None else None, args.key, args.game_server_program,
            service.store.account_named))
        lobby_server.max_connections, lobby_server.max_per_address = args.max_connections, args.max_per_address
        lobby_server.login_timeout = args.login_timeout
        lobby_port = lobby_server.server_address[1]
        servers.append(lobby_server)
        service.on_logout = lobby_server.lobby.sign_out
        warning = lobby.game_server_warning(args.game_server, args.game_server_program)
        if warning:
            print(warning, file=sys.stderr, flush=True)
    return lobby_port


def options():
    """The command line's parser."""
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
    parser.add_argument("--game-server", type=game_server_option,
                        help="HOST:TCP:UDP that the lobby pushes to a room's members when its game is launched")
    parser.add_argument("--game-server-program",
                        help="the game server program the lobby starts for each launched room")
    parser.add_argument("--news", help="an RSS file served as the news feed (default: one made from the week)")
    parser.add_argument("--read-timeout", type=float, default=10.0,
                        help="seconds a web connection may stay silent between requests, and a request may "
                        "take to arrive once begun (10)")
    parser.add_argument("--login-timeout", type=float, default=10.0,
                        help="seconds a lobby connection has to log in, however it sends (10)")
    parser.add_argument("--max-connections", type=int, default=512,
                        help="connections held at once by each listener (512)")
    parser.add_argument("--max-per-address", type=int, default=64,
                        help="connections held at once from one address by each listener (64)")
    parser.add_argument("--challenge-tracks", type=numbers(1, 12), default=web_functions.CHALLENGE_TRACKS,
                        help="the track numbers (1 to 12, comma-separated) the weekly challenge may name "
                        "(default: the sample data's, 1)")
    parser.add_argument("--challenge-cars", type=numbers(0, 1 << 30), default=web_functions.CHALLENGE_CARS,
                        help="the car ids (comma-separated) the weekly challenge may name (default: the sample "
                        "data's, 1,2)")
    parser.add_argument("--add-account", nargs=2, metavar=("NAME", "PASSWORD"),
                        help="make an account in the store of --data, say how that went, and exit")
    return parser


def parsed(argv):
    """The command line's options; one refused is said on the error output
    and ends the program with status 2 (--help prints the help and ends it
    with 0). Nothing is made on disk before this: tools/serve.sh asks it
    first."""
    parser = options()
    args = parser.parse_args(argv)
    if args.add_account:
        return args
    refused = port_refusal(args)
    if refused:
        print("Nitrolane service: %s." % refused, file=sys.stderr, flush=True)
        sys.exit(2)
    if args.https_port is not None and not (args.cert and args.key):
        parser.error("--https-port needs --cert and --key")
    return args


def main(argv):
    args = parsed(argv)
    if args.add_account:
        return add_account(args.data, *args.add_account)

    store = open_store(args.data)
    log = open(os.path.join(args.data, "service.log"), "a", encoding="utf-8")
    service = Service(args, store, log)
    handler = make_handler(service)

    def server(host, port):
        made = Server((host, port), handler)
        made.max_connections, made.max_per_address = args.max_connections, args.max_per_address
        return made

    servers = []
    try:
        lobby_port = start_listeners(args, server, servers, service)
    except CannotListen as refused:
        for s in servers:
            s.server_close()
            if hasattr(s, "lobby"):
                s.lobby.close()
        log.close()
        print("Nitrolane service: %s." % refused, file=sys.stderr, flush=True)
        return 1
    if not args.lobby:
        args.lobby = "%s:%d" % (args.host, lobby_port) if lobby_port else "127.0.0.1:7651"
    http_port = servers[0].server_address[1]
    https_port = servers[1].server_address[1] if args.https_port is not None else 0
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
    # Joined a little at a time: a stop signal that lands on another thread
    # is handled only once this one runs again.
    for t in threads:
        while t.is_alive():
            t.join(0.5)
    for s in servers:
        s.server_close()
        if hasattr(s, "lobby"):
            s.lobby.close()
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
