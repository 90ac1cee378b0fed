"""Caps on the connections a listener holds at once: in all, and from any
one address. A connection over a cap is closed as soon as it is accepted,
so that one machine opening thousands of connections and sending nothing
holds neither threads nor memory, and the players on other machines are
still served. Read time-outs (set by each handler) end the connections
that are held and idle. And the back-off of failed password checks, per
address, per name and per name on an address."""

import hashlib
import ipaddress
import threading
import time
from collections import OrderedDict


def is_loopback(address):
    """True for an address of this machine's loopback device (IPv4, IPv6
    or IPv4 mapped into IPv6)."""
    try:
        ip = ipaddress.ip_address(address.split("%")[0])
    except ValueError:
        return False
    if ip.version == 6 and ip.ipv4_mapped is not None:
        ip = ip.ipv4_mapped
    return ip.is_loopback


class ConnectionCaps:
    """A mixin for socketserver servers (before the server class in the
    bases). max_connections and max_per_address are set per server."""

    max_connections = 512
    max_per_address = 64

    def __init__(self, *args, **kwargs):
        self._held_lock = threading.Lock()
        self._held = {}  # request -> address
        self._per_address = {}
        super().__init__(*args, **kwargs)

    def _caps(self):
        return self._held_lock

    def verify_request(self, request, client_address):
        address = client_address[0]
        with self._caps():
            if len(self._held) >= self.max_connections or \
                    self._per_address.get(address, 0) >= self.max_per_address:
                return False
            self._held[request] = address
            self._per_address[address] = self._per_address.get(address, 0) + 1
        return True

    def shutdown_request(self, request):
        with self._caps():
            address = self._held.pop(request, None)
            if address is not None:
                left = self._per_address[address] - 1
                if left:
                    self._per_address[address] = left
                else:
                    del self._per_address[address]
        super().shutdown_request(request)

    def held(self):
        """The connections held now."""
        with self._caps():
            return len(self._held)


