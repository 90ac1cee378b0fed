#!/usr/bin/env python3
"""Load on the reference service over loopback: N simulated players (200 by
default) sign in, then for a given time (60 s by default) post scores, read
leaderboards and join and leave lobby rooms. Prints requests per second and
the p50/p99 latency of each kind of request and of all of them, then checks
that nothing was lost: every player's best score is in the store, and every
lobby push reached the members it was owed to. Exits 1 when something was
lost or a request failed.

    python3 bench/service/load.py [--clients 200] [--seconds 60] [--pause 2]

Each player waits a random time between its rounds (a score posted, a
leaderboard read, a lobby step), on average --pause seconds, and signs in
after such a wait too: players of a real game do not all act at once.

The service runs as its own process on free ports with a fresh data folder;
accounts are made before the clock starts (their password hashing is not the
load measured, their times are shown as "register"), sign-ins are measured.
Each player keeps its web connection from one request to the next, as the
service allows, and connects from a loopback address of its own
(127.1.x.y), as from a machine of its own: the service's limits per address
(connections, sign-in back-off) apply as to real players. Besides each kind, the figures are given for all requests
and for all but sign-in and registration (the two that hash a password on
purpose slowly), with the load average and the listen-queue overflows of
the run.

Run it on two cores, service and driver alike:
    taskset -c 0,1 python3 bench/service/load.py
"""

import argparse
import collections
import os
import random
import shutil
import sqlite3
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "service", "tests"))
import wire  # noqa: E402

BOARDS = 4
SCORE_TYPE = 1  # the highest score is kept


