"""The reference service's game functions: leaderboards, friends, messages,
user data, the news feed and the weekly challenge, all in the service's
SQLite file. Every value reaches SQL as a bound parameter.

Leaderboards keep each player's best score per board, type and slot: for
type 2 (race times) the lowest, for any other type the highest.
"""

import re
import time
import xml.etree.ElementTree as ET

TIME_TYPE = 2
# What a week's challenge may name: the tracks (the service's numbers 1 to
# 12) and the car ids that the players' game data has. The defaults are the
# sample data set's: its one track (number 1) and its two cars (ids 1 and
# 2; the game reads a car id above its car count less one as car 0, so its
# motorbike, id 3, cannot be named).
CHALLENGE_TRACKS = (1,)
CHALLENGE_CARS = (1, 2)
# Monday of the challenge's week 1.
CHALLENGE_EPOCH = time.mktime((2026, 1, 5, 0, 0, 0, 0, 0, -1))
WEEK_SECONDS = 7 * 24 * 3600
MAX_PAGE = 100
MAX_TEXT = 4096
# The extra values a score may carry (slots 1 and up, slot 0 the score):
# the games post two with the experience board and none with a race time,
# and read back as many columns after each score as the board has slots.
MAX_EXTRA_VALUES = 2
# No car drives a lap of any track in under this (the games refuse a
# finish under this times the race's laps); the service is told no race's
# laps (a score names its board and type only, an upload its week), so its
# floor is one lap's: a race time under it is no finish.
FASTEST_LAP_MS = 10000
# The longest race time kept: the most the race's own timers show (the HUD's
# 99:59.99, game/race/RaceHud.cpp) and that a board's time text
# ("mm:ss.mmm") holds in its two digits of minutes.
LONGEST_RACE_MS = 99 * 60000 + 59999
# What the games read every value of a board or of the challenge as (a
# score, an extra value, a time, a best score): a signed 32-bit number, the
# C library's atoi (online/KvApi.cpp). A value past it would be shown as another one (2^32 as
# 0), so none is kept.
GAME_INT_MIN, GAME_INT_MAX = -(1 << 31), (1 << 31) - 1
GAME_NUMBER = re.compile(r"-?[0-9]{1,20}")

SCHEMA = """
CREATE TABLE IF NOT EXISTS scores (
    uid INTEGER NOT NULL, board INTEGER NOT NULL, type INTEGER NOT NULL,
    slot INTEGER NOT NULL, score INTEGER NOT NULL, at REAL NOT NULL,
    PRIMARY KEY (uid, board, type, slot));
CREATE TABLE IF NOT EXISTS friends (
    uid INTEGER NOT NULL, fid INTEGER NOT NULL, confirmed INTEGER NOT NULL,
    PRIMARY KEY (uid, fid));
CREATE TABLE IF NOT EXISTS messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT, sender INTEGER NOT NULL,
    recipient INTEGER NOT NULL, type INTEGER NOT NULL, title TEXT NOT NULL,
    body TEXT NOT NULL, created TEXT NOT NULL, read INTEGER NOT NULL DEFAULT 0,
    sender_deleted INTEGER NOT NULL DEFAULT 0, recipient_deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS user_data (
    uid INTEGER NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL,
    PRIMARY KEY (uid, key));
CREATE TABLE IF NOT EXISTS challenge_weeks (
    week INTEGER PRIMARY KEY, start INTEGER NOT NULL, end INTEGER NOT NULL,
    track INTEGER NOT NULL, car INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS challenge_times (
    week INTEGER NOT NULL, uid INTEGER NOT NULL, time INTEGER NOT NULL,
    PRIMARY KEY (week, uid));
"""


def plain(text):
    """True for a text with no control character: one line, that no list
    or page can show as two."""
    return not any(ord(c) < 0x20 or ord(c) == 0x7F for c in text)


def game_value(text, low=GAME_INT_MIN, high=GAME_INT_MAX):
    """A posted score, extra value or time: decimal ASCII digits with an
    optional '-', as the games write it, from low to high; else None."""
    if not text or not GAME_NUMBER.fullmatch(text):
        return None
    value = int(text)
    return value if low <= value <= high else None


def number(text, default=0):
    try:
        return int(text)
    except (TypeError, ValueError):
        return default