class Backoff:
    """Failed attempts counted per key (an address, a name, a pair). The first
    `free` failures cost nothing; after them attempts go one at a time, the
    next only once a wait has passed since the last failure: `base`
    seconds, doubled with each further failure up to `most`. Failures are
    forgotten `forget` seconds after the last one. admit() answers at once
    (it never sleeps) with the seconds to wait (0 lets an attempt go on,
    counted in flight until done()) and the failures and attempts in flight
    the key had before it."""

    def __init__(self, free=5, base=1.0, most=60.0, forget=900.0, size=20000, clock=None):
        self.free, self.base, self.most, self.forget, self.size = free, base, most, forget, size
        self.clock = clock or time.monotonic
        self.lock = threading.Lock()
        self.entries = {}  # key -> [failures, in flight, not before, last failure]

    def _delay(self, failures):
        return min(self.base * 2 ** min(failures - self.free, 32), self.most)

    def _entry(self, key, now):
        """The key's entry, made when missing; failures forgotten once due."""
        entry = self.entries.get(key)
        if entry is None:
            if len(self.entries) >= self.size:
                self._prune(now)
            entry = self.entries[key] = [0, 0, 0.0, now]
        elif not entry[1] and now - entry[3] > self.forget:
            entry[0], entry[2] = 0, 0.0
        return entry

    def used(self, key):
        """The failures (not yet forgotten) and attempts in flight the key
        has, without counting an attempt."""
        now = self.clock()
        with self.lock:
            entry = self.entries.get(key)
            if entry is None:
                return 0
            if not entry[1] and now - entry[3] > self.forget:
                return 0
            return entry[0] + entry[1]

    def since_failure(self, key):
        """Seconds since the key's last failure (None without one)."""
        now = self.clock()
        with self.lock:
            entry = self.entries.get(key)
            return now - entry[3] if entry is not None and entry[0] else None

    def admit(self, key):
        now = self.clock()
        with self.lock:
            entry = self._entry(key, now)
            failures, in_flight, not_before = entry[0], entry[1], entry[2]
            used = failures + in_flight
            if used >= self.free:
                if now < not_before:
                    return not_before - now, used
                if in_flight:
                    return self.base, used  # one at a time past the free ones
            entry[1] += 1
            return 0, used

    def done(self, key, failed):
        self._end(key, True, failed)

    def fail(self, key):
        """A failure of an attempt this back-off did not admit."""
        self._end(key, False, True)

    def _end(self, key, admitted, failed):
        now = self.clock()
        with self.lock:
            if admitted and key not in self.entries:
                return
            entry = self._entry(key, now)
            if admitted:
                entry[1] = max(entry[1] - 1, 0)
            if failed:
                entry[0] += 1
                entry[3] = now
                if entry[0] >= self.free:
                    entry[2] = now + self._delay(entry[0])

    def clear(self, key):
        with self.lock:
            entry = self.entries.get(key)
            if entry is not None and not entry[1]:
                del self.entries[key]
            elif entry is not None:
                entry[0], entry[2] = 0, 0.0

    def _prune(self, now):
        """Makes room: the forgotten first, then the oldest half of the
        rest (none with an attempt in flight)."""
        idle = [(e[3], k) for k, e in self.entries.items() if not e[1]]
        for last, key in idle:
            if now - last > self.forget:
                del self.entries[key]
        if len(self.entries) >= self.size:
            for _, key in sorted(idle)[:len(idle) // 2]:
                self.entries.pop(key, None)


class SignIns:
    """Back-off for password checks, per address, per name and per name on
    an address (a pair). What tells a guesser from the player is where the
    attempt comes from and what it has failed before:

    - A machine that signed a name in before (a known pair) is held only by
      its own failures at that name: a guesser elsewhere, or behind the same
      address guessing other names (a home router, a campus), cannot hold
      the player there.
    - Elsewhere the address's back-off holds it (guessing from one machine
      slows that machine, up to a minute between guesses, whatever names it
      tries), and so do its own failures at the name: PAIR_FREE of them are
      free, and they are always checked, however many others guess that
      name; after them the name's back-off holds it too (one check at a time
      for all such, up to NAME_MOST seconds apart). A player on a machine new
      to the name is checked at once, a typo or two included; guessing one
      name from many machines costs PAIR_FREE guesses for each machine, then
      waits its turn with every other.

    - An address held by its failures still checks a name it has not failed
      at (nor has one in flight), HELD_GAP seconds or more after its last
      failure, through a lane of its own (`held`, a back-off per address that
      only such checks feed): a player new to a shared address (a campus, a
      carrier, the first sign-in after registering) gets in within a few
      seconds beside a guesser there trying other names. A wrong password
      checked there is answered as a refusal, with the address's wait, and
      counts as the address's failure. A guesser that goes on at once after
      a wrong password and waits out each refusal gets no more checks than
      before (its next guess comes within the gap); one that times its
      guesses on the lane gets at most the lane's back-off more.
    - The lane takes names in turn: a name refused at the held address waits
      there (HELD_KEEP seconds from its last try), and its turn comes when
      it tries again and no name that began waiting before it has tried
      again within the last HELD_TURN seconds. A first try is never a turn:
      a guesser trying a new name each time, however fast or slow, never
      takes the lane (nor drives its back-off up), so the player's second
      try is checked; one that keeps its names trying takes its turns in
      the order they began, the player's among them. A name in line is told
      to try again within HELD_TURN seconds (what is left of HELD_GAP, when
      only that holds its turn), not the address's wait.

    Guessing a name from the very machine that name signs in from is held by
    that pair's back-off, the player's typed password with it (nothing tells
    them apart but the password); the remembered login is not (see
    nitrolane_service.py). Nothing here waits: a refused attempt is answered
    at once, and holds no hashing thread or lock others need."""

    NAME_MOST = 10.0
    PAIR_FREE = 3
    HELD_FREE = 3
    HELD_GAP = 2.0
    HELD_TURN = 3.0  # a waiting name that tried this recently keeps the turn from later ones
    HELD_KEEP = 120.0  # a waiting name keeps its place this long after its last try (past the longest wait)
    HELD_NAMES = 128  # names waiting at one address
    HELD_ALL = 20000  # names waiting at all addresses
    KNOWN = 20000  # (name, address) pairs remembered as the player's own

    def __init__(self, clock=None):
        self.addresses = Backoff(most=60.0, clock=clock)
        self.names = Backoff(most=self.NAME_MOST, clock=clock)
        self.pairs = Backoff(free=self.PAIR_FREE, most=60.0, clock=clock)
        self.held = Backoff(free=self.HELD_FREE, most=60.0, clock=clock)
        self.lock = threading.Lock()
        self.known = {}  # (name, address) -> None, oldest first
        self.clock = clock or time.monotonic
        # address -> {name: [last try, tries]} in the order the names began
        # waiting there; addresses least recently tried at first.
        self.waiting = OrderedDict()
        self.waiting_count = 0

    def admit(self, name, address):
        """(0, ticket) when the check may go on (hand the ticket to done()
        after it), else (the seconds to wait, None)."""
        # Names are kept as digests of a fixed size: the line and the
        # back-off tables hold a few bytes a name, however long the names
        # a caller hands in.
        name = hashlib.blake2b(name.lower().encode("utf-8", "surrogatepass"), digest_size=16).digest()
        pair = (name, address)
        with self.lock:
            known = pair in self.known
        admitted = []

        def gate(backoff, key):
            wait, used = backoff.admit(key)
            if wait:
                for earlier, held in admitted:
                    earlier.done(held, False)
            else:
                admitted.append((backoff, key))
            return wait, used

        held = 0  # the address's wait, for a check let through its held lane
        wait = 0 if known else gate(self.addresses, address)[0]
        since = self.addresses.since_failure(address) if wait else None
        if wait and self.pairs.used(pair) == 0 and since is not None:
            if not self._turn(address, name):
                # In line: its turn may come at its next try, which need
                # not wait out the address's back-off.
                wait = min(wait, self.HELD_TURN)
            elif since < self.HELD_GAP:
                wait = min(wait, self.HELD_GAP - since)
            else:
                held = wait
                wait = gate(self.held, address)[0]
                if wait:
                    # Its turn, with the lane closed: it keeps the turn by
                    # trying again within HELD_TURN, so it is told no more.
                    wait = min(wait, self.HELD_TURN)
        if not wait:
            wait, used = gate(self.pairs, pair)
            # Past its free guesses at the name, a machine waits its turn at
            # the name with every other.
            if not wait and not known and used >= self.PAIR_FREE:
                wait = gate(self.names, name)[0]
        if wait:
            return wait, None
        if not known:
            self._leave(address, name)  # checked: its turn is taken
        return 0, (name, pair, known, admitted, address, held)

    def _turn(self, address, name):
        """Counts a try of the name at the held address: True when it is the
        name's turn on the held lane (it has tried there before, and no name
        that began waiting before it has tried again within HELD_TURN)."""
        now = self.clock()
        with self.lock:
            names = self.waiting.get(address)
            if names is None:
                names = self.waiting[address] = OrderedDict()
            self.waiting.move_to_end(address)
            entry = names.get(name)
            if entry is not None and now - entry[0] > self.HELD_KEEP:
                del names[name]  # gone too long: waits anew, behind the others
                self.waiting_count -= 1
                entry = None
            if entry is None:
                if len(names) >= self.HELD_NAMES:
                    self._evict(names, now)
                self._make_room(address)
                names[name] = [now, 1]
                self.waiting_count += 1
                return False
            turn = True
            for other, (last, tries) in names.items():
                if other == name:
                    break
                if tries > 1 and now - last <= self.HELD_TURN:
                    turn = False
                    break
            entry[0], entry[1] = now, entry[1] + 1
            return turn

    def _evict(self, names, now):
        """Makes room at one address: the names not tried within HELD_KEEP,
        else the one that began waiting first of those that tried only
        once (a name tried anew each time), else the least recently tried."""
        gone = [name for name, (last, _) in names.items() if now - last > self.HELD_KEEP]
        if not gone:
            once = [name for name, (_, tries) in names.items() if tries == 1]
            gone = once[:1] or [min(names, key=lambda name: names[name][0])]
        for name in gone:
            del names[name]
        self.waiting_count -= len(gone)

    def _make_room(self, address):
        """Keeps the waiting names of all addresses under HELD_ALL: the
        addresses least recently tried at (not this one) give theirs up
        first."""
        while self.waiting_count >= self.HELD_ALL:
            oldest = next(iter(self.waiting))
            if oldest == address:
                break
            self.waiting_count -= len(self.waiting.pop(oldest))

    def _leave(self, address, name):
        with self.lock:
            names = self.waiting.get(address)
            if names is not None and names.pop(name, None) is not None:
                self.waiting_count -= 1
                if not names:
                    del self.waiting[address]

    def done(self, ticket, ok):
        """Ends a check admit() let go on; a failed check that passed a held
        address answers the seconds to tell (a refusal), else 0."""
        name, pair, known, admitted, address, held = ticket
        for backoff, key in admitted:
            backoff.done(key, not ok)
        if not ok and held:
            self.addresses.fail(address)
        if not ok and not known and (self.names, name) not in admitted:
            self.names.fail(name)  # a free guess counts toward the name's back-off
        if ok:
            self.pairs.clear(pair)
            with self.lock:
                self.known.pop(pair, None)
                self.known[pair] = None
                while len(self.known) > self.KNOWN:
                    del self.known[next(iter(self.known))]
        return 0 if ok else held