class Player(threading.Thread):
    def __init__(self, index, service, until, start, ledger, pause):
        super().__init__(daemon=True)
        self.pause = pause
        self.index, self.service, self.until, self.start_gate = index, service, until, start
        self.name = "load%03d" % index
        self.address = "127.1.%d.%d" % (index // 250, index % 250 + 1)  # the player's own machine
        self.rng = random.Random(index)
        self.latency = collections.defaultdict(list)
        self.spans = []  # (kind, start, end) of every request
        self.failures = []
        self.best = {}
        self.ledger = ledger
        self.room = None
        self.view = set()  # the names this player believes share its room
        self.got_join = collections.Counter()  # (receiver, joiner)
        self.got_leave = collections.Counter()  # (receiver, leaver)
        self.owed_join = collections.Counter()
        self.together = collections.Counter()  # frozenset pairs, each joining counted once

    def timed(self, kind, call):
        begun = time.perf_counter()
        result = call()
        ended = time.perf_counter()
        self.latency[kind].append(ended - begun)
        self.spans.append((kind, begun, ended))
        return result

    def on_push(self, mid, r):
        if mid == 17:
            joiner = r.record()[0].decode()
            self.got_join[(self.name, joiner)] += 1
            if joiner in self.view:
                self.failures.append("%s told twice that %s joined" % (self.name, joiner))
            self.view.add(joiner)
        elif mid == 21:
            r.text()
            leaver = r.text().decode()
            self.got_leave[(self.name, leaver)] += 1
            if leaver not in self.view:
                self.failures.append("%s told that %s left, never told it joined" % (self.name, leaver))
            self.view.discard(leaver)

    def web(self, kind, text):
        answer = self.timed(kind, lambda: self.connection.call(text))
        if answer[3] != "s":
            self.failures.append("%s: %s answered %s" % (self.name, kind, "|".join(answer)))
        return answer

    def lobby_step(self):
        if self.room is not None and self.rng.random() < 0.5:
            code = self.timed("lobby leave", self.lobby.leave)
            if code != 0:
                self.failures.append("%s: leave answered %d" % (self.name, code))
            self.room, self.view = None, set()
            return
        if self.room is not None:
            return
        rooms = self.timed("lobby list", self.lobby.rooms)
        open_rooms = [room for room, members, most in rooms if members < most]
        if open_rooms:
            code, members = self.timed("lobby join", lambda: self.lobby.join(self.rng.choice(open_rooms)))
            if code == 0:
                names = {m[0].decode() for m in members}
                self.room, self.view = True, names - {self.name}
                for other in self.view:
                    self.owed_join[(other, self.name)] += 1
                    self.together[frozenset((other, self.name))] += 1
            return
        code, _ = self.timed("lobby create", lambda: self.lobby.create(self.name.encode(), 4))
        if code != 0:
            self.failures.append("%s: create answered %d" % (self.name, code))
        else:
            self.room, self.view = True, set()

    def run(self):
        try:
            self.start_gate.wait()
            time.sleep(self.rng.uniform(0, 2 * self.pause))
            self.connection = wire.Web(self.service.http, source=self.address)
            answer = self.timed("sign in", lambda: self.connection.call(wire.request_text("f", 15, "u", self.name,
                                                                                          "p", "secret-pass")))
            fields = dict(zip(answer[4::2], answer[5::2]))
            self.uid, self.token = fields["u"], fields["sk"]
            self.lobby = wire.Lobby(self.service.lobby, on_push=self.on_push, source=self.address)
            code = self.timed("lobby login", lambda: self.lobby.handshake_and_login(self.uid, self.token))
            if code != 0:
                self.failures.append("%s: lobby login answered %d" % (self.name, code))
                return
            head = "f|%%d|u|%s|sk|%s|" % (self.uid, self.token)
            while time.monotonic() < self.until:
                board, score = self.rng.randrange(BOARDS), self.rng.randrange(1, 1_000_000)
                self.web("post score", head % 110 + "l|%d|t|%d|s|%d|" % (board, SCORE_TYPE, score))
                self.best[board] = max(self.best.get(board, 0), score)
                self.web("leaderboard", head % 111 + "l|%d|t|%d|p|10|x|0|" % (board, SCORE_TYPE))
                self.lobby_step()
                time.sleep(min(self.rng.uniform(0, 2 * self.pause), max(0.0, self.until - time.monotonic())))
            if self.room is not None:
                self.timed("lobby leave", self.lobby.leave)
                self.room = None
        except Exception as e:  # reported, and counted as a failure
            self.failures.append("%s: %r" % (self.name, e))
        finally:
            self.ledger.wait()

    def drain(self):
        """After every player has left its room: what was still on the way
        arrives before the keep-alive's answer."""
        try:
            self.lobby.keep_alive()
            self.lobby.close()
            self.connection.close()
        except Exception as e:
            self.failures.append("%s: %r" % (self.name, e))


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p / 100 * len(values)))] * 1000 if values else 0.0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--pause", type=float, default=2.0, help="mean seconds between a player's rounds")
    args = parser.parse_args(argv)

    data = tempfile.mkdtemp(prefix="service_load_")
    # Each player connects from a loopback address of its own, as players
    # on their own machines do: the service's caps and sign-in back-off per
    # address stay as a real service has them.
    service = wire.Service(data, ["--max-connections", str(4 * args.clients + 64)])
    registered = []
    overflows = listen_overflows()
    load_before = os.getloadavg()
    try:
        # Accounts first, several at a time: their password hashing is set-up.
        names = ["load%03d" % i for i in range(args.clients)]

        def make(part):
            for n in part:
                begun = time.perf_counter()
                wire.register(service.http, n)
                registered.append(time.perf_counter() - begun)

        makers = [threading.Thread(target=make, args=(names[k::8],)) for k in range(8)]
        for t in makers:
            t.start()
        for t in makers:
            t.join()

        start, ledger = threading.Barrier(args.clients + 1), threading.Barrier(args.clients + 1)
        began = time.monotonic()
        players = [Player(i, service, began + args.seconds, start, ledger, args.pause) for i in range(args.clients)]
        for p in players:
            p.start()
        start.wait()
        began = time.monotonic()
        ledger.wait()
        elapsed = time.monotonic() - began
        for p in players:
            p.drain()
        for p in players:
            p.join()
        service.stop()
        lost = check(players, os.path.join(data, "service.sqlite3"))
    finally:
        if service.alive():
            service.stop()
        shutil.rmtree(data, ignore_errors=True)

    load_after = os.getloadavg()
    overflows = listen_overflows() - overflows if overflows is not None else None
    by_kind = collections.defaultdict(list)
    for p in players:
        for kind, values in p.latency.items():
            by_kind[kind] += values
    measured = [v for values in by_kind.values() for v in values]
    by_kind["register"] = registered
    everything = measured + registered
    routine = [v for kind, values in by_kind.items() if kind not in ("sign in", "register") for v in values]
    print("service load: %d players, %.1f s, %d requests, %.0f requests/s"
          % (args.clients, elapsed, len(measured), len(measured) / elapsed))
    print("load average (1, 5, 15 min): before %.2f %.2f %.2f, after %.2f %.2f %.2f; cores %d; "
          "listen-queue overflows %s" % (load_before + load_after + (len(os.sched_getaffinity(0)),) +
                                         ("unknown" if overflows is None else overflows,)))
    print("%-26s %8s %9s %9s %9s" % ("request", "count", "p50 ms", "p99 ms", "max ms"))
    rows = [(kind, by_kind[kind]) for kind in sorted(by_kind)]
    rows += [("all", everything), ("all but sign-in/register", routine)]
    # Once every player has signed in: the service's steady state, without
    # the password hashing that crowds the first seconds.
    settled = max(end for p in players for kind, _, end in p.spans if kind in ("sign in", "lobby login"))
    steady = [end - start for p in players for kind, start, end in p.spans
              if kind not in ("sign in", "register") and start > settled]
    rows.append(("  after every sign-in", steady))
    for kind, values in rows:
        if values:
            print("%-26s %8d %9.1f %9.1f %9.1f" % (kind, len(values), percentile(values, 50),
                                                   percentile(values, 99), max(values) * 1000))
    failures = [f for p in players for f in p.failures] + lost
    for f in failures[:20]:
        print("LOST OR FAILED:", f)
    print("nothing lost" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


def listen_overflows():
    """The system's count of connections dropped for a full listen queue,
    or None where it cannot be read."""
    try:
        with open("/proc/net/netstat") as f:
            lines = f.read().split("\n")
    except OSError:
        return None
    for names, values in zip(lines[::2], lines[1::2]):
        if names.startswith("TcpExt:"):
            table = dict(zip(names.split()[1:], values.split()[1:]))
            return int(table.get("ListenOverflows", 0))
    return None


def check(players, store_path):
    """What the store and the lobby's pushes say against what was sent."""
    lost = []
    db = sqlite3.connect(store_path)
    uids = dict(db.execute("SELECT name, uid FROM accounts"))
    kept = {(uid, board): score for uid, board, score in
            db.execute("SELECT uid, board, score FROM scores WHERE type = ? AND slot = 0", (SCORE_TYPE,))}
    db.close()
    for p in players:
        for board, best in p.best.items():
            if kept.get((uids[p.name], board)) != best:
                lost.append("%s board %d: stored %s, best posted %d" % (p.name, board,
                                                                        kept.get((uids[p.name], board)), best))
    owed, got_join, got_leave, together = (collections.Counter() for _ in range(4))
    for p in players:
        owed += p.owed_join
        got_join += p.got_join
        got_leave += p.got_leave
        together += p.together
    if owed != got_join:
        lost.append("join pushes: %d owed, %d received; differing %s" % (
            sum(owed.values()), sum(got_join.values()), list((owed - got_join) + (got_join - owed))[:5]))
    # Two players who shared a room: whichever left first, the other was told.
    for pair, count in together.items():
        a, b = sorted(pair)
        told = got_leave[(a, b)] + got_leave[(b, a)]
        if told != count:
            lost.append("%s and %s shared a room %d times, %d leave pushes" % (a, b, count, told))
    return lost


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