class WebFunctions:
    def __init__(self, store, news_path=None, clock=time.time, tracks=CHALLENGE_TRACKS, cars=CHALLENGE_CARS):
        self.store = store
        self.tracks, self.cars = tuple(tracks), tuple(cars)
        self.db = store.db
        self.lock = store.lock
        self.news_path = news_path
        self.clock = clock
        with self.lock:
            self.db.executescript(SCHEMA)
            # A value kept by an older version that the games cannot read
            # (they would list 2^32 as 0) is no score; it would also outrank
            # every real one of its player.
            self.db.execute("DELETE FROM scores WHERE score NOT BETWEEN ? AND ?", (GAME_INT_MIN, GAME_INT_MAX))
            self.db.execute("DELETE FROM challenge_times WHERE time NOT BETWEEN ? AND ?", (GAME_INT_MIN, GAME_INT_MAX))
            self.db.commit()

    # --- helpers -------------------------------------------------------
    def _query(self, sql, args=()):
        with self.lock:
            return self.db.execute(sql, args).fetchall()

    def _change(self, sql, args=()):
        with self.lock:
            cur = self.db.execute(sql, args)
            self.db.commit()
            return cur

    def _name(self, uid):
        rows = self._query("SELECT name FROM accounts WHERE uid = ?", (uid,))
        return rows[0][0] if rows else ""

    def _country(self, uid):
        rows = self._query("SELECT country FROM accounts WHERE uid = ?", (uid,))
        return rows[0][0] if rows else ""

    def _accounts(self, uids):
        """{uid: (name, country)} of the accounts, in one query."""
        if not uids:
            return {}
        rows = self._query("SELECT uid, name, country FROM accounts WHERE uid IN (%s)" % ",".join("?" * len(uids)),
                           tuple(uids))
        return {r[0]: (r[1], r[2]) for r in rows}

    def _uid(self, name):
        rows = self._query("SELECT uid FROM accounts WHERE name = ?", (name,))
        return rows[0][0] if rows else None

    def answer(self, kind, fn, uid, pairs, tokens, ok, error):
        """The answer for a game function, or None when fn is not one."""
        table = self.G_FUNCTIONS if kind == "g" else self.F_FUNCTIONS
        handler = table.get(fn)
        if handler is None:
            return None
        return handler(self, uid, pairs, tokens, ok, error)

    # --- leaderboards --------------------------------------------------
    def _better(self, kind):
        return "<" if kind == TIME_TYPE else ">"

    def _post(self, uid, board, kind, slot, score):
        rows = self._query("SELECT score FROM scores WHERE uid = ? AND board = ? AND type = ? AND slot = ?",
                           (uid, board, kind, slot))
        better = not rows or (score < rows[0][0] if kind == TIME_TYPE else score > rows[0][0])
        if better:
            self._change("INSERT OR REPLACE INTO scores (uid, board, type, slot, score, at) VALUES (?, ?, ?, ?, ?, ?)",
                         (uid, board, kind, slot, score, self.clock()))

    def _ranked(self, board, kind):
        """[(uid, score)] best first; ties go to whoever posted first."""
        order = "ASC" if kind == TIME_TYPE else "DESC"
        return self._query("SELECT uid, score FROM scores WHERE board = ? AND type = ? AND slot = 0 "
                           "ORDER BY score %s, at ASC" % order, (board, kind))

    def _extra(self, uid, board, kind, count):
        if count <= 0:
            return []
        rows = dict(self._query("SELECT slot, score FROM scores WHERE uid = ? AND board = ? AND type = ? "
                                "AND slot BETWEEN 1 AND ?", (uid, board, kind, count)))
        return [rows.get(i + 1, 0) for i in range(count)]

    @staticmethod
    def _score(kind, slot, text):
        """A posted value as the games read it back, or None: a race time
        (type 2, slot 0) from a lap's floor to the longest race (one under
        the floor would rank first), any other score or extra value a signed
        32-bit number."""
        if kind == TIME_TYPE and slot == 0:
            return game_value(text, FASTEST_LAP_MS, LONGEST_RACE_MS)
        return game_value(text)

    @staticmethod
    def _most_extra(kind):
        return 0 if kind == TIME_TYPE else MAX_EXTRA_VALUES

    def _extra_count(self, board, kind):
        """The extra columns after each score of the board: its highest
        slot, never more than a game posts (a store written before slots
        were bounded may hold more)."""
        rows = self._query("SELECT MAX(slot) FROM scores WHERE board = ? AND type = ? AND slot BETWEEN 1 AND ?",
                           (board, kind, self._most_extra(kind)))
        return rows[0][0] or 0

    def f110_post_score(self, uid, pairs, tokens, ok, error):
        # Groups of l, t, sl, s in order (several per request), or one t, s.
        group, posted = {}, []
        for i in range(6, len(tokens) - 1, 2):
            key, value = tokens[i], tokens[i + 1]
            if key == "sk":
                continue
            group[key] = value
            if key == "s":
                if "t" not in group:
                    return error(2)
                kind, slot = number(group["t"]), number(group.get("sl"), 0)
                posted.append((number(group.get("l"), 0), kind, slot, self._score(kind, slot, value)))
                group = {k: v for k, v in group.items() if k in ("l", "t")}
        # Each extra value takes a column of every page of its board: only
        # the slots a game posts. Nothing is kept of a request with one value
        # refused.
        if not posted or any(not 0 <= slot <= self._most_extra(kind) or score is None
                             for _, kind, slot, score in posted):
            return error(2)
        for board, kind, slot, score in posted:
            self._post(uid, max(board, 0), kind, slot, score)
        board, kind = max(posted[0][0], 0), posted[0][1]
        ranked = [u for u, _ in self._ranked(board, kind)]
        return ok(board, kind, posted[0][3], ranked.index(uid) + 1 if uid in ranked else -1)

    def f111_rank_page(self, uid, pairs, tokens, ok, error):
        board, kind = max(number(pairs.get("l"), 0), 0), number(pairs.get("t"), 2)
        size = min(max(number(pairs.get("p"), 10), 0), MAX_PAGE)
        start = max(number(pairs.get("x"), 0), 0)
        countries = pairs.get("c") == "1"
        extra = self._extra_count(board, kind)
        ranked = self._ranked(board, kind)
        fields = []
        own = [i for i, (u, _) in enumerate(ranked) if u == uid]
        if own:
            fields += ["y", own[0] + 1, "x"] + ([self._country(uid)] if countries else [])
            fields += [ranked[own[0]][1]] + self._extra(uid, board, kind, extra)
        else:
            fields += ["n"]
        page = ranked[start:start + size]
        names = self._accounts([u for u, _ in page])
        for i, (u, score) in enumerate(page, start):
            name, country = names.get(u, ("", ""))
            fields += [i + 1, name] + ([country] if countries else []) + [score]
            fields += self._extra(u, board, kind, extra)
        return ok(*fields)

    def f112_rank_around(self, uid, pairs, tokens, ok, error):
        board, kind = max(number(pairs.get("l"), 0), 0), number(pairs.get("t"), 2)
        size = min(max(number(pairs.get("p"), 5), 0), MAX_PAGE)
        extra = self._extra_count(board, kind)
        ranked = self._ranked(board, kind)
        own = [i for i, (u, _) in enumerate(ranked) if u == uid]
        first = max((own[0] if own else 0) - size // 2, 0)
        fields = []
        page = ranked[first:first + size]
        names = self._accounts([u for u, _ in page])
        for i, (u, score) in enumerate(page, first):
            fields += [i + 1, names.get(u, ("", ""))[0], score] + self._extra(u, board, kind, extra)
        return ok(*fields)

    # --- friends -------------------------------------------------------
    def _other(self, pairs):
        return self._uid(pairs.get("n") or pairs.get("un") or "")

    def f59_add_friend(self, uid, pairs, tokens, ok, error):
        other = self._other(pairs)
        if other is None or other == uid:
            return error(2)
        self._change("INSERT OR IGNORE INTO friends (uid, fid, confirmed) VALUES (?, ?, 0)", (other, uid))
        return ok()

    def f60_del_friend(self, uid, pairs, tokens, ok, error):
        other = self._other(pairs)
        if other is None:
            return error(2)
        self._change("DELETE FROM friends WHERE (uid = ? AND fid = ?) OR (uid = ? AND fid = ?)",
                     (uid, other, other, uid))
        return ok()

    def f62_confirm_friend(self, uid, pairs, tokens, ok, error):
        other = self._other(pairs)
        rows = self._query("SELECT 1 FROM friends WHERE uid = ? AND fid = ?", (uid, other)) if other else []
        if not rows:
            return error(2)
        if pairs.get("c") == "1":
            self._change("UPDATE friends SET confirmed = 1 WHERE uid = ? AND fid = ?", (uid, other))
            self._change("INSERT OR REPLACE INTO friends (uid, fid, confirmed) VALUES (?, ?, 1)", (other, uid))
        else:
            self._change("DELETE FROM friends WHERE uid = ? AND fid = ?", (uid, other))
        return ok()

    def _friends(self, uid):
        return [r[0] for r in self._query("SELECT fid FROM friends WHERE uid = ? AND confirmed = 1 ORDER BY fid",
                                          (uid,))]

    def f61_friends(self, uid, pairs, tokens, ok, error):
        online = {r[0] for r in self._query("SELECT DISTINCT uid FROM sessions")}
        records = ["%d^%s^%s^0,0,0^0^%d^%s^0^en^^" % (f, self._name(f), self._country(f), 1 if f in online else 0,
                                                     "Nitrolane" if f in online else "")
                   for f in self._friends(uid)]
        return ok("x", len(records), "y", *records)

    def f73_friend_count(self, uid, pairs, tokens, ok, error):
        return ok(len(self._friends(uid)))

    # --- messages ------------------------------------------------------
    def f77_send_message(self, uid, pairs, tokens, ok, error):
        other = self._other(pairs)
        kind = number(pairs.get("t"), 0)
        if other is None or kind not in (1, 2, 4, 8, 16, 32) or not plain(pairs.get("l", "")):
            return error(2)
        self._change("INSERT INTO messages (sender, recipient, type, title, body, created) VALUES (?, ?, ?, ?, ?, ?)",
                     (uid, other, kind, pairs.get("l", "")[:MAX_TEXT], pairs.get("o", "")[:MAX_TEXT],
                      time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(self.clock()))))
        return ok()

    def f74_message_counts(self, uid, pairs, tokens, ok, error):
        fields = []
        for kind in (1, 2, 4, 8, 16, 32):
            total, unread = self._query("SELECT COUNT(*), COALESCE(SUM(read = 0), 0) FROM messages "
                                        "WHERE recipient = ? AND type = ? AND recipient_deleted = 0",
                                        (uid, kind))[0]
            fields.append("%d^%d^%d^%d" % (kind, total, unread, total - unread))
        return ok(*fields)

    def f75_message_headers(self, uid, pairs, tokens, ok, error):
        types = [number(t) for t in pairs.get("t", "").split(",") if t] or [1, 2, 4, 8, 16, 32]
        start, size = max(number(pairs.get("a")), 0), min(max(number(pairs.get("c"), 10), 0) or MAX_PAGE, MAX_PAGE)
        rows = self._query("SELECT id, type, title, sender, created, read FROM messages WHERE recipient = ? "
                           "AND recipient_deleted = 0 ORDER BY id DESC", (uid,))
        rows = [r for r in rows if r[1] in types][start:start + size]
        records = ["%d^%d^%s^%s^%d^%s^%d" % (r[0], r[1], r[2].replace("^", " "), self._name(r[3]), r[3], r[4], r[5])
                   for r in rows]
        return ok("x", len(records), "y", *records)

    def f76_read_message(self, uid, pairs, tokens, ok, error):
        rows = self._query("SELECT body FROM messages WHERE id = ? AND recipient = ?", (number(pairs.get("m")), uid))
        if not rows:
            return error(2)
        self._change("UPDATE messages SET read = 1 WHERE id = ?", (number(pairs.get("m")),))
        return self._body(76, rows[0][0])

    @staticmethod
    def _body(fn, body):
        """A message body's answer: the client takes the whole rest of the
        answer for the body, so no '|' closes it."""
        return "f|%d|r|s|%s" % (fn, body), "ok"

    def f78_delete_message(self, uid, pairs, tokens, ok, error):
        self._change("UPDATE messages SET recipient_deleted = 1 WHERE id = ? AND recipient = ?",
                     (number(pairs.get("m")), uid))
        return ok()

    def f91_sent_count(self, uid, pairs, tokens, ok, error):
        return ok(self._query("SELECT COUNT(*) FROM messages WHERE sender = ? AND sender_deleted = 0", (uid,))[0][0])

    def f92_sent_headers(self, uid, pairs, tokens, ok, error):
        start, size = max(number(pairs.get("a")), 0), min(max(number(pairs.get("c"), 10), 0) or MAX_PAGE, MAX_PAGE)
        rows = self._query("SELECT id, title, recipient, created FROM messages WHERE sender = ? "
                           "AND sender_deleted = 0 ORDER BY id DESC LIMIT ? OFFSET ?", (uid, size, start))
        records = ["%d^%s^%d^%s^%s" % (r[0], r[1].replace("^", " "), r[2], self._name(r[2]), r[3]) for r in rows]
        return ok("x", len(records), "y", *records)

    def f93_read_sent(self, uid, pairs, tokens, ok, error):
        rows = self._query("SELECT body FROM messages WHERE id = ? AND sender = ?", (number(pairs.get("m")), uid))
        return self._body(93, rows[0][0]) if rows else error(2)

    def f94_delete_sent(self, uid, pairs, tokens, ok, error):
        self._change("UPDATE messages SET sender_deleted = 1 WHERE id = ? AND sender = ?",
                     (number(pairs.get("m")), uid))
        return ok()

    # --- user data and the news feed -----------------------------------
    def f65_get_data(self, uid, pairs, tokens, ok, error):
        other = self._other(pairs)
        target = other if other is not None else uid
        rows = self._query("SELECT value FROM user_data WHERE uid = ? AND key = ?", (target, pairs.get("k", "")))
        prefix = ["n", self._name(target)] if other is not None else []
        return ok(*(prefix + [rows[0][0] if rows else ""]))

    def f66_set_data(self, uid, pairs, tokens, ok, error):
        if not pairs.get("k"):
            return error(2)
        self._change("INSERT OR REPLACE INTO user_data (uid, key, value) VALUES (?, ?, ?)",
                     (uid, pairs["k"][:256], pairs.get("d", "")[:MAX_TEXT]))
        return ok()

    def f72_del_data(self, uid, pairs, tokens, ok, error):
        self._change("DELETE FROM user_data WHERE uid = ? AND key = ?", (uid, pairs.get("k", "")))
        return ok()

    def f69_best_score(self, uid, pairs, tokens, ok, error):
        other = self._other(pairs)
        target = other if other is not None else uid
        rows = self._query("SELECT MAX(score) FROM scores WHERE uid = ? AND type != ? AND slot = 0",
                           (target, TIME_TYPE))
        best = rows[0][0] if rows and rows[0][0] is not None else -1
        return ok(*((["n", self._name(target)] if other is not None else []) + [best]))

    def f81_user_info(self, uid, pairs, tokens, ok, error):
        other = self._other(pairs)
        target = other if other is not None else uid
        name, country = self._name(target), self._country(target)
        prefix = ["n", name] if other is not None else []
        values = ["un", target, "n", name, "e", "", "ef", 0, "c", country, "ak", "", "al", "", "r", 0,
                  "fn", "", "ln", "", "s", 0, "b", "", "ot", 0, "tt", 0]
        return ok(*(prefix + values))

    def f88_news(self, uid, pairs, tokens, ok, error):
        if self.news_path:
            try:
                with open(self.news_path, encoding="utf-8") as f:
                    return "f|88|r|s|" + f.read(1 << 20), "ok"
            except OSError:
                pass
        rss = ET.Element("rss", version="2.0")
        channel = ET.SubElement(rss, "channel")
        ET.SubElement(channel, "title").text = "Nitrolane"
        week = self._week(self._current_week())
        item = ET.SubElement(channel, "item")
        ET.SubElement(item, "id").text = "1"
        ET.SubElement(item, "title").text = "Weekly challenge %d" % week[0]
        ET.SubElement(item, "description").text = "Track %d, car %d" % (week[3], week[4])
        return "f|88|r|s|" + ET.tostring(rss, encoding="unicode"), "ok"

    # --- the weekly challenge ("g" functions) ---------------------------
    def _current_week(self):
        return max(int((self.clock() - CHALLENGE_EPOCH) // WEEK_SECONDS) + 1, 1)

    def _week(self, week):
        """(week, start, end, track, car): fixed the first time it is asked.
        A week fixed on a track or car the players do not have (by an older
        version, or other settings) is fixed anew: nobody could race it."""
        rows = self._query("SELECT week, start, end, track, car FROM challenge_weeks WHERE week = ?", (week,))
        if rows and rows[0][3] in self.tracks and rows[0][4] in self.cars:
            return rows[0]
        start = CHALLENGE_EPOCH + (week - 1) * WEEK_SECONDS
        day = lambda t: int(time.strftime("%Y%m%d", time.localtime(t)))
        row = (week, day(start), day(start + WEEK_SECONDS - 1), self.tracks[(week - 1) % len(self.tracks)],
               self.cars[(week * 7) % len(self.cars)])
        if rows:
            self._change("UPDATE challenge_weeks SET track = ?, car = ? WHERE week = ?", (row[3], row[4], week))
        else:
            self._change("INSERT OR IGNORE INTO challenge_weeks (week, start, end, track, car) VALUES (?, ?, ?, ?, ?)",
                         row)
        return self._week(week)

    def _asked_week(self, pairs):
        week = number(pairs.get("w"), 0)
        return week if 1 <= week <= self._current_week() else self._current_week()

    def _times(self, week):
        return self._query("SELECT uid, time FROM challenge_times WHERE week = ? ORDER BY time ASC, uid ASC", (week,))

    def g32_weeks(self, uid, pairs, tokens, ok, error):
        return ok(self._current_week())

    def g30_track(self, uid, pairs, tokens, ok, error):
        week = self._week(self._asked_week(pairs))
        return ok(week[0], week[1], week[2], week[3])

    def g31_car(self, uid, pairs, tokens, ok, error):
        week = self._week(self._asked_week(pairs))
        return ok("c", week[1], week[2], week[4])

    def g101_upload(self, uid, pairs, tokens, ok, error):
        spent = self._score(TIME_TYPE, 0, pairs.get("s"))
        if spent is None:
            return error(2)
        week = self._current_week()
        rows = self._query("SELECT time FROM challenge_times WHERE week = ? AND uid = ?", (week, uid))
        if not rows or spent < rows[0][0]:
            self._change("INSERT OR REPLACE INTO challenge_times (week, uid, time) VALUES (?, ?, ?)",
                         (week, uid, spent))
        return ok()

    def g114_real_ranking(self, uid, pairs, tokens, ok, error):
        week = self._week(self._asked_week(pairs))
        ranked = [u for u, _ in self._times(week[0])]
        return ok(week[1], week[2], ranked.index(uid) + 1 if uid in ranked else "n")

    def g112_top(self, uid, pairs, tokens, ok, error):
        week = self._week(self._asked_week(pairs))
        size = min(max(number(pairs.get("p"), 10), 0), MAX_PAGE)
        start = max(number(pairs.get("x"), 0), 0)
        ranked = self._times(week[0])
        own = [i for i, (u, _) in enumerate(ranked) if u == uid]
        fields = [week[1], week[2]]
        fields += ["y", own[0] + 1, "x", ranked[own[0]][1], 0] if own else ["n"]
        for i, (u, spent) in enumerate(ranked[start:start + size], start):
            fields += [i + 1, self._name(u), spent, 0]
        return ok(*fields)

    def g113_around(self, uid, pairs, tokens, ok, error):
        week = self._week(self._asked_week(pairs))
        size = min(max(number(pairs.get("p"), 5), 0), MAX_PAGE)
        ranked = self._times(week[0])
        own = [i for i, (u, _) in enumerate(ranked) if u == uid]
        first = max((own[0] if own else 0) - size // 2, 0)
        fields = [week[1], week[2]]
        for i, (u, spent) in enumerate(ranked[first:first + size], first):
            fields += [i + 1, self._name(u), spent, 0]
        return ok(*fields)

    F_FUNCTIONS = {
        59: f59_add_friend, 60: f60_del_friend, 61: f61_friends, 62: f62_confirm_friend, 73: f73_friend_count,
        65: f65_get_data, 66: f66_set_data, 69: f69_best_score, 72: f72_del_data, 81: f81_user_info,
        74: f74_message_counts, 75: f75_message_headers, 76: f76_read_message, 77: f77_send_message,
        78: f78_delete_message, 91: f91_sent_count, 92: f92_sent_headers, 93: f93_read_sent, 94: f94_delete_sent,
        88: f88_news, 110: f110_post_score, 111: f111_rank_page, 112: f112_rank_around,
    }
    G_FUNCTIONS = {
        30: g30_track, 31: g31_car, 32: g32_weeks, 101: g101_upload, 112: g112_top, 113: g113_around,
        114: g114_real_ranking,
    }
