#!/usr/bin/env python3
"""The sample data set's menu and HUD movies, written with the project's SWF
writer (tools/swfwriter): plain vector art and text fields in the sample font
("Bitstream Vera Sans", the file "Vera.ttf" beside the movies, DejaVu Sans
from the fonts-dejavu-core package).

Every movie holds the clips, text fields, frames and methods that the game
addresses in it, under the names the game uses:

    splash_screen.swf       the title, "mc_coreen_stuff", a touch anywhere
                            calls "Splash_Sreen_Release"
    main_menu_2d_hud.swf    the flat menu overlay: "btn_exit", "btn_i",
                            "btn_QUENLO", "btn_back", the car-view buttons
                            ("btn_color", "btn_tunning", "btn_free_view",
                            "btn_race", "btn_to_buy", "btn_buy",
                            "btn_next_vehicle", "btn_previous_vehicle"), the
                            controller "main_menu_2d_movie_controller"
                            ("useState", "set_car_stats", "show_loading_sym",
                            "setCareerStuff", "onBack"), the notice that no
                            web browser opened a page ("showNotice")
    main_menu.swf           the main menu on the garage's screen: "btnCareer",
                            "btnQuickRace", "btnGarage", "btnMultiplayer",
                            "btnOptions", "btnMoreGames";
                            "apply_CarrerBtn_String"
    quickrace.swf           the race types ("btn_normal_race" ...), "btn_back",
                            "quickrace_menu_back", "onUp"/"onDown"/"onEnter"
    career_mode_menu.swf    the cup list: the cup's events, a race button
                            per event ("set_cup_list_page" fills them,
                            "career_StartRace" starts one) and "btn_back"
    info_menu.swf           the information page; "btn_close" calls
                            "closeInfoMenu"
    menu_multiplayer.swf    the multiplayer page: "btn_option_local",
                            "btn_option_online", "menu_3.mc_label",
                            "btn_back" and the player's name ("field_name",
                            "name_txt": "getPlayerName",
                            "update_ChangeName_txt"); the keyboard
                            ("keyboard", over every page, its keys
                            relabelled by "select_KeyboardStyle"); the
                            rooms ("menu_2": create, find, the rooms
                            found, "multi_initRoomSelection") and
                            the room ("menu_lobby": "gotoLobby",
                            "Multiplayer_changeSlot", start, leave); the
                            ways back after a race or a sign-in:
                            "nextRaceLobby", "nextRaceNotFound",
                            "gotoMultiMenu", "gotoLoggin",
                            "go_to_academyMenu"; the game's errors
                            ("showErrorMessage": back to the page it
                            names, "menu_10" or "Multi_menu" (the rooms),
                            with its text in that page's error line; with
                            a second text, the text on the sign-in's line);
                            the sign-in ("menu_10", with
                            "btn_retreivePassword", whose answer
                            "showErrorMessage" shows) and the weekly
                            challenge ("menu_academy": its track and car by
                            the names after "updateAcademyChallenge"'s
                            numbers, its board, "StartRaceAcademy")
    main_menu_option.swf    the options: language buttons ("setLanguage"),
                            the volume and unit values read with
                            "getGameData" and changed through setGameData
                            "Option Menu", "option_menu_back"
    car_selection.swf       the garage's car list: "btn_race",
                            "btn_next_vehicle", "btn_previous_vehicle"
    hud.swf                 the race HUD: every path of the HUD table, the
                            speed, place and lap counters, three timers, the
                            nitro gauge ("applyNITRO"), the message lines
                            ("applyMessageIGM1" to 3), the touch buttons, the
                            countdown, the end screen ("showEndScreen"), the
                            pause button "btn_igm" and the race start's
                            tutorial "menu_Tutorial"
    igMenu.swf              the pause menu: "menu_main" ("onFocusIn"),
                            "resume_btn", "restart_btn", "return_btn",
                            "onUp"/"onDown"/"onEnter", "showConnectionLost"
    result_screen.swf       the race result with its money rows counted up by
                            the game (labels "prize_cash" ... read each frame
                            through getGameData "end_race"), "startCounters",
                            "result_next_btn", "btn_back_to_main"
    unlocks_screen.swf      the unlocks page: "screen" with
                            "init_unlockables_screen" and
                            "new_career_total", "RenderUnlockedCar",
                            "btn_next", "btn_back_to_main"
    End_Race_Single.swf     next event / retry: "btn_next_event", "btn_retry",
                            "btn_to_main_menu", "btn_to_career_menu", shown
                            by the mode "set_next_event_grp" gives
    End_Race_Multi.swf      the network race's results ("SetPlayersInfos"
                            reads "NativeEndRaceMultiInfos"), "btnLobby"
                            (shown by "ShowLobbyButton"), "btnMainMenu"
    loading.swf             the loading screen
    all_tunning_menu.swf    the paint page: a swatch per preset colour
                            scheme ("initPresetColors"), a touch reports
                            setGameData "select_paint" {color_index}
    tuning_shop.swf         the tuning shop: the ten kinds and their levels
                            from "InitTuning", a level's price from
                            "SelectKit", "Buy now" through "BuyKit";
                            "init_tunning_shop" and "updateItems" show it
    Garage.bdae             the menus' garage with the three screens and
                            the parked car's markers
    NewGarage.bdae          the 3D garage page with its nine car spots

A button press reports itself the way the game's movies do: setGameData
("buttonClick", {buttonClick: <button name>}).

Texts that the sample string packs hold are shown through getString
("TABLE:label") where a table exists; the others are plain.
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "swfwriter"))
import swfwriter as w  # noqa: E402

FONT_FACE = "Bitstream Vera Sans"
FONT_FILES = {"Vera.ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
              "Vera-Bold.ttf": "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
              "hemi_head_426.otf": "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}

# Colours (r, g, b).
INK = (255, 255, 255)
PANEL = (24, 40, 72)
BUTTON = (200, 64, 32)
ACCENT = (250, 200, 40)
BACKDROP = (12, 16, 28)
GAUGE = (40, 200, 255)
# The width of the ring round the button that has the keys' focus.
FOCUS_RING = 4

# Every word the movies show comes from the string packs, in the player's
# language: the movies' words (English, German) become strings of the
# MENU_TEXTS table after MENU_STRINGS' own, each named after its English
# (see key_of). Texts without letters (digits, signs) are the same in every
# language and stay as they are.
WORDS = [
    ("NITROLANE", "NITROLANE"), ("Nitrolane", "Nitrolane"),
    ("Touch the screen or press Enter", "Bildschirm ber\u00fchren oder Enter dr\u00fccken"),
    ("Career", "Karriere"), ("Garage", "Garage"), ("Multiplayer", "Mehrspieler"), ("More", "Mehr"),
    ("Exit", "Beenden"), ("Info", "Info"), ("Online", "Online"), ("Back", "Zur\u00fcck"),
    ("Paint", "Lackieren"), ("Tuning", "Tuning"), ("View", "Ansicht"), ("RACE", "RENNEN"),
    ("Buy now", "Jetzt kaufen"), ("Price", "Preis"),
    ("Race", "Rennen"), ("locked", "gesperrt"),
    ("Win the previous event to open this one", "Erst das vorige Rennen gewinnen"),
    ("A street-racing game on the sample data set.", "Ein Stra\u00dfenrennspiel mit den Beispieldaten."),
    ("Playing together needs a network.", "Gemeinsames Spielen braucht ein Netzwerk."),
    ("Local network", "Lokales Netzwerk"),
    ("English", "English"), ("Deutsch", "Deutsch"), ("Quieter", "Leiser"), ("Louder", "Lauter"),
    ("Units", "Einheiten"), ("Volume", "Lautst\u00e4rke"), ("Speed in km/h", "Tempo in km/h"),
    ("Speed in mph", "Tempo in mph"),
    ("SPEED", "TEMPO"), ("NITRO", "NITRO"), ("Touch to continue", "Ber\u00fchren zum Weitermachen"),
    ("GO", "LOS"), ("Touch the screen or press up to go on", "Bildschirm ber\u00fchren oder Pfeil oben dr\u00fccken"),
    ("Place", "Platz"), ("Stars", "Sterne"),
    ("You lost the race", "Du hast das Rennen verloren"),
    ("Touch the screen or press Enter to go on", "Bildschirm ber\u00fchren oder Enter dr\u00fccken: weiter"),
    ("Resume", "Weiter"), ("Restart", "Neustart"), ("Main menu", "Hauptmen\u00fc"),
    ("Prize", "Preisgeld"), ("Takedowns", "Ausgeschaltet"), ("Drift", "Drift"), ("Jumps", "Spr\u00fcnge"),
    ("Other", "Sonstiges"), ("Wrecked", "Schrott"), ("Race total", "Rennen gesamt"),
    ("Career total", "Karriere gesamt"), ("Continue", "Weiter"),
    ("Unlocked", "Freigeschaltet"), ("New car", "Neues Auto"), ("New tuning kit", "Neues Tuning-Kit"),
    ("New decals", "Neue Aufkleber"), ("New event", "Neues Rennen"), ("New cup", "Neuer Cup"),
    ("New sponsor", "Neuer Sponsor"), ("New track", "Neue Strecke"),
    ("What next?", "Wie weiter?"), ("Next event", "N\u00e4chstes Rennen"), ("Retry", "Nochmal"),
    ("Loading", "Laden"),
    ("Quit Nitrolane?", "Nitrolane beenden?"), ("Quit", "Beenden"), ("Stay", "Bleiben"),
    ("Not enough money", "Nicht genug Geld"),
    ("No web browser could open this page", "Kein Webbrowser konnte diese Seite \u00f6ffnen"),
    ("Lost password", "Passwort vergessen"),
    ("Next race", "N\u00e4chstes Rennen"),
]
# The race types' names are the general table's ones (make_sample_data.py's
# RACE_TYPE_NAMES), which the career's event list shows too.
RACE_TYPE_KEYS = {"Normal race": "General:STR_RACE_NORMAL", "Last man standing": "General:STR_RACE_LAST_MAN",
                  "Beat them all": "General:STR_RACE_BEAT_THEM_ALL", "Under pressure": "General:STR_RACE_UNDER_PRESSURE",
                  "Duel": "General:STR_RACE_DUEL", "Time attack": "General:STR_RACE_TIME_ATTACK",
                  "Collector": "General:STR_RACE_COLLECTOR"}
# Signs that read the same in every language.
SIGNS = {"II"} | set("qwertyuiopasdfghjklzxcvbnm")


# Words whose names the plain rule would give twice.
WORD_NAMES = {"NITROLANE": "STR_TITLE", "RACE": "STR_RACE_BUTTON"}


def word_name(english):
    return WORD_NAMES.get(english) or "STR_" + re.sub("[^A-Z0-9]+", "_", english.upper()).strip("_")


def key_of(text):
    """The "TABLE:name" of a text the movies show; None for digits and
    signs. A word that the string packs lack stops the build."""
    if not re.search("[A-Za-z]", text) or text in SIGNS:
        return None
    if text in RACE_TYPE_KEYS:
        return RACE_TYPE_KEYS[text]
    for name, english, _ in ONLINE_STRINGS.values():
        if english == text:
            return "Multiplayer:" + name
    for name, english, _ in MENU_STRINGS.values():
        if english == text:
            return "MENU_TEXTS:" + name
    raise KeyError("no string of the packs for the movies' text %r" % text)


def say(english):
    """Pushes the text of a word in the current language."""
    return w.Asm().push(key_of(english), 1, 'getString').op('call_func')


# Screen pixels to a movie pixel on the garage's screens (SCREEN_BOXES).
MAIN_SCREEN_SCALE = 320 / 256.0
DESK_SCALE = 600 / 1024.0
TABLE_SCALE = 390 / 1024.0

# What the tests read back: each movie's texts with their boxes in movie
# pixels (x, y, width, height, text height in pixels).
LAYOUT = {}


def tw(v):
    return int(round(v * 20))


class Movie:
    """One movie in pixels: shapes, text fields, clips, buttons and the
    script of its first frame."""

    def __init__(self, name, width, height, background=None):
        self.name = name
        self.width = width
        self.height = height
        self.tags = [w.define_font2(1, FONT_FACE, [])]
        self.next_id = 1
        self.top = []  # (name, cid, (x, y))
        self.script = w.Asm()
        self.texts = []
        self.localized = []  # (path, "TABLE:label")
        # The words of the string packs under each character: cid -> [(path
        # below it, "TABLE:label")], "" for a text field itself.
        self.words = {}
        # A function of the movie run after a language change put the texts
        # back (the texts the movie fills itself).
        self.language_hook = None
        if background is not None:
            self.top.append((None, self.rect(width, height, background), (0, 0)))

    def new_id(self):
        self.next_id += 1
        return self.next_id

    def rect(self, width, height, colour, alpha=255):
        cid = self.new_id()
        bounds = (0, tw(width), 0, tw(height))
        # Opaque panels are DefineShape (RGB); partly or wholly clear ones
        # (touch areas) DefineShape3, whose RGBA fill keeps the alpha.
        if alpha == 255:
            self.tags.append(w.define_shape(cid, bounds=bounds, fills=[w.solid_fill(colour)],
                                            records=w.rectangle_records(bounds)))
        else:
            self.tags.append(w.define_shape(cid, bounds=bounds,
                                            fills=[w.solid_fill(colour + (alpha,), w.DEFINE_SHAPE3)],
                                            records=w.rectangle_records(bounds), tag_type=w.DEFINE_SHAPE3))
        return cid

    def text(self, text, width, height, size, colour=INK, align=0, html=False, record=None, key=None):
        """A dynamic text field of the sample font; record = (path, x, y)
        notes its ink box for the tests. Its text is the string packs' one
        (key, or the word's own) in the player's language."""
        cid = self.new_id()
        key = key or (key_of(text) if text else None)
        if key:
            self.words[cid] = [("", key)]
        self.tags.append(w.define_edit_text(cid, (0, tw(width), 0, tw(height)), text=text, font=1,
                                            height=tw(size), color=colour + (255,), read_only=True,
                                            no_select=True, html=html, layout=(align, 0, 0, 0, 0)))
        if record is not None:
            path, x, y = record
            self.texts.append({"path": path, "text": text, "x": x, "y": y, "w": width, "h": height,
                               "size": size, "key": key})
        return cid

    def clip(self, children=(), frames=1, labels=None, frame_children=None, stop=True, stop_every=False):
        """A movie clip: children (name, cid, (x, y) pixels) on every frame;
        frame_children[f] (name, cid, (x, y)) placed on frame f only;
        stop_every: each frame stops (a clip played from a label stays
        there)."""
        inner = []
        words = []
        children = [self.named(child, words) for child in children]
        for depth, (name, cid, at) in enumerate(children, start=1):
            inner.append(w.place_object2(depth, cid, name=name, matrix_bytes=w.matrix(translate=(tw(at[0]),
                                                                                               tw(at[1])))))
        if stop:
            inner.append(w.do_action(w.Asm().op('stop').bytes() + b'\x00'))
        base = len(children) + 1
        for f in range(frames):
            if frame_children is not None:
                if f > 0:
                    inner.append(w.remove_object2(base))
                placed = []
                name, cid, at = self.named(frame_children[f], placed)
                inner.append(w.place_object2(base, cid, name=name,
                                             matrix_bytes=w.matrix(translate=(tw(at[0]), tw(at[1])))))
                # A text placed anew on its frame takes the current
                # language's words there.
                if placed:
                    inner.append(w.do_action(self.fill_words(placed).bytes() + b'\x00'))
                words += placed
            if labels and labels[f]:
                inner.append(w.frame_label(labels[f]))
            if stop_every and f > 0:
                inner.append(w.do_action(w.Asm().op('stop').bytes() + b'\x00'))
            inner.append(w.show_frame())
        cid = self.new_id()
        self.tags.append(w.define_sprite(cid, frames, inner))
        if words:
            self.words[cid] = words
        return cid

    def named(self, child, words):
        """child (name, cid, at), named when words lie under it (a name
        makes them reachable by path); their paths go into words."""
        name, cid, at = child
        if cid in self.words:
            if name is None:
                self.next_id += 1
                name = "w%d" % self.next_id
            words += [(name + ("." + path if path else ""), key) for path, key in self.words[cid]]
        return (name, cid, at)

    @staticmethod
    def fill_words(words):
        """Sets each path's text to its word in the current language (a
        player without the game's strings keeps the English)."""
        a = w.Asm()
        for k, (path, key) in enumerate(words):
            a.push('_word').push(key, 1, 'getString').op('call_func').op('set_var')
            a.push('_word').op('get_var').op('not').branch_if_true('no_word%d' % k)
            a.raw(set_text(path, w.Asm().push('_word').op('get_var')).bytes())
            a.label('no_word%d' % k)
        return a

    def button(self, path, label, width, height, x, y, colour=BUTTON, size=None, report=True, extra=(),
               focus=False):
        """A clip with a panel and its label; its release reports the button
        (or runs extra). focus: the keys' focus shows as a ring round it
        (frames "focus_out" and "focus_in", which the game plays)."""
        size = size or height * 0.5
        name = path.split(".")[-1]
        text_path = path + ".label"
        label_cid = self.text(label, width, height, size, align=2,
                              record=(text_path, None, None) if label else None)
        if label:
            self.texts[-1]["x"], self.texts[-1]["y"] = None, None
            self.texts[-1]["button"] = path
        kids = [(None, self.rect(width, height, colour), (0, 0)),
                ("label", label_cid, (0, (height - size * 1.2) / 2))] + list(extra)
        if focus:
            cid = self.clip(kids, frames=2, labels=["focus_out", "focus_in"], stop_every=True,
                            frame_children=[(None, self.clip(), (0, 0)),
                                            ("focus_ring", self.ring(width, height, FOCUS_RING), (0, 0))])
        else:
            cid = self.clip(kids)
        if report:
            self.on_release(path, report_click(name))
        return (name, cid, (x, y))

    def ring(self, width, height, thickness, colour=ACCENT):
        """A clip of a frame round a box of the given size, inside it."""
        t = thickness
        return self.clip([(None, self.rect(width, t, colour), (0, 0)), (None, self.rect(width, t, colour), (0, height - t)),
                          (None, self.rect(t, height, colour), (0, 0)), (None, self.rect(t, height, colour), (width - t, 0))])

    def on_release(self, path, body):
        self.script.push(path).op('get_var').push('onRelease')
        self.script.function('', [], body)
        self.script.op('set_member')

    def method(self, target, name, params, body):
        """target.name = function(params) { body }; target "_root" for the
        movie's own functions."""
        if target == "_root":
            self.script.function(name, params, body)
            return
        self.script.push(target).op('get_var').push(name)
        self.script.function('', params, body)
        self.script.op('set_member')

    def localize(self, path, key):
        """path's text is string key of the current language, set when the
        movie starts and again when the language changes."""
        self.localized.append((path, key))

    def place(self, name, cid, x, y=None):
        """place(name, cid, x, y) or place(name, cid, (x, y))."""
        self.top.append((name, cid, x if y is None else (x, y)))

    def bytes(self):
        m = w.Movie(frame_count=1, frame_size=(0, tw(self.width), 0, tw(self.height)), frame_rate=30.0)
        m.add(*self.tags)
        words = []
        self.top = [self.named(child, words) for child in self.top]
        for depth, (name, cid, at) in enumerate(self.top, start=1):
            m.add(w.place_object2(depth, cid, name=name,
                                  matrix_bytes=w.matrix(translate=(tw(at[0]), tw(at[1])))))
        log = w.Asm().push('log', '').op('set_var')
        script = self.script
        # A language change empties every text field of every movie (the
        # game clears the fonts): the movie puts its own texts back, the
        # string packs' ones in the new language, and lets its hook show
        # again what it had filled in.
        restore = [(t["path"], t["text"]) for t in self.texts
                   if t.get("path") and t.get("text") and not t.get("key")]
        if self.localized or restore or self.language_hook or words:
            body = w.Asm()
            for path, text in restore:
                body.raw(set_text(path, w.Asm().push(text)).bytes())
            body.raw(self.fill_words(words).bytes())
            for k, (path, key) in enumerate(self.localized):
                body.push('t', key, 1, 'getString').op('call_func').op('set_local')
                body.push('t').op('get_var').op('not').branch_if_true('skip%d' % k)
                body.raw(set_text(path, w.Asm().push('t').op('get_var')).bytes())
                body.label('skip%d' % k)
            if self.language_hook:
                body.push(0, self.language_hook).op('call_func').op('pop')
            script.function('refresh_texts', [], body)
            script.push('_root').op('get_var').push('onChangeLanguage', 'refresh_texts').op('get_var')
            script.op('set_member')
            script.push(0, 'refresh_texts').op('call_func').op('pop')
        m.add(w.do_action(log.bytes() + script.bytes() + b'\x00'), w.show_frame())
        # Absolute boxes of the texts, for the tests.
        positions = {}
        for name, _, at in self.top:
            if name:
                positions[name] = at
        LAYOUT[self.name] = {"width": self.width, "height": self.height, "texts": self.texts,
                             "positions": positions}
        return m.to_bytes()


def report_click(name):
    """setGameData("buttonClick", {buttonClick: name}) and a note in
    _root.log."""
    a = w.Asm()
    a.push('_root.log', '_root.log').op('get_var').push(name + ' ').op('add_t').op('set_var')
    a.push('buttonClick', name, 1).op('decl_obj').push('buttonClick', 2, 'setGameData').op('call_func').op('pop')
    return a


def call_native(name, *args):
    a = w.Asm()
    for v in reversed(args):
        a.push(v)
    a.push(len(args), name).op('call_func').op('pop')
    return a


def set_text(path, value_asm):
    """path.text = <value on the stack after value_asm>."""
    a = w.Asm().push(path).op('get_var').push('text')
    a.raw(value_asm.bytes())
    return a.op('set_member')


def log_call(name):
    return w.Asm().push('_root.log', '_root.log').op('get_var').push(name + ' ').op('add_t').op('set_var')


def arg(name):
    return w.Asm().push(name).op('get_var')


def controller_clip(movie):
    return movie.clip(stop=True)


def place_controller(movie, name):
    """Places the movie's controller clip under name, with the useState and
    refresh_flash_data methods the game calls on every menu's controller."""
    movie.place(name, controller_clip(movie), 0, 0)
    movie.method(name, "useState", ["s"], w.Asm().push('_root.state', 's').op('get_var').op('set_var'))
    movie.method(name, "refresh_flash_data", [], log_call("refresh_flash_data"))


# ---------------------------------------------------------------- menus

def splash():
    m = Movie("splash_screen.swf", 1024, 600)
    # The backdrop is the button: a touch anywhere leaves the splash screen.
    m.place("btn_start", m.clip([(None, m.rect(1024, 600, BACKDROP), (0, 0))]), 0, 0)
    m.on_release("btn_start", log_call("Splash_Sreen_Release").raw(call_native("Splash_Sreen_Release").bytes()))
    m.place("title", m.text("NITROLANE", 800, 110, 90, ACCENT, align=2, record=("title", 112, 150)), 112, 150)
    m.place("tap_txt", m.text("Touch the screen or press Enter", 800, 50, 32, align=2,
                              record=("tap_txt", 112, 400)), 112, 400)
    m.place("mc_coreen_stuff", m.clip([(None, m.rect(200, 20, PANEL), (0, 0))]), 412, 540)
    m.method("_root", "useState", ["s"], w.Asm().push('_root.state', 's').op('get_var').op('set_var'))
    return m


MAIN_BUTTONS = [("btnCareer", "Career"), ("btnQuickRace", "Quick race"), ("btnGarage", "Garage"),
                ("btnMultiplayer", "Multiplayer"), ("btnOptions", "Options"), ("btnMoreGames", "More")]


def main_menu():
    # 256 x 256 pixels on the garage's screen.
    m = Movie("main_menu.swf", 256, 256, PANEL)
    # Labels of 22 movie pixels: on the garage's screen (MAIN_SCREEN_SCALE)
    # their capitals stand 20 screen pixels high.
    for k, (name, label) in enumerate(MAIN_BUTTONS):
        m.place(*m.button(name, label, 216, 34, 20, 16 + k * 40, size=22, focus=True))
    # "Career" and the career's completion; again after a language change.
    career_text = w.Asm().push('_root.career_done').op('get_var').op('type_of').push('undefined').op('eq_t')
    career_text.branch_if_true('no_career').raw(set_text("btnCareer.label", say("Career").push(' ').op('add_t')
                                                         .push('_root.career_done').op('get_var').op('add_t')).bytes())
    career_text.label('no_career')
    m.method("_root", "show_career_done", [], career_text)
    m.method("_root", "apply_CarrerBtn_String", ["t"],
             log_call("apply_CarrerBtn_String").push('_root.career_done', 't').op('get_var').op('set_var')
             .push(0, 'show_career_done').op('call_func').op('pop'))
    m.language_hook = "show_career_done"
    place_controller(m, "main_menu_movie_controller")
    for key in ("onUp", "onDown", "onLeft", "onRight", "onEnter"):
        m.method("_root", key, [], log_call(key))
    return m


CAR_VIEW_BUTTONS = ["btn_color", "btn_tunning", "btn_free_view", "btn_race", "btn_to_buy", "btn_buy",
                    "btn_next_vehicle", "btn_previous_vehicle", "car_stats_txt"]
# The shop's way in, which the sample set does not have: never shown, so
# that no button leads nowhere.
CAR_VIEW_NOT_SHOWN = ["btn_to_buy"]
# The paint and tuning pages open from the car view (state 2) for an owned
# car only.
CAR_VIEW_OWNED_ONLY = ["btn_color", "btn_tunning"]
# The car's state in "set_car_stats" (its 20th argument) when it is owned.
CAR_OWNED = 3
# The 3D garage (state 1) shows only its arrows, which turn the view: its
# cars open by a touch on them, so a free view, a race or a purchase have
# no place there.
GARAGE_NOT_SHOWN = ["btn_free_view", "btn_race", "btn_buy", "car_stats_txt"]


def menu_2d_hud():
    m = Movie("main_menu_2d_hud.swf", 1024, 600)
    # The top bar: labels 28 pixels high (the overlay is drawn flat, one
    # movie pixel to a screen pixel).
    # The main menu's keys reach these three as well (left and right).
    m.place(*m.button("btn_exit", "Exit", 110, 40, 904, 10, PANEL, size=28, focus=True))
    m.place(*m.button("btn_i", "Info", 110, 40, 784, 10, PANEL, size=28, focus=True))
    m.place(*m.button("btn_QUENLO", "Online", 110, 40, 664, 10, PANEL, size=28, focus=True))
    m.place(*m.button("btn_back", "Back", 110, 40, 10, 10, PANEL, size=28))
    m.place("title_txt", m.text("Nitrolane", 400, 40, 28, ACCENT, record=("title_txt", 140, 14)), 140, 14)
    m.place("loading_sym", m.clip([(None, m.rect(40, 40, ACCENT), (0, 0))]), 970, 540)
    m.script.push('loading_sym').op('get_var').push('_visible', False).op('set_member')
    # The car views' buttons; "View", the one of the three that shows,
    # first.
    for k, (name, label) in enumerate([("btn_free_view", "View"), ("btn_color", "Paint"),
                                       ("btn_tunning", "Tuning")]):
        frames = [(None, m.rect(170, 56, BUTTON if f != 11 else ACCENT), (0, 0)) for f in range(40)]
        cid = m.clip([("label", m.text(label, 170, 56, 28, align=2, record=(name + ".label", None, None)),
                       (0, 10))], frames=40, frame_children=[(None, c, at) for _, c, at in frames])
        m.texts[-1]["button"] = name
        m.place(name, cid, 20 + k * 190, 530)
        m.on_release(name, report_click(name))
    m.place(*m.button("btn_race", "RACE", 220, 66, 790, 520, BUTTON, size=36))
    m.place(*m.button("btn_to_buy", "Buy now", 220, 56, 550, 530, PANEL, size=28))
    m.place(*m.button("btn_buy", "Buy now", 220, 56, 790, 450, BUTTON, size=28))
    m.place(*m.button("btn_next_vehicle", ">", 60, 60, 944, 270, PANEL, size=36))
    m.place(*m.button("btn_previous_vehicle", "<", 60, 60, 20, 270, PANEL, size=36))
    m.place("car_stats_txt", m.text("", 560, 36, 26, record=("car_stats_txt", 20, 480)), 20, 480)
    # Asked by the game when the back button is pressed on the main menu:
    # quit, or stay.
    panel = m.clip([(None, m.rect(560, 220, PANEL), (0, 0)), ("ring", m.ring(560, 220, FOCUS_RING), (0, 0)),
                    ("question_txt", m.text("Quit Nitrolane?", 560, 50, 36, ACCENT, align=2,
                                            record=("quit_panel.question_txt", 232, 210)), (0, 30))] +
                   [m.button("btn_quit_yes", "Quit", 220, 66, 40, 120, BUTTON, size=32, report=False),
                    m.button("btn_quit_no", "Stay", 220, 66, 300, 120, BACKDROP, size=32, report=False)])
    m.place("quit_panel", panel, 232, 180)
    m.script.push('quit_panel').op('get_var').push('_visible', False).op('set_member')
    m.on_release("quit_panel.btn_quit_yes", report_click("btn_exit"))
    hide_quit = w.Asm().push('quit_panel').op('get_var').push('_visible', False).op('set_member')
    m.on_release("quit_panel.btn_quit_no", log_call("closeQuit").raw(hide_quit.bytes()))
    m.method("_root", "offerQuit", [], log_call("offerQuit").push('quit_panel').op('get_var').push('_visible', True)
             .op('set_member'))
    m.method("_root", "closeQuit", [], log_call("closeQuit").raw(hide_quit.bytes()))
    # Said when a web page could not be opened (no browser on the machine):
    # what happened and the address, to open elsewhere; a touch on it, or
    # another page, takes it away.
    # The address may take two lines.
    notice = m.clip([(None, m.rect(760, 190, PANEL), (0, 0)), ("ring", m.ring(760, 190, FOCUS_RING), (0, 0)),
                     ("notice_txt", m.text("No web browser could open this page", 720, 44, 30, ACCENT, align=2,
                                           record=("notice_panel.notice_txt", 152, 215)), (20, 20)),
                     ("address_txt", m.text("", 720, 60, 22, align=2,
                                            record=("notice_panel.address_txt", 152, 269)), (20, 74)),
                     (None, m.text("Touch to continue", 720, 34, 22, align=2), (20, 142))])
    m.place("notice_panel", notice, 132, 195)
    hide_notice = w.Asm().push('notice_panel').op('get_var').push('_visible', False).op('set_member')
    m.script.raw(hide_notice.bytes())
    m.on_release("notice_panel", log_call("closeNotice").raw(hide_notice.bytes()))
    m.method("_root", "showNotice", ["address"],
             log_call("showNotice").raw(set_text("notice_panel.address_txt", arg('address')).bytes())
             .push('notice_panel').op('get_var').push('_visible', True).op('set_member'))
    ctrl = controller_clip(m)
    m.place("main_menu_2d_movie_controller", ctrl, 0, 0)
    c = "main_menu_2d_movie_controller"
    # The car views' buttons show in the car views' states (1 and 2) only,
    # the race button for an owned car, the buy button for one the player
    # can afford (as "set_car_stats" tells); "btn_back" everywhere but the
    # main menu (state 3).
    m.script.push('_root.owned', True).op('set_var').push('_root.affordable', False).op('set_var')
    show = w.Asm().push('v', '_root.state').op('get_var').push(1).op('eq_t')
    show.push('_root.state').op('get_var').push(2).op('eq_t').op('or').op('set_local')
    for name in CAR_VIEW_BUTTONS:
        shown = w.Asm().push('v').op('get_var')
        if name in CAR_VIEW_NOT_SHOWN:
            shown = w.Asm().push(False)
        elif name in CAR_VIEW_OWNED_ONLY:
            shown = w.Asm().push('_root.state').op('get_var').push(2).op('eq_t')
            shown.push('_root.owned').op('get_var').op('and')
        elif name == "btn_race":
            shown.push('_root.owned').op('get_var').op('and')
        elif name == "btn_buy":
            shown.push('_root.owned').op('get_var').op('not').op('and').push('_root.affordable').op('get_var').op('and')
        if name in GARAGE_NOT_SHOWN:
            shown.push('_root.state').op('get_var').push(1).op('eq_t').op('not').op('and')
        show.push(name).op('get_var').push('_visible').raw(shown.bytes()).op('set_member')
    m.method("_root", "show_car_view", [], show)
    state = w.Asm().push('_root.state', 's').op('get_var').op('set_var')
    state.push(0, 'show_car_view').op('call_func').op('pop')
    # The offer to quit belongs to the main menu: another page takes it away,
    # and the notice with it.
    state.raw(hide_quit.bytes())
    state.raw(hide_notice.bytes())
    state.push('btn_back').op('get_var').push('_visible', 's').op('get_var').push(3).op('eq_t').op('not')
    state.op('set_member')
    m.method(c, "useState", ["s"], state)
    m.method(c, "refresh_flash_data", [], log_call("refresh_flash_data"))
    # set_car_stats: the name, four figures (base, tuned, tuned, top text
    # each), the price text, an info value, the car's state, whether the
    # player can afford it, another info value, the online flag.
    params = ["a%d" % i for i in range(23)]
    stats = log_call("set_car_stats")
    stats.push('_root.owned').raw(arg('a19').bytes()).push(CAR_OWNED).op('eq_t').op('set_var')
    stats.push('_root.affordable').raw(arg('a20').bytes()).op('set_var')
    # The car's name; a car the player does not own: why it cannot be
    # bought ("locked", or its price and too little money), or its price.
    stats.raw(set_text("car_stats_txt", arg('a0')).bytes())
    stats.push('_root.owned').op('get_var').branch_if_true('stats_done')
    stats.raw(arg('a19').bytes()).push(0).op('eq_t').op('not').branch_if_true('stats_open')
    stats.raw(set_text("car_stats_txt", arg('a0').push(' - ').op('add_t').raw(say("locked").bytes())
                       .op('add_t')).bytes()).jump('stats_done')
    stats.label('stats_open')
    price = arg('a0').push(' - ').op('add_t').raw(say("Price").bytes()).op('add_t').push(' ').op('add_t')
    price.raw(arg('a17').bytes()).op('add_t')
    stats.raw(set_text("car_stats_txt", price).bytes())
    stats.push('_root.affordable').op('get_var').branch_if_true('stats_done')
    too_little = w.Asm().push('car_stats_txt').op('get_var').push('text').op('get_member').push(' - ').op('add_t')
    too_little.raw(say("Not enough money").bytes()).op('add_t')
    stats.raw(set_text("car_stats_txt", too_little).bytes())
    stats.label('stats_done')
    stats.push(0, 'show_car_view').op('call_func').op('pop')
    m.method("_root", "set_car_stats", params, stats)
    m.method("_root", "show_loading_sym", ["on"],
             w.Asm().push('loading_sym').op('get_var').push('_visible', 'on').op('get_var').op('set_member'))
    for name in ("setCareerStuff", "onBack", "onUp", "onDown", "onLeft", "onRight", "onEnter"):
        m.method("_root", name, [], log_call(name))
    return m


RACE_BUTTONS = [("btn_normal_race", "Normal race"), ("btn_last_man_standing", "Last man standing"),
                ("btn_beat_them_all", "Beat them all"), ("btn_under_pressure", "Under pressure"),
                ("btn_duel", "Duel"), ("btn_time_attack", "Time attack"), ("btn_collector", "Collector"),
                ("btn_drift_challenge", "Drift")]


def quickrace():
    # On the desk's screen (DESK_SCALE): labels of 46 movie pixels stand
    # about 20 screen pixels high.
    m = Movie("quickrace.swf", 1024, 512, PANEL)
    m.place("title_txt", m.text("Quick race", 600, 64, 50, ACCENT, record=("title_txt", 30, 8)), 30, 8)
    for k, (name, label) in enumerate(RACE_BUTTONS):
        m.place(*m.button(name, label, 470, 78, 30 + (k % 2) * 494, 80 + (k // 2) * 86, size=46))
    m.place(*m.button("btn_back", "Back", 240, 70, 30, 430, BACKDROP, size=46))
    m.method("_root", "quickrace_menu_back", [], log_call("quickrace_menu_back").raw(
        call_native("back_from_quickrace_menu").bytes()))
    place_controller(m, "table_stack_movieClipController")
    # The pad: up and down walk the race types, enter takes the first.
    m.method("_root", "onEnter", [], log_call("onEnter").raw(report_click("btn_normal_race").bytes()))
    for key in ("onUp", "onDown", "onLeft", "onRight"):
        m.method("_root", key, [], log_call(key))
    return m


CAREER_EVENT_ROWS = 3


def career():
    """The cup list page: the cup's name and its events (track, race type,
    locked), each with a race button; the game opens it on the current cup
    ("set_cup_list_page")."""
    m = Movie("career_mode_menu.swf", 1024, 512, PANEL)
    # On the desk's screen (DESK_SCALE): body texts of 38 movie pixels,
    # labels of 46.
    m.place("title_txt", m.text("Career", 300, 64, 50, ACCENT, record=("title_txt", 30, 8)), 30, 8)
    m.place("cup_txt", m.text("", 600, 56, 42, record=("cup_txt", 340, 12)), 340, 12)
    for k in range(CAREER_EVENT_ROWS):
        y = 84 + 112 * k
        m.place("event%d_txt" % k, m.text("", 730, 50, 38, record=("event%d_txt" % k, 30, y)), 30, y)
        # A locked event has no race button: the row says why instead.
        m.place("locked%d_txt" % k, m.text("", 960, 50, 38, ACCENT, key="",
                                            record=("locked%d_txt" % k, 30, y + 50)), 30, y + 50)
        m.place(*m.button("btn_event%d" % k, "Race", 210, 78, 784, y - 6, size=46, report=False))
        # A locked event does not start; an open one is chosen and raced.
        body = log_call("btn_event%d" % k)
        body.push('_root.ev').op('get_var').push(7 * k).op('get_member').branch_if_true('locked%d' % k)
        body.push('selectedCup').push('_root.cup').op('get_var').push('selectedEvent', k, 2).op('decl_obj')
        body.push('career', 2, 'setGameData').op('call_func').op('pop')
        body.raw(call_native("career_StartRace").bytes())
        body.label('locked%d' % k)
        m.on_release("btn_event%d" % k, body)
    m.place(*m.button("btn_back", "Back", 240, 70, 30, 430, BACKDROP, size=46))
    place_controller(m, "table_stack_movieClipController")
    # The cup's page: its name and, per event row, "track - race type" with
    # "(locked)" after a locked one; rows past the cup's events stay empty.
    page = log_call("set_cup_list_page").push('_root.cup', 'c').op('get_var').op('set_var')
    page.push('selectedCup', 'c').op('get_var').push(1).op('decl_obj')
    page.push('career', 2, 'setGameData').op('call_func').op('pop')
    page.push('_root.ev', 0, 'getArrSelectedCupEvents').op('call_func').op('set_var')
    page.raw(set_text("cup_txt", w.Asm().push(0, 'getArrCupName').op('call_func').push('c').op('get_var')
                      .op('get_member')).bytes())
    for k in range(CAREER_EVENT_ROWS):
        row = w.Asm().push('_root.ev').op('get_var').push(7 * k + 1).op('get_member')
        row.push(' - ').op('add_t')
        row.push('_root.ev').op('get_var').push(7 * k + 2).op('get_member').op('add_t')
        page.push('t').raw(row.bytes()).op('set_local')
        page.push('l', '').op('set_local')
        page.push('btn_event%d' % k).op('get_var').push('_visible', True).op('set_member')
        page.push('_root.ev').op('get_var').push(7 * k).op('get_member').op('not').branch_if_true('open%d' % k)
        page.push('t', 't').op('get_var').push(' (').op('add_t').raw(say("locked").bytes()).op('add_t')
        page.push(')').op('add_t').op('set_local')
        page.push('l').raw(say("Win the previous event to open this one").bytes()).op('set_local')
        page.push('btn_event%d' % k).op('get_var').push('_visible', False).op('set_member')
        page.label('open%d' % k)
        page.push('_root.ev').op('get_var').push('length').op('get_member').push(7 * k + 7).op('lt')
        page.branch_if_true('none%d' % k)
        page.raw(set_text("event%d_txt" % k, w.Asm().push('t').op('get_var')).bytes())
        page.raw(set_text("locked%d_txt" % k, w.Asm().push('l').op('get_var')).bytes())
        page.jump('shown%d' % k)
        page.label('none%d' % k)
        page.raw(set_text("event%d_txt" % k, w.Asm().push('')).bytes())
        page.raw(set_text("locked%d_txt" % k, w.Asm().push('')).bytes())
        page.push('btn_event%d' % k).op('get_var').push('_visible', False).op('set_member')
        page.label('shown%d' % k)
    m.method("_root", "set_cup_list_page", ["c"], page)
    relist = w.Asm().push('_root.cup').op('get_var').op('type_of').push('undefined').op('eq_t')
    relist.branch_if_true('never_shown').push('_root.cup').op('get_var').push(1, 'set_cup_list_page')
    relist.op('call_func').op('pop').label('never_shown')
    m.method("_root", "relist_cup", [], relist)
    m.language_hook = "relist_cup"
    m.script.push('_root.ev', 0).op('decl_array').op('set_var')
    for name in ("initFlippers", "onUp", "onDown", "onLeft", "onRight", "onEnter"):
        m.method("_root", name, [], log_call(name))
    return m


def info_menu():
    """The information page, flat over the whole screen; its close button
    goes back through "closeInfoMenu"."""
    m = Movie("info_menu.swf", 1024, 600, BACKDROP)
    m.place("title_txt", m.text("Nitrolane", 700, 70, 54, ACCENT, record=("title_txt", 60, 80)), 60, 80)
    m.place("about_txt", m.text("A street-racing game on the sample data set.", 900, 50, 30,
                                record=("about_txt", 60, 170)), 60, 170)
    m.place("menu_About", m.clip([("mc_coreen_stuff", m.rect(200, 20, PANEL), (0, 0))]), 60, 230)
    m.place(*m.button("btn_close", "Back", 260, 60, 60, 500, PANEL, size=32, report=False))
    m.on_release("btn_close", log_call("btn_close").raw(call_native("closeInfoMenu").bytes()))
    for key in ("onUp", "onDown", "onLeft", "onRight"):
        m.method("_root", key, [], log_call(key))
    m.method("_root", "onEnter", [], log_call("onEnter").raw(call_native("closeInfoMenu").bytes()))
    return m


# The online pages' words: the "Multiplayer" table's strings from
# ONLINE_FIRST on (the game's own texts of that table lie below it).
ONLINE_FIRST = 90
ONLINE_WORDS = [
    ("Sign in", "Anmelden"), ("Name", "Name"), ("Password", "Passwort"), ("Leaderboard", "Bestenliste"),
    ("Weekly challenge", "Wochen-Challenge"),
    ("Signed in as", "Angemeldet als"), ("Best", "Bestzeit"), ("You", "Du"), ("Track", "Strecke"),
    ("Car", "Auto"), ("Week", "Woche"), ("Shift", "Umschalt"), ("Del", "Entf"), ("OK", "OK"),
    ("Times on the sample track", "Zeiten auf der Beispielstrecke"),
    # The room pages and the network race's results.
    ("Create a room", "Raum erstellen"), ("Find rooms", "R\u00e4ume suchen"), ("Rooms", "R\u00e4ume"),
    ("Room", "Raum"), ("Start", "Start"), ("Leave", "Verlassen"), ("Back to the room", "Zur\u00fcck zum Raum"),
    ("Remember me", "Angemeldet bleiben"),
]
# Strings of the "Multiplayer" table that the game itself shows (the
# results' AI name, time texts and the room errors): the pages' words leave
# them free.
MULTIPLAYER_GAME_TEXTS = {108, 112, 113, 114}
ONLINE_STRINGS = {}
for _english, _german in ONLINE_WORDS:
    _index = ONLINE_FIRST + len(ONLINE_STRINGS)
    while _index in MULTIPLAYER_GAME_TEXTS or _index in ONLINE_STRINGS:
        _index += 1
    ONLINE_STRINGS[_index] = (word_name(_english), _english, _german)
assert max(ONLINE_STRINGS) < 118, "the Multiplayer table holds 118 strings"
# The on-screen keyboard's keys 1 to 26 (the game's key order) in the
# lower-case layout, which the game starts with.
KEY_CAPS = "qwertyuiopasdfghjklzxcvbnm"
KEY_ROWS = [(0, 10, 12), (10, 9, 62), (19, 7, 162)]
# The digits and signs layout (the game's layout 2) and the upper-case one
# (layout 0): the keys show the layout the game selects.
KEY_CAPS_SIGNS = "1234567890-/:;()#*@_.,?!.$"
KEY_CAPS_UPPER = KEY_CAPS.upper()
# The keyboard (1024 x KEYBOARD_H) lies where it leaves the edited field in
# sight: below the sign-in's two fields (from y 266), above the page's name
# field (from y 30). Its rows of keys (90 x KEY_H, 100 apart) start KEY_TOP
# below its top, KEY_STEP apart, the special keys (Shift 240 wide, "123"
# 140, "Del" and "OK" 190) on a fourth row. What is typed shows in the
# edited field itself.
KEYBOARD_H = 246
KEYBOARD_TOP = 266
KEYBOARD_TOP_NAME = 30
KEY_TOP = 6
KEY_H = 54
KEY_STEP = 60
# The panels over the multiplayer page, one shown at a time.
MP_PANELS = ["menu_10", "menu_online", "menu_board", "menu_academy", "menu_2", "menu_lobby"]
MP_ROOT_BUTTONS = ["btn_option_local", "btn_option_online", "btn_back", "name_label", "field_name", "name_txt"]
BOARD_ROWS = 10
# The room pages: the rooms found, ROOM_ROWS rows of them in sight (the
# list scrolls), and the room's six places. The game gives the movie up to
# ROOM_ROWS + 1 rooms from the first it asks for: one more than the rows
# tells that the list goes on below them.
ROOM_ROWS = 4
ROOM_LIST_TOP = 230
ROOM_STEP = 62
ROOM_ROW_W = 890
ROOM_ROW_H = 56
# A press on a row that moves this far (movie pixels) before it is let go
# scrolls the list instead of joining the room.
ROOM_DRAG = 24
LOBBY_SLOTS = 6


def show_panel(name):
    """Hides every panel (and the page's own buttons while one shows), then
    shows the named one; name None: the page itself."""
    a = w.Asm()
    for panel in MP_PANELS:
        a.push(panel).op('get_var').push('_visible', panel == name).op('set_member')
    # The room's notice is about that room, the rooms' error about the
    # rooms: each gone once its page is left.
    if name != "menu_lobby" and "menu_lobby" in MP_PANELS:
        a.raw(set_text("menu_lobby.notice_txt", w.Asm().push('')).bytes())
    if name != "menu_2" and "menu_2" in MP_PANELS:
        a.raw(set_text("menu_2.error_txt", w.Asm().push('')).bytes())
    for button in MP_ROOT_BUTTONS:
        a.push(button).op('get_var').push('_visible', name is None).op('set_member')
    return a


def dyn_path(prefix, index_asm, suffix):
    """The path prefix + index + suffix on the stack."""
    return w.Asm().push(prefix).raw(index_asm.bytes()).op('add_t').push(suffix).op('add_t')


def set_text_at(path_asm, value_asm):
    a = w.Asm().raw(path_asm.bytes()).op('get_var').push('text')
    a.raw(value_asm.bytes())
    return a.op('set_member')


def rooms_reset(hide_rows):
    """The rooms' list from its first room again, without the keys' focus
    or a press on a row; hide_rows: no room shows until the game lists
    them."""
    a = w.Asm().push('_root.room_top', 0).op('set_var').push('_root.room_focus', -1).op('set_var')
    a.push('_root.room_press', w.UNDEFINED).op('set_var')
    rows = ['menu_2.room%d' % i for i in range(ROOM_ROWS)] if hide_rows else []
    for path in rows + ['menu_2.btn_rooms_up', 'menu_2.btn_rooms_down', 'menu_2.room_ring']:
        a.push(path).op('get_var').push('_visible', False).op('set_member')
    return a


def room_index(row_asm):
    """The game's index of the room that a row shows (the row's number on
    the stack after row_asm): the sixth value of its array."""
    return w.Asm().push('_root.rooms').op('get_var').raw(row_asm.bytes()).op('get_member').push(5).op('get_member')


def join_room(name, index_asm):
    """Joins the room of the game's index: setGameData "Multiplayer" with it
    after "btn_next_join"."""
    a = log_call(name).raw(report_click("btn_next_join").bytes())
    a.push('multi_roomID').raw(index_asm.bytes()).push(1).op('decl_obj')
    return a.push('Multiplayer', 2, 'setGameData').op('call_func').op('pop')


def room_list_methods(m):
    """The rooms' list of "menu_2": ROOM_ROWS rows from room "_root.room_top"
    of the game's list, the arrows beside them where the list goes on, and
    the ring round the room with the keys' focus ("_root.room_focus", -1
    for none). It scrolls by a drag, the keys and the arrows."""
    top = w.Asm().push('_root.room_top').op('get_var')
    focus = w.Asm().push('_root.room_focus').op('get_var')
    count = w.Asm().push('_root.rooms').op('get_var').push('length').op('get_member')
    # list_rooms: the rows from the first room in sight; rooms gone from
    # the list's end bring the rows up, so that they stay filled.
    a = w.Asm().label('again')
    a.push('_root.rooms').raw(top.bytes()).push(1, 'Multi_getArrRoomList').op('call_func').op('set_var')
    a.push(0).raw(top.bytes()).op('lt').op('not').branch_if_true('filled')
    a.raw(count.bytes()).push(ROOM_ROWS).op('lt').op('not').branch_if_true('filled')
    a.push('_root.room_top').raw(top.bytes()).push(1).op('sub').op('set_var').jump('again')
    a.label('filled')
    for i in range(ROOM_ROWS):
        row = 'menu_2.room%d' % i
        a.push(row).op('get_var').push('_visible').push(i).raw(count.bytes()).op('lt').op('set_member')
        a.push(i).raw(count.bytes()).op('lt').op('not').branch_if_true('no_room%d' % i)
        room = w.Asm().push('_root.rooms').op('get_var').push(i).op('get_member')
        line = w.Asm().raw(room.bytes()).push(0).op('get_member').push('   (').op('add_t')
        line.raw(room.bytes()).push(3).op('get_member').op('add_t').push('/6)').op('add_t')
        a.raw(set_text(row + '.label', line).bytes())
        a.label('no_room%d' % i)
    a.push('menu_2.btn_rooms_up').op('get_var').push('_visible', 0).raw(top.bytes()).op('lt').op('set_member')
    a.push('menu_2.btn_rooms_down').op('get_var').push('_visible', ROOM_ROWS).raw(count.bytes()).op('lt')
    a.op('set_member')
    # The keys' focus stays on a room in sight (none without rooms).
    a.push('n').raw(count.bytes()).op('set_local')
    a.push(ROOM_ROWS).push('n').op('get_var').op('lt').op('not').branch_if_true('few')
    a.push('n', ROOM_ROWS).op('set_local').label('few')
    a.raw(focus.bytes()).push(0).op('lt').branch_if_true('unfocused')
    a.raw(focus.bytes()).raw(top.bytes()).op('lt').op('not').branch_if_true('not_above')
    a.push('_root.room_focus').raw(top.bytes()).op('set_var').label('not_above')
    a.push('last').raw(top.bytes()).push('n').op('get_var').op('add').push(1).op('sub').op('set_local')
    a.push('last').op('get_var').raw(focus.bytes()).op('lt').op('not').branch_if_true('unfocused')
    a.push('_root.room_focus', 'last').op('get_var').op('set_var')
    a.label('unfocused')
    a.push('menu_2.room_ring').op('get_var').push('_visible').raw(focus.bytes()).push(0).op('lt').op('not')
    a.op('set_member')
    a.push('menu_2.room_ring').op('get_var').push('_y', ROOM_LIST_TOP, ROOM_STEP).raw(focus.bytes()).raw(top.bytes())
    a.op('sub').op('mul').op('add').op('set_member')
    m.method("_root", "list_rooms", [], a)
    # scroll_rooms(s): s rows on (back for s below 0), as far as the list
    # goes.
    a = w.Asm().push('_root.room_top').raw(top.bytes()).push('s').op('get_var').op('add').op('set_var')
    a.raw(top.bytes()).push(0).op('lt').op('not').branch_if_true('in_list')
    a.push('_root.room_top', 0).op('set_var').label('in_list')
    a.push(0, 'list_rooms').op('call_func').op('pop')
    m.method("_root", "scroll_rooms", ["s"], a)
    # rooms_drag(): how a release goes with the press on a row
    # ("_root.room_press", its height, from the row's onPress to the
    # cursor's release): 0 no such press, 1 a tap (it moved less than
    # ROOM_DRAG), 2 a drag, which has scrolled the list by the rows it
    # moved, at least one: up for the rooms below.
    a = w.Asm().push('_root.room_press').op('get_var').op('type_of').push('undefined').op('eq_t')
    a.op('not').branch_if_true('pressed').push(0).op('return').label('pressed')
    a.push('d').push('_root').op('get_var').push('_ymouse').op('get_member').push('_root.room_press').op('get_var')
    a.op('sub').op('set_local')
    a.push('far', 'd').op('get_var').op('set_local')
    a.push('far').op('get_var').push(0).op('lt').op('not').branch_if_true('positive')
    a.push('far', 0, 'd').op('get_var').op('sub').op('set_local').label('positive')
    a.push('far').op('get_var').push(ROOM_DRAG).op('lt').op('not').branch_if_true('dragged')
    a.push(1).op('return').label('dragged')
    a.push('s').push('far').op('get_var').push(ROOM_STEP // 2).op('add').push(ROOM_STEP).op('div').op('floor')
    a.op('set_local')
    a.push('s').op('get_var').push(1).op('lt').op('not').branch_if_true('steps')
    a.push('s', 1).op('set_local').label('steps')
    a.push('d').op('get_var').push(0).op('lt').branch_if_true('up')
    a.push('s', 0, 's').op('get_var').op('sub').op('set_local').label('up')
    a.push('s').op('get_var').push(1, 'scroll_rooms').op('call_func').op('pop')
    a.push(2).op('return')
    m.method("_root", "rooms_drag", [], a)
    # The press ends with the cursor's release, after the release's own
    # handlers.
    m.method("_root", "onReceiveCursorState", ["i", "s"], w.Asm().push('s').op('get_var').push(0).op('eq_t').op('not')
             .branch_if_true('held').push('_root.room_press', w.UNDEFINED).op('set_var').label('held'))
    for i in range(ROOM_ROWS):
        row = "menu_2.room%d" % i
        m.script.push(row).op('get_var').push('onPress')
        m.script.function('', [], w.Asm().push('_root.room_press').push('_root').op('get_var').push('_ymouse')
                          .op('get_member').op('set_var').push('_root.room_press_row', i).op('set_var'))
        m.script.op('set_member')
        # A tap joins the row's room; a drag that ends on it joins nothing.
        join = w.Asm().push(0, 'rooms_drag').op('call_func').push(1).op('eq_t').op('not').branch_if_true('no_tap')
        join.push('_root.room_press_row').op('get_var').push(i).op('eq_t').op('not').branch_if_true('no_tap')
        join.raw(join_room("room%d" % i, room_index(w.Asm().push(i))).bytes()).label('no_tap')
        m.on_release(row, join)
        m.script.push(row).op('get_var').push('onReleaseOutside')
        m.script.function('', [], w.Asm().push(0, 'rooms_drag').op('call_func').op('pop'))
        m.script.op('set_member')
    for name, step in (("btn_rooms_up", -1), ("btn_rooms_down", 1)):
        m.on_release("menu_2." + name, unless_dragged(log_call(name).push(step, 1, 'scroll_rooms').op('call_func')
                                                      .op('pop')))
    m.script.push('_root.room_top', 0).op('set_var').push('_root.room_focus', -1).op('set_var')
    m.script.raw(rooms_reset(True).bytes())


def unless_dragged(body):
    """body, unless the release ends a press that began on a room's row."""
    a = w.Asm().push(0, 'rooms_drag').op('call_func').push(0).op('eq_t').op('not').branch_if_true('row_drag')
    return a.raw(body.bytes()).label('row_drag')


def multiplayer():
    """The multiplayer page on the desk's screen: the two ways to play (the
    game hides them until a network is there) and the way back; online, the
    sign-in ("menu_10": name and password typed on the page's keyboard), the
    signed-in page with the leaderboard and the weekly challenge, and their
    pages, which the game fills ("addLeaderboardEntry",
    "updateAcademyChallenge", "setAcademyWeek", "addAcademyEntry")."""
    m = Movie("menu_multiplayer.swf", 1024, 512, PANEL)
    # On the desk's screen (DESK_SCALE).
    m.place("title_txt", m.text("Multiplayer", 600, 64, 50, ACCENT, record=("title_txt", 30, 8)), 30, 8)
    m.place("menu_3", m.clip([("mc_label", m.text("Playing together needs a network.", 960, 50, 40,
                                                  record=("menu_3.mc_label", 30, 100)), (0, 0))]), 30, 100)
    m.place(*m.button("btn_option_local", "Local network", 470, 78, 30, 200, size=46))
    m.place(*m.button("btn_option_online", "Online", 470, 78, 524, 200, size=46))
    m.place(*m.button("btn_back", "Back", 240, 70, 30, 430, BACKDROP, size=46))

    # The player's name, which the others see in a room: its field opens
    # the keyboard ("ChangeName_txt").
    m.place("name_label", m.text("Name", 300, 56, 42), 30, 306)
    m.place(*m.button("field_name", "", 600, 70, 360, 296, BACKDROP, report=False))
    m.place("name_txt", m.text("", 580, 60, 44, key=""), 374, 304)

    # The sign-in: two fields, the keyboard (shown while a field is edited),
    # "Sign in" and "Back".
    keys = []
    for row, (first, count, x0) in enumerate(KEY_ROWS):
        for i in range(count):
            k = first + i + 1
            keys.append(m.button("key%d" % k, KEY_CAPS[k - 1], 90, KEY_H, x0 + 100 * i, KEY_TOP + KEY_STEP * row,
                                 BACKDROP, size=40, report=False))
    # Shift is the wide key, as on a real keyboard: its German label
    # "Umschalt" needs more than 190 pixels at the keys' size (the label
    # field's margins taken off), and would break inside a narrower key.
    specials = [("key_shift", "Shift", 27, 12, 240), ("key_signs", "123", 29, 262, 140),
                ("key_del", "Del", 28, 612, 190), ("key_ok", "OK", 31, 812, 190)]
    for name, label, _, x, width in specials:
        keys.append(m.button(name, label, width, KEY_H, x, KEY_TOP + KEY_STEP * 3, BACKDROP, size=40, report=False))
    keyboard = m.clip([(None, m.rect(1024, KEYBOARD_H, PANEL), (0, 0))] + keys)
    login = m.clip([(None, m.rect(1024, 512, PANEL), (0, 0)),
                    ("title_txt", m.text("Sign in", 600, 64, 50, ACCENT), (30, 8)),
                    ("name_label", m.text("Name", 300, 56, 42), (30, 110)),
                    ("password_label", m.text("Password", 300, 56, 42), (30, 200)),
                    m.button("field_user", "", 600, 70, 360, 100, BACKDROP, report=False),
                    m.button("field_pass", "", 600, 70, 360, 190, BACKDROP, report=False),
                    ("Username_txt", m.text("", 580, 60, 44, key=""), (374, 108)),
                    ("Password_txt", m.text("", 580, 60, 44, key=""), (374, 198)),
                    ("error_txt", m.text("", 960, 50, 40, ACCENT, key=""), (30, 290)),
                    m.button("btn_remember", "Remember me", 440, 64, 440, 350, BACKDROP, size=40, report=False),
                    ("remember_mark", m.rect(52, 52, ACCENT), (370, 356)),
                    m.button("btn_comfirm_loggin", "Sign in", 300, 70, 694, 430, size=46),
                    m.button("btn_back_loggin", "Back", 240, 70, 30, 430, BACKDROP, size=46),
                    m.button("btn_retreivePassword", "Lost password", 380, 70, 292, 430, BACKDROP, size=34,
                             report=False)])
    m.place("menu_10", login, 0, 0)
    # "Remember me": the mark beside it shows the flag; a touch turns it over
    # and tells the game, which fills it from the remembered login.
    mark = 'menu_10.remember_mark'
    toggle = log_call("btn_remember").push(mark).op('get_var').push('_visible')
    toggle.push(mark).op('get_var').push('_visible').op('get_member').op('not').op('set_member')
    toggle.push(mark).op('get_var').push('_visible').op('get_member')
    toggle.push(1, 'Multi_login_remember_isCheck').op('call_func').op('pop')
    m.on_release("menu_10.btn_remember", toggle)
    m.on_release("menu_10.btn_comfirm_loggin", report_click("btn_comfirm_loggin"))
    # "Lost password": the game asks the service for the typed name's
    # password; its answer comes back through "showErrorMessage".
    lost = log_call("btn_retreivePassword").raw(set_text("menu_10.error_txt", w.Asm().push('')).bytes())
    lost.raw(call_native("Multi_SendQuenlo_Password").bytes())
    m.on_release("menu_10.btn_retreivePassword", lost)
    m.on_release("menu_10.btn_back_loggin", report_click("btn_back_loggin"))

    # Signed in: who, the leaderboard and the weekly challenge.
    online = m.clip([(None, m.rect(1024, 512, PANEL), (0, 0)),
                     ("title_txt", m.text("Online", 600, 64, 50, ACCENT), (30, 8)),
                     ("signed_label", m.text("Signed in as", 440, 56, 42), (30, 100)),
                     ("user_txt", m.text("", 500, 56, 42, ACCENT, key=""), (480, 100)),
                     m.button("btn_leaderboard", "Leaderboard", 470, 78, 30, 200, size=46, report=False),
                     m.button("btn_academy", "Weekly challenge", 470, 78, 524, 200, size=46, report=False),
                     m.button("btn_online_rooms", "Rooms", 470, 78, 30, 300, size=46, report=False),
                     m.button("btn_online_back", "Back", 240, 70, 30, 430, BACKDROP, size=46, report=False)])
    m.place("menu_online", online, 0, 0)
    rows = [("row%d_txt" % i, m.text("", 960, 34, 28, key=""), (30, 110 + 31 * i)) for i in range(BOARD_ROWS)]
    board = m.clip([(None, m.rect(1024, 512, PANEL), (0, 0)),
                    ("title_txt", m.text("Leaderboard", 600, 64, 50, ACCENT), (30, 8)),
                    ("track_txt", m.text("Times on the sample track", 960, 40, 32), (30, 66))] + rows +
                   [m.button("btn_board_back", "Back", 240, 70, 30, 430, BACKDROP, size=46, report=False)])
    m.place("menu_board", board, 0, 0)
    # The weekly challenge: its week, its track and car by name, the times,
    # and the board's ten rows in two columns, in sizes that read on the
    # desk's screen (info 40, the rest 34 movie pixels: 23 and 20 on the
    # screen); "Race" starts the challenge's race.
    arows = [("row%d_txt" % i, m.text("", 470, 40, 34, key=""), (30 + 494 * (i // 5), 222 + 40 * (i % 5)))
             for i in range(BOARD_ROWS)]
    academy = m.clip([(None, m.rect(1024, 512, PANEL), (0, 0)),
                      ("title_txt", m.text("Weekly challenge", 600, 64, 50, ACCENT), (30, 8)),
                      ("week_txt", m.text("", 960, 44, 34, key=""), (30, 72)),
                      ("info_txt", m.text("", 960, 50, 40, ACCENT, key=""), (30, 116)),
                      ("best_txt", m.text("", 960, 44, 34, key=""), (30, 168))] + arows +
                     [m.button("btn_academy_race", "Race", 300, 70, 460, 430, size=46, report=False),
                      m.button("btn_academy_back", "Back", 240, 70, 784, 430, BACKDROP, size=46, report=False)])
    m.place("menu_academy", academy, 0, 0)

    # The rooms (local network; the online rooms use the same pages): "Create
    # a room" hands the room's settings to the game (setGameData
    # "Multiplayer": the sample track, public, AI cars in the free places);
    # "Find rooms" starts the search, whose list the game announces with
    # "multi_initRoomSelection"; a room's row joins it (setGameData
    # "Multiplayer" with its index after "btn_next_join"). The rows show
    # ROOM_ROWS rooms at a time, each whole on the page; the arrows beside
    # them (shown where the list goes on), a drag of the rows and the keys
    # (up and down move the focus, Enter joins its room) bring the others
    # into sight.
    rooms = [m.button("room%d" % i, "", ROOM_ROW_W, ROOM_ROW_H, 30, ROOM_LIST_TOP + ROOM_STEP * i, BACKDROP,
                      size=38, report=False) for i in range(ROOM_ROWS)]
    last_row = ROOM_LIST_TOP + ROOM_STEP * (ROOM_ROWS - 1)
    rooms += [m.button("btn_rooms_up", "\u25b2", 64, ROOM_ROW_H, 930, ROOM_LIST_TOP, BACKDROP, size=38,
                       report=False),
              m.button("btn_rooms_down", "\u25bc", 64, ROOM_ROW_H, 930, last_row, BACKDROP, size=38, report=False),
              ("room_ring", m.ring(ROOM_ROW_W, ROOM_ROW_H, FOCUS_RING), (30, ROOM_LIST_TOP))]
    local = m.clip([(None, m.rect(1024, 512, PANEL), (0, 0)),
                    ("title_txt", m.text("Local network", 600, 64, 50, ACCENT), (30, 8)),
                    m.button("btn_host_game", "Create a room", 470, 78, 30, 90, size=46, report=False),
                    m.button("btn_join_game", "Find rooms", 470, 78, 524, 90, size=46, report=False),
                    ("rooms_txt", m.text("Rooms", 300, 44, 34), (30, 180)),
                    # Why the player is back here (a room that could not be
                    # joined, a room that ended), beside the list's title.
                    ("error_txt", m.text("", 664, 44, 30, ACCENT, key=""), (340, 182))] + rooms +
                   [m.button("btn_back_main", "Back", 240, 70, 784, 10, BACKDROP, size=46, report=False)])
    m.place("menu_2", local, 0, 0)
    # Why the player came back to the rooms is told until the player acts
    # there: a new room or a new search starts without it.
    create = log_call("btn_host_game").raw(set_text("menu_2.error_txt", w.Asm().push('')).bytes())
    create.raw(report_click("btn_host_game").bytes())
    create.push('multi_trackID', 0, 'multi_private', False, 'multi_addAI', True, 3).op('decl_obj')
    create.push('Multiplayer', 2, 'setGameData').op('call_func').op('pop')
    # Online the page goes to the room at once; the lobby's members fill it
    # as they come (below).
    create.push('_root.online_rooms').op('get_var').op('not').branch_if_true('created')
    create.raw(show_panel("menu_lobby").bytes())
    create.push('menu_lobby.btn_readyStart').op('get_var').push('_visible', True).op('set_member')
    create.label('created')
    # A drag of the rooms that ends on a button is no touch of it.
    m.on_release("menu_2.btn_host_game", unless_dragged(create))
    # A new search lists the rooms from the first.
    m.on_release("menu_2.btn_join_game", unless_dragged(
        w.Asm().raw(set_text("menu_2.error_txt", w.Asm().push('')).bytes()).raw(rooms_reset(False).bytes())
        .raw(report_click("btn_join_game").bytes())))
    room_list_methods(m)
    # Online, the same pages hold the lobby's rooms: "Rooms" of the signed-in
    # page opens them under the title "Online", and their "Back" returns to
    # the signed-in page without ending the connection.
    online_rooms = log_call("btn_online_rooms").push('_root.online_rooms', True).op('set_var')
    online_rooms.raw(show_panel("menu_2").bytes()).raw(rooms_reset(True).bytes())
    online_rooms.raw(set_text("menu_2.title_txt", say("Online")).bytes())
    m.on_release("menu_online.btn_online_rooms", online_rooms)
    # An online room's page asks the game for its places every 15 frames
    # while it shows: the lobby tells members' comings and goings to the
    # game, not to the page.
    refresh = w.Asm().push('_root.online_rooms').op('get_var').op('not').branch_if_true('idle')
    refresh.push('menu_lobby').op('get_var').push('_visible').op('get_member').op('not').branch_if_true('idle')
    refresh.push('_root.refresh_wait', '_root.refresh_wait').op('get_var').push(1).op('add_t').op('set_var')
    refresh.push('_root.refresh_wait').op('get_var').push(15).op('lt').branch_if_true('idle')
    refresh.push('_root.refresh_wait', 0).op('set_var')
    refresh.push(0, 'Multi_Refresh_Room').op('call_func').op('pop')
    refresh.label('idle')
    m.script.push('_root.refresh_wait', 0).op('set_var')
    m.script.push('_root').op('get_var').push('onEnterFrame')
    m.script.function('', [], refresh)
    m.script.op('set_member')
    back_main = log_call("btn_back_main").push('_root.online_rooms').op('get_var').op('not').branch_if_true('local')
    back_main.raw(show_panel("menu_online").bytes()).jump('done').label('local')
    back_main.raw(show_panel(None).bytes()).raw(report_click("btn_back_main").bytes()).label('done')
    m.on_release("menu_2.btn_back_main", unless_dragged(back_main))

    # The room: its six places (the game fills them with
    # "Multiplayer_changeSlot"), "Start" for the room's creator, "Leave".
    slots = [("slot%d_txt" % i, m.text("", 700, 44, 34, key=""), (30, 90 + 50 * i)) for i in range(LOBBY_SLOTS)]
    lobby = m.clip([(None, m.rect(1024, 512, PANEL), (0, 0)),
                    ("title_txt", m.text("Room", 600, 64, 50, ACCENT), (30, 8)),
                    ("track_txt", m.text("", 300, 44, 34, key=""), (700, 20)),
                    # What the room's members must know (a launch the
                    # service refused), above the buttons.
                    ("notice_txt", m.text("", 964, 40, 26, ACCENT, key=""), (30, 386))] + slots +
                   [m.button("btn_readyStart", "Start", 300, 70, 694, 430, size=46, report=False),
                    m.button("btn_back_lobby", "Leave", 240, 70, 30, 430, BACKDROP, size=46, report=False)])
    m.place("menu_lobby", lobby, 0, 0)
    m.on_release("menu_lobby.btn_readyStart", report_click("btn_readyStart"))
    m.on_release("menu_lobby.btn_back_lobby", log_call("btn_back_lobby").raw(show_panel("menu_2").bytes()).raw(
        report_click("btn_back_lobby").bytes()))
    m.script.raw(show_panel(None).bytes())
    m.script.push('keyboard').op('get_var').push('_visible', False).op('set_member')
    m.script.raw(set_text("name_txt", w.Asm().push(0, 'getPlayerName').op('call_func')).bytes())
    m.script.push('menu_10.remember_mark').op('get_var').push('_visible', False).op('set_member')
    m.script.push('menu_academy.btn_academy_race').op('get_var').push('_visible', False).op('set_member')

    m.on_release("menu_online.btn_online_back", log_call("btn_online_back").raw(show_panel(None).bytes()))
    board_open = log_call("btn_leaderboard").raw(show_panel("menu_board").bytes())
    for i in range(BOARD_ROWS):
        board_open.raw(set_text("menu_board.row%d_txt" % i, w.Asm().push('')).bytes())
    # The race times of the sample track (index 0), from the top.
    board_open.raw(call_native("queryLeaderboardData", 1, False, 0).bytes())
    m.on_release("menu_online.btn_leaderboard", board_open)
    m.on_release("menu_board.btn_board_back", log_call("btn_board_back").raw(show_panel("menu_online").bytes()))
    academy_open = log_call("btn_academy").raw(show_panel("menu_academy").bytes())
    for name in ["week_txt", "info_txt", "best_txt"] + ["row%d_txt" % i for i in range(BOARD_ROWS)]:
        academy_open.raw(set_text("menu_academy." + name, w.Asm().push('')).bytes())
    academy_open.push('menu_academy.btn_academy_race').op('get_var').push('_visible', False).op('set_member')
    academy_open.raw(call_native("queryAcademyChallenge").bytes())
    m.on_release("menu_online.btn_academy", academy_open)
    m.on_release("menu_academy.btn_academy_race", log_call("btn_academy_race").raw(
        call_native("StartRaceAcademy").bytes()))
    m.on_release("menu_academy.btn_academy_back", log_call("btn_academy_back").raw(
        call_native("ReleaseAcademyCar").bytes()).raw(show_panel("menu_online").bytes()))

    # The keyboard, over every page; a field's touch places it clear of the
    # field, shows the lower-case keys the game starts with and makes the
    # field the one that shows what is typed ("_root.edit_txt").
    m.place("keyboard", keyboard, 0, KEYBOARD_TOP)
    for path, edited, shown_in, top in (("menu_10.field_user", "UserName_txt", "menu_10.Username_txt", KEYBOARD_TOP),
                                        ("menu_10.field_pass", "Password_txt", "menu_10.Password_txt", KEYBOARD_TOP),
                                        ("field_name", "ChangeName_txt", "name_txt", KEYBOARD_TOP_NAME)):
        body = log_call(path.split(".")[-1]).push('_root.edit_txt', shown_in).op('set_var')
        body.push('keyboard').op('get_var').push('_y', top).op('set_member')
        body.push(1, 1).push('_root').op('get_var').push('select_KeyboardStyle').op('call_method').op('pop')
        body.raw(call_native("pressTextField", edited).bytes())
        body.push('keyboard').op('get_var').push('_visible', True).op('set_member')
        body.raw(set_text("menu_10.error_txt", w.Asm().push('')).bytes())
        m.on_release(path, body)
    for k in range(1, 27):
        m.on_release("keyboard.key%d" % k, call_native("pressKeyboardKey", k))
    for name, _, code, _, _ in specials:
        m.on_release("keyboard." + name, call_native("pressKeyboardKey", code))

    place_controller(m, "table_stack_movieClipController")
    for name in ("onLeft", "onRight"):
        m.method("_root", name, [], log_call(name))
    # On the rooms' page up and down move the keys' focus from room to
    # room (the first press onto the first room in sight), and the list
    # follows it.
    focus = w.Asm().push('_root.room_focus').op('get_var')
    top = w.Asm().push('_root.room_top').op('get_var')
    for name, step in (("onUp", -1), ("onDown", 1)):
        key = log_call(name).push('menu_2').op('get_var').push('_visible').op('get_member').op('not')
        key.branch_if_true('away')
        key.raw(focus.bytes()).push(0).op('lt').op('not').branch_if_true('focused')
        key.push('_root.room_focus').raw(top.bytes()).op('set_var').jump('moved')
        key.label('focused').push('_root.room_focus').raw(focus.bytes()).push(step).op('add').op('set_var')
        if step < 0:
            key.raw(focus.bytes()).push(0).op('lt').op('not').branch_if_true('in_list')
            key.push('_root.room_focus', 0).op('set_var').label('in_list')
            key.raw(focus.bytes()).raw(top.bytes()).op('lt').op('not').branch_if_true('moved')
            key.push('_root.room_top').raw(focus.bytes()).op('set_var')
        else:
            key.raw(top.bytes()).push(ROOM_ROWS - 1).op('add').raw(focus.bytes()).op('lt').op('not')
            key.branch_if_true('moved')
            key.push('_root.room_top').raw(focus.bytes()).push(ROOM_ROWS - 1).op('sub').op('set_var')
        key.label('moved').push(0, 'list_rooms').op('call_func').op('pop').label('away')
        m.method("_root", name, [], key)
    # Enter on the rooms' page joins the room with the keys' focus.
    # The game hides the two ways to play when the page opens, then steps
    # the movie on ("onRight", "onRight", "onEnter"): the page shows its
    # connection choice, the two ways again (not over a panel).
    choice = log_call("onEnter")
    choice.push('menu_2').op('get_var').push('_visible').op('get_member').op('not').branch_if_true('no_room')
    choice.raw(focus.bytes()).push(0).op('lt').branch_if_true('no_room')
    choice.raw(join_room("room_focus", room_index(w.Asm().raw(focus.bytes()).raw(top.bytes()).op('sub'))).bytes())
    choice.label('no_room')
    choice.raw(set_text("name_txt", w.Asm().push(0, 'getPlayerName').op('call_func')).bytes())
    for panel in MP_PANELS:
        choice.push(panel).op('get_var').push('_visible').op('get_member').branch_if_true('covered')
    for button in ("btn_option_local", "btn_option_online"):
        choice.push(button).op('get_var').push('_visible', True).op('set_member')
    choice.label('covered')
    m.method("_root", "onEnter", [], choice)
    # pushMenu(name): the sign-in for "menu_10".
    push = log_call("pushMenu").push('n').op('get_var').push('menu_10').op('eq_t').op('not').branch_if_true('other')
    push.raw(show_panel("menu_10").bytes()).label('other')
    # "menu_2": the local network's rooms, none listed until a search.
    push.push('n').op('get_var').push('menu_2').op('eq_t').op('not').branch_if_true('not_local')
    push.raw(show_panel("menu_2").bytes()).push('_root.online_rooms', False).op('set_var')
    push.raw(set_text("menu_2.title_txt", say("Local network")).bytes()).raw(rooms_reset(True).bytes())
    push.label('not_local')
    m.method("_root", "pushMenu", ["n"], push)
    # The rooms found: the game's list ("Multi_getArrRoomList" from the
    # first room in sight, one array a room: host, 1, track, members,
    # false, index), a row each, the others hidden; the page shows unless
    # the room's page does. The list keeps its place as it changes.
    found = log_call("multi_initRoomSelection")
    found.push('menu_lobby').op('get_var').push('_visible').op('get_member').branch_if_true('in_room')
    found.raw(show_panel("menu_2").bytes())
    found.label('in_room')
    found.push(0, 'list_rooms').op('call_func').op('pop')
    m.method("_root", "multi_initRoomSelection", ["local"], found)
    # In a room: its page, "Start" only for the room's host ("isHost").
    def show_lobby():
        a = w.Asm().raw(show_panel("menu_lobby").bytes())
        a.push('menu_lobby.btn_readyStart').op('get_var').push('_visible', 0, 'isHost').op('call_func')
        return a.op('set_member')
    m.method("_root", "gotoLobby", [], log_call("gotoLobby").raw(show_lobby().bytes()))
    # A notice on the room's page (the game's text), until the room is left.
    m.method("_root", "lobby_notice", ["text"], log_call("lobby_notice").raw(
        set_text("menu_lobby.notice_txt", arg('text')).bytes()))
    # A place of the room: (slot, empty, name, car, ...).
    place = log_call("Multiplayer_changeSlot").push('e').op('get_var').branch_if_true('empty')
    place.raw(set_text_at(dyn_path('menu_lobby.slot', arg('s'), '_txt'), arg('n')).bytes()).jump('placed')
    place.label('empty')
    place.raw(set_text_at(dyn_path('menu_lobby.slot', arg('s'), '_txt'), w.Asm().push('')).bytes())
    place.label('placed')
    m.method("_root", "Multiplayer_changeSlot", ["s", "e", "n", "c"], place)
    for name in ("play_now_success", "hide_start_Btn", "goto_Multi_Root"):
        m.method("_root", name, [], log_call(name))
    # popMenu: the keyboard goes once an entry is over.
    m.method("_root", "popMenu", [], log_call("popMenu").push('keyboard').op('get_var').push('_visible', False)
             .op('set_member'))
    # The sign-in again (an online game ended): the fields as the game keeps
    # them (what was typed, or the remembered login).
    m.method("_root", "gotoLoggin", [], log_call("gotoLoggin").raw(show_panel("menu_10").bytes()).raw(
        call_native("login_fill_username_password").bytes()))
    # The first screen of the connection: online the signed-in page, else
    # the page itself with its two ways to play.
    first = log_call("gotoMultiMenu").push(0, 'isMultiConnectionOnline').op('call_func').op('not')
    first.branch_if_true('not_online').raw(show_panel("menu_online").bytes()).jump('shown').label('not_online')
    first.raw(show_panel(None).bytes())
    for path in ("btn_option_local", "btn_option_online", "menu_3.mc_label"):
        first.push(path).op('get_var').push('_visible', True).op('set_member')
    first.label('shown')
    m.method("_root", "gotoMultiMenu", [], first)
    # Back from a race to its room: the room's page as the game filled it
    # (its places), "Start" for the room's host; online the page asks for
    # its places as they change.
    back = log_call("nextRaceLobby").push('_root.online_rooms', 0, 'isMultiConnectionOnline').op('call_func')
    back.op('set_var').raw(show_lobby().bytes())
    m.method("_root", "nextRaceLobby", [], back)
    # Online, the host's room is sought again: the rooms' page, empty, until
    # the game joins it and shows the room ("gotoLobby").
    seek = log_call("nextRaceNotFound").push('_root.online_rooms', True).op('set_var')
    seek.raw(show_panel("menu_2").bytes()).raw(rooms_reset(True).bytes())
    seek.raw(set_text("menu_2.title_txt", say("Online")).bytes())
    m.method("_root", "nextRaceNotFound", [], seek)
    # Back from a weekly-challenge race: its page, filled as the game's
    # challenge start answers ("updateAcademyChallenge").
    academy = log_call("go_to_academyMenu").raw(show_panel("menu_academy").bytes())
    for name in ["week_txt", "info_txt", "best_txt"] + ["row%d_txt" % i for i in range(BOARD_ROWS)]:
        academy.raw(set_text("menu_academy." + name, w.Asm().push('')).bytes())
    academy.push('menu_academy.btn_academy_race').op('get_var').push('_visible', False).op('set_member')
    m.method("_root", "go_to_academyMenu", [], academy)
    # An error: the game's text, on the page the game names to return to
    # ("menu_10" the sign-in, "Multi_menu" the rooms), shown as the page's
    # own changes show it, in that page's error line; any other second
    # argument is a second text (an answer's button, a lost password's), and
    # the text shows where the player is, on the sign-in's line.
    error = log_call("showErrorMessage")
    for page, panel in (("menu_10", "menu_10"), ("Multi_menu", "menu_2")):
        error.push('next').op('get_var').push(page).op('eq_t').op('not').branch_if_true('not_' + panel)
        error.raw(show_panel(panel).bytes())
        error.raw(set_text(panel + ".error_txt", arg('text')).bytes()).jump('shown').label('not_' + panel)
    error.raw(set_text("menu_10.error_txt", arg('text')).bytes()).label('shown')
    m.method("_root", "showErrorMessage", ["text", "next"], error)
    m.method("_root", "set_lvl_after_login", ["level", "name"], log_call("set_lvl_after_login").raw(
        set_text("menu_online.user_txt", arg('name')).bytes()))
    # The fields and the keyboard's line: the game hands an array of one text.
    for method, path in (("update_Username_txt", "menu_10.Username_txt"),
                         ("update_Password_txt", "menu_10.Password_txt"),
                         ("update_ChangeName_txt", "name_txt")):
        m.method("_root", method, ["t"], set_text(path, arg('t').push(0).op('get_member')))
    # The text being typed shows in the field being edited.
    m.method("_root", "update_KeyboardUserName_txt", ["t"],
             set_text_at(w.Asm().push('_root.edit_txt').op('get_var'), arg('t').push(0).op('get_member')))
    # The keys show the characters of the layout the game selects (0 upper
    # case, 1 lower case, 2 digits and signs).
    style = log_call("select_KeyboardStyle")
    for layout, caps in ((0, KEY_CAPS_UPPER), (2, KEY_CAPS_SIGNS), (1, KEY_CAPS)):
        if layout != 1:
            style.push('layout').op('get_var').push(layout).op('eq_t').op('not').branch_if_true('not%d' % layout)
        for k in range(1, 27):
            style.raw(set_text("keyboard.key%d.label" % k, w.Asm().push(caps[k - 1])).bytes())
        if layout != 1:
            style.jump('styled').label('not%d' % layout)
    style.label('styled')
    m.method("_root", "select_KeyboardStyle", ["layout"], style)
    m.method("_root", "login_set_remember_me", ["on"], log_call("login_set_remember_me").push('menu_10.remember_mark')
             .op('get_var').push('_visible').raw(arg('on').bytes()).op('set_member'))
    # A board row: "place. name  time".
    entry = log_call("addLeaderboardEntry")
    line = arg('p').push('. ').op('add_t').raw(arg('n').bytes()).op('add_t').push('   ').op('add_t')
    line.raw(arg('t').bytes()).op('add_t')
    entry.raw(set_text_at(dyn_path('menu_board.row', arg('i'), '_txt'), line).bytes())
    m.method("_root", "addLeaderboardEntry", ["i", "p", "n", "mine", "t"], entry)
    # The challenge: the track and the car by the names the game gives after
    # their numbers, the best time and the player's own; then the week's
    # board from the top. "Race" shows when the game has both.
    info = log_call("updateAcademyChallenge")
    track = w.Asm().raw(say("Track").bytes()).push(' ').op('add_t').raw(arg('trackname').bytes())
    track.op('add_t').push(', ').op('add_t').raw(say("Car").bytes()).op('add_t').push(' ').op('add_t')
    track.raw(arg('carname').bytes()).op('add_t')
    info.raw(set_text("menu_academy.info_txt", track).bytes())
    info.push('menu_academy.btn_academy_race').op('get_var').push('_visible')
    info.raw(arg('trackname').bytes()).push('').op('eq_t').op('not')
    info.raw(arg('carname').bytes()).push('').op('eq_t').op('not').op('and').op('set_member')
    best = w.Asm().raw(say("Best").bytes()).push(' ').op('add_t').raw(arg('best').bytes()).op('add_t')
    best.push('   ').op('add_t').raw(say("You").bytes()).op('add_t').push(' ').op('add_t').raw(arg('own').bytes())
    best.op('add_t').push(' (').op('add_t').raw(arg('place').bytes()).op('add_t').push(')').op('add_t')
    info.raw(set_text("menu_academy.best_txt", best).bytes())
    info.raw(call_native("queryAcademyLeaderboard", False).bytes())
    m.method("_root", "updateAcademyChallenge", ["best", "own", "place", "track", "car", "trackname", "carname"],
             info)
    week = log_call("setAcademyWeek").raw(set_text("menu_academy.week_txt", say("Week").push(' ').op('add_t').raw(
        arg('dates').bytes()).op('add_t')).bytes())
    m.method("_root", "setAcademyWeek", ["dates", "previous", "next"], week)
    arow = log_call("addAcademyEntry").push('n').op('get_var').push('-').op('eq_t').branch_if_true('empty')
    arow.raw(set_text_at(dyn_path('menu_academy.row', arg('i'), '_txt'),
                         arg('p').push('. ').op('add_t').raw(arg('n').bytes()).op('add_t').push('   ').op('add_t')
                         .raw(arg('t').bytes()).op('add_t')).bytes())
    arow.jump('done').label('empty')
    arow.raw(set_text_at(dyn_path('menu_academy.row', arg('i'), '_txt'), w.Asm().push('')).bytes())
    arow.label('done')
    m.method("_root", "addAcademyEntry", ["i", "p", "n", "t", "mine"], arow)
    return m


LANGUAGES = [("btn_lang_uk", "English", "english"), ("btn_lang_de", "Deutsch", "german")]


def options():
    # On the table's screen (TABLE_SCALE, the smallest): labels of 68 movie
    # pixels stand about 20 screen pixels high, texts of 60 about 17.
    m = Movie("main_menu_option.swf", 1024, 512, PANEL)
    m.place("title_txt", m.text("Options", 600, 80, 66, ACCENT, record=("title_txt", 20, 2)), 20, 2)
    for k, (name, label, code) in enumerate(LANGUAGES):
        body = log_call("setLanguage " + code).raw(call_native("setLanguage", code).bytes())
        body.push(0, 'refresh_texts').op('call_func').op('pop')
        m.place(*m.button(name, label, 480, 96, 20 + k * 504, 88, report=False, size=68))
        m.on_release(name, body)
    m.place("volume_txt", m.text("", 560, 76, 60, record=("volume_txt", 20, 210)), 20, 210)
    m.place("units_txt", m.text("", 560, 76, 60, record=("units_txt", 20, 310)), 20, 310)

    # The controls change the option values the game gave ("getGameData")
    # and hand them all back ("setGameData" "Option Menu"), which applies
    # and saves them; then the page shows them again.
    def change(modify):
        a = w.Asm().push('o', 0, 'Object').op('swfnew').op('set_local')
        a.push('o').op('get_var').push('Option Menu', 2, 'getGameData').op('call_func').op('pop')
        a.raw(modify.bytes())
        a.push('o').op('get_var').push('Option Menu', 2, 'setGameData').op('call_func').op('pop')
        return a.push(0, 'refresh_values').op('call_func').op('pop')

    def volume_step(step, label):
        # o.sound_master_lvl = min(100, max(0, o.sound_master_lvl + step))
        a = w.Asm().push('v').push('o').op('get_var').push('sound_master_lvl').op('get_member')
        a.push(step).op('add_t').op('set_local')
        a.push(100).push('v').op('get_var').op('lt').op('not').branch_if_true(label + '_low')
        a.push('v', 100).op('set_local')
        a.label(label + '_low')
        a.push('v').op('get_var').push(0).op('lt').op('not').branch_if_true(label + '_set')
        a.push('v', 0).op('set_local')
        a.label(label + '_set')
        return a.push('o').op('get_var').push('sound_master_lvl').push('v').op('get_var').op('set_member')

    # Quieter and louder: the signs read the same in every language.
    for name, label, step, x in (("btn_volume_down", "-", -10, 600), ("btn_volume_up", "+", 10, 814)):
        m.place(*m.button(name, label, 190, 90, x, 200, report=False, size=64))
        m.on_release(name, log_call(name).raw(change(volume_step(step, name)).bytes()))
    units = w.Asm().push('o').op('get_var').push('units_kmh')
    units.push('o').op('get_var').push('units_kmh').op('get_member').op('not').op('set_member')
    m.place(*m.button("btn_units", "Units", 404, 90, 600, 300, report=False, size=68))
    m.on_release("btn_units", log_call("btn_units").raw(change(units).bytes()))
    m.place(*m.button("btn_back", "Back", 300, 90, 20, 410, BACKDROP, size=68))
    m.method("_root", "option_menu_back", [], log_call("option_menu_back").raw(
        call_native("back_from_option_menu").bytes()))
    for key in ("onUp", "onDown", "onLeft", "onRight", "onEnter"):
        m.method("_root", key, [], log_call(key))
    # The values the options show, read from the game once the movie runs.
    show = w.Asm().push('o', 0, 'Object').op('swfnew').op('set_local')
    show.push('o').op('get_var').push('Option Menu', 2, 'getGameData').op('call_func').op('pop')
    show.raw(set_text("volume_txt", say("Volume").push(' ').op('add_t').push('o').op('get_var')
                      .push('sound_master_lvl').op('get_member').op('add_t')).bytes())
    # "units_kmh" is true for any unit but 0 (km/h): true means mph.
    show.push('o').op('get_var').push('units_kmh').op('get_member').branch_if_true('mph')
    show.raw(set_text("units_txt", say("Speed in km/h")).bytes())
    show.jump('shown')
    show.label('mph')
    show.raw(set_text("units_txt", say("Speed in mph")).bytes())
    show.label('shown')
    m.method("_root", "refresh_values", [], show)
    m.script.push(0, 'refresh_values').op('call_func').op('pop')
    m.language_hook = "refresh_values"
    return m


def car_selection():
    m = Movie("car_selection.swf", 1024, 600)
    m.place("title_txt", m.text("Garage", 400, 50, 36, ACCENT, record=("title_txt", 40, 70)), 40, 70)
    m.place("car_name_txt", m.text("", 600, 40, 28, record=("car_name_txt", 40, 130)), 40, 130)
    place_controller(m, "table_stack_movieClipController")
    for name in ("onUp", "onDown", "onLeft", "onRight", "onEnter", "pushMenu", "popMenu"):
        m.method("_root", name, [], log_call(name))
    return m


# ---------------------------------------------------------------- race

# The frames of the HUD's counters (place, lap, takedowns, pick-ups): the
# frame of index f shows f.
COUNTER_FRAMES = 100

# The HUD's controller state on the lose page.
LOSE_PAGE_STATE = 83


# Where the HUD's side panels stand (their labels' left edges, movie
# pixels): clear of the game's minimap at every scale of the HUD.
HUD_LEFT_PANEL_X = 170
HUD_RIGHT_PANEL_X = 340
# The most lives the HUD's life meter shows, one pip each (a race outside
# the career starts with 5), and the pips' colour.
LIFE_PIPS = 10
LIFE_COLOUR = (220, 40, 40)


def hud():
    m = Movie("hud.swf", 1024, 600)

    def digits(count, size, colour=INK):
        """A counter clip: the frame of index f (the game goes to the
        value's index) shows f."""
        kids = [("digit", m.text(str(f), size * 1.6, size * 1.3, size, colour), (0, 0)) for f in range(count)]
        return m.clip(frames=count, frame_children=kids)

    def timer(with_minutes=True):
        """A timer in a panel the size of a counter's box, drawn where its
        panel's counter stands. The fields are wide enough for their text
        with the field's margins (a narrower field breaks the line and puts
        the sign below the digits); the game writes them as HTML."""
        def field(name, text, width, x, align=0):
            return (name, m.text(text, width, 40, 30, align=align, html=True), (x, 10))
        if with_minutes:
            kids = [field("txt_min", "0", 34, 2, align=1), field("txt_separation_1", ":", 16, 34),
                    field("txt_sec", "00", 44, 46), field("txt_separation_2", ".", 16, 86),
                    field("txt_mili_sec", "00", 44, 98)]
        else:
            kids = [field("txt_sec", "00", 44, 22), field("txt_separation_1", ".", 16, 62),
                    field("txt_mili_sec", "00", 44, 74)]
        return m.clip([(None, m.rect(150, 64, PANEL), (0, 0))] + kids)

    # The panels are opaque, so that their texts read the same over any
    # scene: the accent labels on the panel colour stand at 9:1.
    speed = m.clip([(None, m.rect(200, 96, PANEL), (0, 0)),
                    # The game writes the speed with its unit ("243 km/h").
                    ("txt", m.text("0", 180, 50, 34, align=1, record=("hud.container.speed_value.txt", 730, 466)),
                     (10, 12)),
                    (None, m.text("SPEED", 180, 30, 22, ACCENT, align=1, record=("hud.container.speed_value.label",
                                                                               730, 514)), (10, 64))])
    # The counters show 0 to 99: a race counts more than twenty takedowns or
    # pick-ups, and a clip stops at its last frame.
    counter = lambda: m.clip([(None, m.rect(150, 64, PANEL), (0, 0)),
                              ("current_value", digits(COUNTER_FRAMES, 40), (8, 6)),
                              (None, m.text("/", 20, 50, 40), (70, 6)),
                              ("total_value", digits(COUNTER_FRAMES, 40), (92, 6))])
    # The labels over the counters (the game writes them from the string
    # packs by the panel's kind).
    label = lambda text, key, path: m.clip([(None, m.rect(150, 30, PANEL), (0, 0)),
                                            ("t", m.text(text, 150, 30, 22, ACCENT, key=key,
                                                         record=(path, None, None)), (4, 1))])
    nitro_bar = m.clip([(None, m.rect(300, 18, GAUGE), (0, 0))])
    nitro = m.clip([(None, m.rect(420, 30, PANEL), (0, 0)), ("bar", nitro_bar, (4, 6)),
                    (None, m.text("NITRO", 110, 30, 22, ACCENT, record=("hud.container.nitro_gauge.label", 416, 515)),
                     (312, 1))])
    # The drift meter and the lives stand in their panel's box under its
    # label, where a counter stands: the drift score over its target on one
    # line (up to "99,999/100" at 24 pixels), and one red pip per life (the
    # frame of index f shows f, as the counters do; 0 to LIFE_PIPS).
    drift = m.clip([(None, m.rect(150, 64, PANEL), (0, 0)),
                    ("txt_drift", m.text("", 150, 40, 24, align=2), (0, 16))])
    pips = [m.clip([(None, m.rect(10, 40, LIFE_COLOUR), (8 + 14 * k, 12)) for k in range(f)])
            for f in range(LIFE_PIPS + 1)]
    life = m.clip([(None, m.rect(150, 64, PANEL), (0, 0))], frames=LIFE_PIPS + 1,
                  frame_children=[(None, pips[f], (0, 0)) for f in range(LIFE_PIPS + 1)])
    # The game scales the container about its origin, from 80 % to 120 %
    # while driving: the origin is the screen's middle and the panels lie
    # within the middle 1/1.2 of the screen (x 90 to 934, y 55 to 545), so
    # that they stay on the screen. The game draws its minimap in the
    # screen's top left corner (x -12 to 93, y 47 to 152, under the HUD):
    # the side panels stand right of it at every scale (from movie x 170,
    # which 120 % puts at screen x 100).
    centre = (512, 300)
    left_x, right_x = HUD_LEFT_PANEL_X, HUD_RIGHT_PANEL_X
    container = m.clip([(name, cid, (x - centre[0], y - centre[1])) for name, cid, (x, y) in [
        ("counter_left", counter(), (left_x, 90)),
        ("left_txt", label("POS", "General:STR_HUD_POSITION", "hud.container.left_txt.t"), (left_x, 60)),
        ("counter_right", counter(), (right_x, 90)),
        ("right_txt", label("LAP", "General:STR_HUD_LAP", "hud.container.right_txt.t"), (right_x, 60)),
        # The timers stand in their panel's box, under its label: the
        # left panel's in the left box, the right panel's (with or without
        # minutes) in the right one.
        ("timer_3", timer(), (left_x, 90)), ("timer_1", timer(), (right_x, 90)),
        ("timer_2", timer(False), (right_x, 90)),
        ("drift_meter", drift, (left_x, 90)),
        ("life_meter", life, (left_x, 90)),
        ("speed_value", speed, (720, 450)),
        ("nitro_gauge", nitro, (100, 515)),
    ]], frames=10)
    # The tilt scheme's touch areas: a touch on the left half of the screen
    # brakes, on the right half fires the nitro. They draw nothing over the
    # road; a ring marks the finger while it holds (the game places the
    # icon under the touch and calls "halfScreenButtonGotEvent" every frame
    # it is held). They lie under every other button of the HUD.
    icon = lambda: m.clip([("ring", m.ring(44, 44, 4), (-22, -22))])
    half = lambda: m.clip([(None, m.rect(512, 600, PANEL, 0), (0, 0)), ("mc_icon", icon(), (256, 300))])
    hud_children = [
        ("container", container, centre),
        ("btn_brake", half(), (0, 0)), ("btn_nitro", half(), (512, 0)),
        ("sides", m.clip(), (0, 0)), ("hud_center", m.clip(), (0, 0)), ("Stars_mc", m.clip(), (0, 0)),
        ("multiplayer_stats", m.clip(), (0, 0)),
        # The camera button: a camera drawn on its square (the game changes
        # the camera mode when it is released).
        ("btn_info", m.clip([(None, m.rect(40, 40, PANEL), (0, 0)), (None, m.rect(12, 5, INK), (9, 9)),
                             (None, m.rect(28, 17, INK), (6, 14)),
                             ("lens", m.clip([(None, m.rect(10, 9, PANEL), (0, 0)), (None, m.rect(4, 3, INK), (3, 3))]),
                              (15, 18))]), (920, 10)),
        # The prompt stands clear of the gauges along the bottom, on a panel
        # of its own, wide enough for its longest words (German's 440
        # pixels) with some 40 to spare at each end.
        ("mc_touchToSkip", m.clip([("txt_touchToSkip", m.clip([(None, m.rect(520, 44, PANEL), (40, -2)),
                                                               ("tf", m.text("Touch to continue", 600, 40, 30,
                                                                             align=2), (0, 0))]), (212, 396)),
                                   ("btn_skip", m.clip([(None, m.rect(1024, 600, PANEL, 0), (0, 0))]), (0, 0))]),
         (0, 0)),
        ("RaceType_TimeAttack", m.clip([("Static_Text", m.clip([("ThirdIGM_txt", m.clip([("_txt", m.text(
            "", 400, 30, 22), (0, 0))]), (0, 0))]), (0, 0))]), (312, 150)),
        # The gaps to the rivals ahead and behind: the place and time, then
        # the name, in dark ink that reads over the sky, the walls and the
        # road, left of the camera and pause buttons.
        ("mc_car_ahead", m.clip([("tf", m.text("", 130, 26, 20, BACKDROP), (0, 0)),
                                 ("name_tf", m.text("", 200, 26, 20, BACKDROP), (130, 0))]), (580, 14)),
        ("mc_car_behind", m.clip([("tf", m.text("", 130, 26, 20, BACKDROP), (0, 0)),
                                  ("name_tf", m.text("", 200, 26, 20, BACKDROP), (130, 0))]), (580, 42)),
        ("stick", m.clip(), (0, 0)),
        ("btn_pedal_brake", m.clip(), (0, 0)), ("btn_pedal_brake_right", m.clip(), (0, 0)),
        ("btn_nitro2", m.clip(), (0, 0)), ("btn_pedal", m.clip(), (0, 0)),
        ("btn_joystick_steering_wheel", m.clip([(None, m.rect(100, 100, PANEL, 120), (0, 0))]), (100, 400)),
    ]
    # The messages in the middle of the screen.
    for k in range(1, 4):
        hud_children.append(("msg%d" % k, m.text("", 800, 50, 40 if k == 1 else 28, ACCENT if k == 1 else INK,
                                                 align=2, record=("hud.msg%d" % k, 112, 200 + 60 * k)),
                             (112, 200 + 60 * k)))
    hud_children.append(("btn_igm", m.clip([(None, m.rect(70, 50, PANEL), (0, 0)),
                                            (None, m.text("II", 70, 40, 32, align=2), (0, 4))]), (944, 70)))
    # The end screen of the win and lose pages.
    end = m.clip([(None, m.rect(800, 220, PANEL), (0, 0)),
                  ("result_txt", m.text("", 800, 60, 44, ACCENT, align=2, record=("hud.end_screen.result_txt", 112,
                                                                                   170)), (0, 10)),
                  ("rank_txt", m.text("", 800, 50, 30, align=2, record=("hud.end_screen.rank_txt", 112, 240)),
                   (0, 80)),
                  ("stars_txt", m.text("", 800, 50, 30, align=2), (0, 140))])
    hud_children.append(("end_screen", end, (112, 160)))
    hud_children.append(("hud_movie_clip_controller", m.clip(), (0, 0)))
    hud = m.clip(hud_children)
    countdown = m.clip(frames=5, labels=[None, 'step_1', 'step_2', 'step_3', 'step_4'],
                       frame_children=[(None, m.text(t, 300, 160, 140, ACCENT, align=2), (362, 200))
                                       for t in ("", "3", "2", "1", "GO")])
    m.place("hud", hud, 0, 0)
    m.place("countdown_mc", countdown, 0, 0)
    # The race start's tutorial: a title and a line the game fills, hidden
    # until the game shows it; a touch anywhere (its screen-wide button) or
    # "up" goes on to the next message.
    tutorial = m.clip([("btn_tutorial", m.clip([(None, m.rect(1024, 600, PANEL, 0), (0, 0))]), (-132, -170)),
                       (None, m.rect(760, 200, PANEL, 230), (0, 0)),
                       ("mc_title", m.clip([("mc_title_text", m.clip([("tf", m.text("", 720, 50, 36, ACCENT, align=2),
                                                                       (0, 0))]), (0, 0))]), (20, 20)),
                       ("txt_tutorial_Info", m.clip([("txt_label", m.text("", 720, 40, 26, align=2), (0, 0))]),
                        (20, 90)),
                       (None, m.text("Touch the screen or press up to go on", 720, 30, 20, align=2), (20, 150)),
                       ("pad", m.clip(), (0, 0))] +
                      [("txt_control_btn%d" % n, m.clip(), (0, 0)) for n in range(1, 11)])
    m.place("menu_Tutorial", tutorial, 132, 170)
    m.script.push('menu_Tutorial').op('get_var').push('_visible', False).op('set_member')
    for name in ("error_bg_mc", "error_screen1", "error_screen2", "CountDown_msg"):
        m.place(name, m.clip(), 0, 0)
    m.place("hud_movie_clip_controller", controller_clip(m), 0, 0)

    c = "hud_movie_clip_controller"

    def remember(fn):
        return log_call(fn).push('_root.' + fn, 'a').op('get_var').op('set_var')

    # The lose page (state LOSE_PAGE_STATE) says the race is lost and how to
    # go on; the win page fills the end screen itself ("showEndScreen").
    lost = w.Asm().push('_root.state', 's').op('get_var').op('set_var')
    lost.push('s').op('get_var').push(LOSE_PAGE_STATE).op('eq_t').op('not').branch_if_true('not_lost')
    lost.push('hud.end_screen').op('get_var').push('_visible', True).op('set_member')
    lost.raw(set_text('hud.end_screen.result_txt', say("You lost the race")).bytes())
    lost.raw(set_text('hud.end_screen.rank_txt', say("Touch the screen or press Enter to go on")).bytes())
    lost.raw(set_text('hud.end_screen.stars_txt', w.Asm().push('')).bytes())
    lost.label('not_lost')
    m.method(c, "useState", ["s"], lost)
    m.method(c, "refresh_flash_data", [], log_call("refresh_flash_data"))
    for fn in ('online_showErrorMessage1', 'set_achievementState', 'set_achievementState2', 'show_achievement',
               'GoingWrongWay', 'SectionTimer'):
        m.method(c, fn, ['a', 'b'], remember(fn))
    # The nitro gauge: the bar's width follows the value (0 to 100).
    m.method(c, 'applyNITRO', ['a', 'b'], remember('applyNITRO').push('hud.container.nitro_gauge.bar').op('get_var')
             .push('_xscale', 'a').op('get_var').op('set_member'))
    for k in range(1, 4):
        fn = 'applyMessageIGM%d' % k
        m.method(c, fn, ['a', 'b'], remember(fn).raw(set_text('hud.msg%d' % k, arg('a')).bytes()))
    show = log_call('showEndScreen').push('hud.end_screen').op('get_var').push('_visible', True).op('set_member')
    show.raw(set_text('hud.end_screen.result_txt', arg('o').push('result').op('get_member')).bytes())
    show.raw(set_text('hud.end_screen.rank_txt', say("Place").push(' ').op('add_t').push('_root.place_text')
                      .op('get_var').op('add_t')).bytes())
    # Stars rate a career event; a quick race's end shows none (the game
    # sends "obj1Text" false outside the career and for a lost race).
    show.push('o').op('get_var').push('obj1Text').op('get_member').push(False).op('eq_strict')
    show.branch_if_true('no_stars')
    show.raw(set_text('hud.end_screen.stars_txt', say("Stars").push(' ').op('add_t').push('o').op('get_var')
                      .push('rankNum').op('get_member').op('add_t')).bytes())
    show.jump('stars_done')
    show.label('no_stars')
    show.raw(set_text('hud.end_screen.stars_txt', w.Asm().push('')).bytes())
    show.label('stars_done')
    show.push('_root.endScreen', 'o').op('get_var').op('set_var')
    # The place shown on the end screen comes from the value table.
    place = w.Asm().push('e', 0, 'Object').op('swfnew').op('set_local')
    place.push('e').op('get_var').push('end_race', 2, 'getGameData').op('call_func').op('pop')
    place.push('_root.place_text', 'e').op('get_var').push('player_position').op('get_member').op('set_var')
    m.method("_root", "read_place", [], place)
    m.method("hud." + c, 'showEndScreen', ['o'], w.Asm().push(0, 'read_place').op('call_func').op('pop')
             .raw(show.bytes()))
    m.script.push('hud.end_screen').op('get_var').push('_visible', False).op('set_member')
    # The touch-to-skip prompt and its button show when the game asks for
    # them (the game shows both when the button is hidden).
    m.script.push('hud.mc_touchToSkip').op('get_var').push('_visible', False).op('set_member')
    m.script.push('hud.mc_touchToSkip.btn_skip').op('get_var').push('_visible', False).op('set_member')
    # The game shows the icons with the scheme's other slots: their ring
    # shows only while a finger holds.
    for button in ('btn_brake', 'btn_nitro'):
        ring = 'hud.%s.mc_icon.ring' % button
        m.script.push(ring).op('get_var').push('_visible', False).op('set_member')
        m.method('hud.' + button, 'halfScreenButtonGotEvent', [], log_call(button + '.halfScreen')
                 .push(ring).op('get_var').push('_visible', True).op('set_member'))
        for event in ('onRelease', 'onReleaseOutside'):
            m.method('hud.' + button, event, [], w.Asm().push(ring).op('get_var').push('_visible', False)
                     .op('set_member'))
    m.on_release('hud.btn_igm', report_click('btn_igm'))
    return m


def ig_menu():
    m = Movie("igMenu.swf", 1024, 600)
    items = [("resume_btn", "Resume"), ("restart_btn", "Restart"), ("return_btn", "Main menu")]
    # The panel (its background "bg" 100 pixels high, scaled to what it
    # holds): the title, the buttons the race offers one under the other
    # (a network race hides "Restart": one player cannot restart a race that
    # others drive), and under them the notice of a lost connection, on two
    # lines when it needs them.
    kids = [("bg", m.clip([(None, m.rect(400, 100, PANEL, 230), (0, 0))]), (0, 0)),
            ("title_txt", m.text("Paused", 400, 50, 40, ACCENT, align=2, record=("menu_main.title_txt", 312, 150)),
             (0, 10))]
    for k, (name, label) in enumerate(items):
        cid = m.clip([(None, m.rect(320, 56, BUTTON), (0, 0)),
                      ("label", m.text(label, 320, 56, 30, align=2, record=("menu_main.%s.label" % name, 352,
                                                                           220 + 70 * k + 8)), (0, 8)),
                      ("focus_ring", m.ring(320, 56, FOCUS_RING), (0, 0))])
        kids.append((name, cid, (40, 70 + 70 * k)))
    kids.append(("lost_txt", m.text("", 380, 60, 24, record=("menu_main.lost_txt", 322, 420), align=2), (10, 280)))
    m.place("menu_main", m.clip(kids), 312, 140)
    m.localize("menu_main.title_txt", "MENU_TEXTS:STR_PAUSED")
    for name, _ in items:
        m.on_release("menu_main." + name, report_click(name))
    # The buttons shown stack from the top; the notice follows them and the
    # panel ends 20 pixels under the last button (70 under the notice's top
    # when it says something).
    lay = w.Asm().push('_root.y', 70).op('set_var')
    for k, (name, _) in enumerate(items):
        path = 'menu_main.' + name
        lay.push(path).op('get_var').push('_visible').op('get_member').op('not').branch_if_true('hidden%d' % k)
        lay.push(path).op('get_var').push('_y', '_root.y').op('get_var').op('set_member')
        lay.push('_root.y', '_root.y').op('get_var').push(70).op('add').op('set_var')
        lay.label('hidden%d' % k)
    lay.push('menu_main.lost_txt').op('get_var').push('_y', '_root.y').op('get_var').op('set_member')
    lay.push('_root.bottom', '_root.y').op('get_var').push(20).op('add').op('set_var')
    lay.push('menu_main.lost_txt').op('get_var').push('text').op('get_member').push('').op('eq_t')
    lay.branch_if_true('no_notice')
    lay.push('_root.bottom', '_root.y').op('get_var').push(70).op('add').op('set_var')
    lay.label('no_notice')
    lay.push('menu_main.bg').op('get_var').push('_yscale', '_root.bottom').op('get_var').op('set_member')
    m.method("_root", "layout", [], lay)
    # The button with the keys' focus wears the ring the main menu's focused
    # button wears; the others do not.
    ring = w.Asm()
    for k, (name, _) in enumerate(items):
        ring.push('menu_main.%s.focus_ring' % name).op('get_var').push('_visible', '_root.focus').op('get_var')
        ring.push(k).op('eq_t').op('set_member')
    m.method("_root", "show_focus", [], ring)
    # Hidden until the race pauses; it opens with the keys' focus on "Resume".
    m.script.push('menu_main').op('get_var').push('_visible', False).op('set_member')
    m.script.push(0, 'layout').op('call_func').op('pop')
    m.method("menu_main", "onFocusIn", [], log_call("onFocusIn").push('menu_main').op('get_var')
             .push('_visible', True).op('set_member').push('_root.focus', 0).op('set_var')
             .push(0, 'layout').op('call_func').op('pop').push(0, 'show_focus').op('call_func').op('pop'))
    m.method("_root", "hide", [], w.Asm().push('menu_main').op('get_var').push('_visible', False).op('set_member'))
    # The pad walks the buttons shown, past a hidden one; Enter presses the
    # focused one.
    m.script.push('_root.focus', 0).op('set_var')
    m.script.push(0, 'show_focus').op('call_func').op('pop')

    def walk(key, step):
        a = log_call(key)
        for turn in range(len(items)):
            a.push('_root.focus', '_root.focus').op('get_var').push(step).op('add').push(len(items)).op('mod')
            a.op('set_var')
            for k, (name, _) in enumerate(items):
                a.push('_root.focus').op('get_var').push(k).op('eq_t').op('not').branch_if_true('t%dn%d' % (turn, k))
                a.push('menu_main.' + name).op('get_var').push('_visible').op('get_member').branch_if_true('found')
                a.label('t%dn%d' % (turn, k))
        a.label('found')
        return a.push(0, 'show_focus').op('call_func').op('pop')
    m.method("_root", "onUp", [], walk("onUp", len(items) - 1))
    m.method("_root", "onDown", [], walk("onDown", 1))
    for key in ("onLeft", "onRight"):
        m.method("_root", key, [], log_call(key))
    enter = log_call("onEnter")
    for k, (name, _) in enumerate(items):
        enter.push('_root.focus').op('get_var').push(k).op('eq_t').op('not').branch_if_true('n%d' % k)
        enter.push('menu_main.' + name).op('get_var').push('_visible').op('get_member').op('not')
        enter.branch_if_true('n%d' % k)
        enter.raw(report_click(name).bytes())
        enter.label('n%d' % k)
    m.method("_root", "onEnter", [], enter)
    m.method("_root", "showConnectionLost", ["t"], log_call("showConnectionLost")
             .raw(set_text("menu_main.lost_txt", arg('t')).bytes()).push(0, 'layout').op('call_func').op('pop'))
    return m


RESULT_ROWS = [("prize_cash", "Prize"), ("takedown_cash", "Takedowns"), ("drif_cash", "Drift"),
               ("jump_cash", "Jumps"), ("other_cash", "Other"), ("wrecked_cash", "Wrecked"),
               ("totalRace_cash", "Race total"), ("totalCareer_cash", "Career total")]


def result_screen():
    m = Movie("result_screen.swf", 1024, 600, BACKDROP)
    m.place("title_txt", m.text("Race results", 700, 60, 48, ACCENT, record=("title_txt", 60, 30)), 60, 30)
    m.localize("title_txt", "MENU_TEXTS:STR_RESULTS")
    for k, (label, text) in enumerate(RESULT_ROWS):
        y = 110 + 52 * k
        m.place(label + "_name", m.text(text, 400, 44, 32, record=(label + "_name", 60, y)), 60, y)
        m.place(label + "_txt", m.text("", 300, 44, 32, align=1, record=(label + "_txt", 560, y)), 560, y)
    m.place(*m.button("result_next_btn", "Continue", 260, 60, 700, 520, size=32))
    m.place(*m.button("btn_back_to_main", "Main menu", 260, 60, 60, 520, PANEL, size=32))
    # Each frame the rows show what the game has counted so far.
    read = w.Asm().push('e', 0, 'Object').op('swfnew').op('set_local')
    read.push('e').op('get_var').push('end_race', 2, 'getGameData').op('call_func').op('pop')
    for label, _ in RESULT_ROWS:
        read.raw(set_text(label + "_txt", w.Asm().push('e').op('get_var').push(label).op('get_member')).bytes())
    m.method("_root", "read_counters", [], read)
    m.script.push('_root').op('get_var').push('onEnterFrame')
    m.script.function('', [], w.Asm().push(0, 'read_counters').op('call_func').op('pop'))
    m.script.op('set_member')
    m.method("_root", "startCounters", ["a", "b"], log_call("startCounters"))
    for key in ("onUp", "onDown", "onLeft", "onRight", "onEnter"):
        m.method("_root", key, [], log_call(key))
    return m


# What each unlock kind names, by the value table's label ("unlockables").
UNLOCK_KINDS = [(0, "New car", "car_name"), (1, "New tuning kit", "tuning_kit_name"),
                (2, "New decals", "decal_name"), (3, "New event", "event_name"), (4, "New cup", "cup_name"),
                (5, "New sponsor", None), (6, "New track", "map_name")]


def unlocks_screen():
    """The unlocks page: what the race unlocked, one notice at a time
    ("screen.init_unlockables_screen"), the career's money, the car's
    display clip "RenderUnlockedCar", "btn_next" to the next notice and
    "btn_back_to_main"."""
    m = Movie("unlocks_screen.swf", 1024, 600, BACKDROP)
    m.place("title_txt", m.text("Unlocked", 700, 60, 48, ACCENT, record=("title_txt", 60, 30)), 60, 30)
    m.place("unlock_txt", m.text("", 900, 50, 34, record=("unlock_txt", 60, 130)), 60, 130)
    m.place("cash_txt", m.text("", 900, 44, 30, record=("cash_txt", 60, 200)), 60, 200)
    m.place("RenderUnlockedCar", m.clip([(None, m.rect(400, 220, PANEL), (0, 0))]), 312, 260)
    m.place(*m.button("btn_next", "Continue", 260, 60, 700, 520, size=32))
    m.place(*m.button("btn_back_to_main", "Main menu", 260, 60, 60, 520, PANEL, size=32))
    show = log_call("init_unlockables_screen").push('o', 0, 'Object').op('swfnew').op('set_local')
    show.push('o').op('get_var').push('unlockables', 2, 'getGameData').op('call_func').op('pop')
    for kind, text, label in UNLOCK_KINDS:
        show.push('o').op('get_var').push('unlock_type').op('get_member').push(kind).op('eq_t').op('not')
        show.branch_if_true('kind%d' % kind)
        value = say(text)
        if kind == 1:
            # Every kit has the one name the game gives; the notice names
            # the kit by its kind and level (its icon, kind x 3 + level + 1,
            # as the tuning shop numbers the levels), so that two kits
            # opened together read apart.
            kit = w.Asm().push('o').op('get_var').push('unlock_icon').op('get_member').push(1).op('sub')
            value.push(': ').op('add_t')
            value.push('UPGRADES:STR_TUNING_KIND_').raw(kit.bytes()).push(3).op('div').op('floor').op('add_t')
            value.push(1, 'getString').op('call_func').op('add_t').push(' ').op('add_t')
            value.raw(kit.bytes()).push(3).op('mod').push(1).op('add').op('add_t')
        elif label:
            value.push(': ').op('add_t').push('o').op('get_var').push(label).op('get_member').op('add_t')
        show.raw(set_text("_root.unlock_txt", value).bytes())
        show.label('kind%d' % kind)
    show.raw(set_text("_root.cash_txt", say("Career total").push(' ').op('add_t').push('o').op('get_var')
                      .push('career_cash').op('get_member').op('add_t')).bytes())
    ctrl = m.clip()
    m.place("screen", ctrl, 0, 0)
    m.method("screen", "init_unlockables_screen", ["info"], show)
    m.method("screen", "new_career_total", ["t"], log_call("new_career_total").raw(
        set_text("_root.cash_txt", say("Career total").push(' ').op('add_t').push('t').op('get_var')
                 .op('add_t')).bytes()))
    for key in ("onUp", "onDown", "onLeft", "onRight", "onEnter"):
        m.method("_root", key, [], log_call(key))
    return m


# The paint page's swatches: as many as a car has preset colour schemes
# (at most ten), each tinted with its scheme's first colour.
PAINT_SWATCHES = 10
SWATCH = 64
SWATCH_STEP = 76
SWATCH_Y = 450


def all_tunning_menu():
    """The paint page, flat over the car view (the car shows through it): a
    swatch per preset colour scheme of the car ("initPresetColors" gives the
    colours); a touch on one reports it through setGameData "select_paint"
    {color_index}. The custom colour's and the decals' calls are taken and
    noted."""
    m = Movie("all_tunning_menu.swf", 1024, 600)
    # A panel in the bottom left corner, beside the car.
    m.place(None, m.rect(400, 205, PANEL), 0, 395)
    m.place("title_txt", m.text("Paint", 360, 44, 32, ACCENT, record=("title_txt", 20, 400)), 20, 400)
    for k in range(PAINT_SWATCHES):
        # A white panel: the swatch's colour transform turns it into the
        # scheme's colour. Two rows of five.
        name = "swatch%d" % k
        m.place(name, m.clip([(None, m.rect(SWATCH, SWATCH, INK), (0, 0))]), 20 + (k % 5) * SWATCH_STEP,
                SWATCH_Y + (k // 5) * (SWATCH + 10))
        m.script.push(name).op('get_var').push('_visible', False).op('set_member')
        pick = log_call(name).push('color_index', k, 1).op('decl_obj')
        pick.push('select_paint', 2, 'setGameData').op('call_func').op('pop')
        m.on_release(name, pick)
    presets = log_call("initPresetColors")
    for k in range(PAINT_SWATCHES):
        name = "swatch%d" % k
        presets.push(name).op('get_var').push('_visible').push(k).push('colours').op('get_var')
        presets.push('length').op('get_member').op('lt').op('set_member')
        presets.push(k).push('colours').op('get_var').push('length').op('get_member').op('lt').op('not')
        presets.branch_if_true('no_swatch%d' % k)
        presets.push('colours').op('get_var').push(k).op('get_member').push(1)
        presets.push(name).op('get_var').push(1, 'Color').op('swfnew').push('setRGB').op('call_method').op('pop')
        presets.label('no_swatch%d' % k)
    m.method("_root", "initPresetColors", ["colours", "custom"], presets)
    m.method("_root", "useState", ["s"], w.Asm().push('_root.state', 's').op('get_var').op('set_var'))
    for name in ("initDecal", "pushMenu", "customBTNs_setHighlight", "setSliders_customColor", "onUp", "onDown",
                 "onLeft", "onRight", "onEnter"):
        m.method("_root", name, [], log_call(name))
    return m


# The tuning shop: ten kinds of three levels in two columns of five rows.
TUNING_KINDS = 10
TUNING_ROW = 54
TUNING_TOP = 112
LEVEL_BOX = (60, 44)
# A level's colour by the state the game gives it: 0 locked, 1 for sale,
# 5 owned.
LEVEL_LOCKED = (90, 90, 90)
LEVEL_FOR_SALE = BUTTON
LEVEL_OWNED = ACCENT


def tuning_level_box(k, j):
    """Where level j of kind k stands: (x, y)."""
    column, row = divmod(k, 5)
    return 20 + column * 500 + 260 + j * 70, TUNING_TOP + row * TUNING_ROW


def native_call(name, *args):
    """name(args...), each argument an Asm leaving one value; the result
    stays on the stack."""
    a = w.Asm()
    for value in reversed(args):
        a.raw(value.bytes())
    return a.push(len(args), name).op('call_func')


def tuning_shop():
    """The tuning shop, flat over the car view: per kind its name (from the
    game's "InitTuning") and its three levels, grey while locked (a legend
    says so, and so does a locked level's price), in the
    button colour for sale, in the accent colour when owned. A touch on a
    level asks the game what it costs ("SelectKit"); "Buy now" buys the
    chosen level for sale ("BuyKit") and shows the shop again."""
    m = Movie("tuning_shop.swf", 1024, 600)
    # A panel under the top bar, over the garage's screens; the car shows
    # below it.
    m.place(None, m.rect(1024, 390, PANEL), 0, 56)
    m.place("title_txt", m.text("Tuning", 400, 44, 32, ACCENT, record=("title_txt", 20, 62)), 20, 62)
    for k in range(TUNING_KINDS):
        x, y = tuning_level_box(k, 0)
        m.place("kind%d_txt" % k, m.text("", 250, 40, 26, key="", record=("kind%d_txt" % k, x - 260, y + 6)),
                x - 260, y + 6)
        for j in range(3):
            # The level's face takes its state's colour; its number stays
            # white.
            name = "level%d_%d" % (k, j)
            label = m.text(str(j + 1), LEVEL_BOX[0], LEVEL_BOX[1], 28, align=2)
            m.place(name, m.clip([("face", m.rect(LEVEL_BOX[0], LEVEL_BOX[1], INK), (0, 0)),
                                  ("label", label, (0, 5))]), *tuning_level_box(k, j))
    m.place("price_txt", m.text("", 500, 44, 30, key="", record=("price_txt", 20, 392)), 20, 392)
    # What the grey of a level means.
    m.place("legend_mark", m.rect(30, 30, LEVEL_LOCKED), 540, 399)
    m.place("legend_txt", m.text("locked", 200, 40, 28, record=("legend_txt", 580, 396)), 580, 396)
    m.place(*m.button("btn_buy_kit", "Buy now", 220, 50, 784, 388, BUTTON, size=28, report=False))
    m.script.push('btn_buy_kit').op('get_var').push('_visible', False).op('set_member')
    # The whole shop from the game's lists of kinds, group by group.
    show = log_call("show_shop")
    for g in range(3):
        show.push('kits', 0, 'Array').op('swfnew').op('set_local')
        show.raw(native_call("InitTuning", w.Asm().push(g), w.Asm().push('kits').op('get_var')).bytes()).op('pop')
        for i in range(4):
            k = 4 * g + i
            if k >= TUNING_KINDS:
                break
            kit = w.Asm().push('kits').op('get_var').push(i).op('get_member')
            show.raw(set_text("kind%d_txt" % k, w.Asm().raw(kit.bytes()).push('label').op('get_member')).bytes())
            for j in range(3):
                state = "_root.state%d_%d" % (k, j)
                show.push(state).raw(kit.bytes()).push('state').op('get_member').push(j).op('get_member').op('set_var')
                for value, colour in ((0, LEVEL_LOCKED), (1, LEVEL_FOR_SALE), (5, LEVEL_OWNED)):
                    skip = "c%d_%d_%d" % (k, j, value)
                    show.push(state).op('get_var').push(value).op('eq_t').op('not').branch_if_true(skip)
                    show.push((colour[0] << 16) | (colour[1] << 8) | colour[2], 1)
                    show.push("level%d_%d.face" % (k, j)).op('get_var').push(1, 'Color').op('swfnew')
                    show.push('setRGB').op('call_method').op('pop')
                    show.label(skip)
    m.method("_root", "show_shop", [], show)
    for k in range(TUNING_KINDS):
        g, i = divmod(k, 4)
        for j in range(3):
            name = "level%d_%d" % (k, j)
            pick = log_call(name)
            for var, value in (("_root.group", g), ("_root.index", i), ("_root.level", j)):
                pick.push(var, value).op('set_var')
            pick.push('figures', 0, 'Array').op('swfnew').op('set_local')
            pick.push('price').raw(native_call("SelectKit", w.Asm().push(g), w.Asm().push(i), w.Asm().push(j),
                                               w.Asm().push('figures').op('get_var')).bytes()).op('set_local')
            pick.raw(set_text("price_txt", say("Price").push(' ').op('add_t').push('price').op('get_var')
                              .op('add_t')).bytes())
            # A locked level says so beside its price.
            state = "_root.state%d_%d" % (k, j)
            pick.push(state).op('get_var').push(0).op('eq_t').op('not').branch_if_true('open%d_%d' % (k, j))
            pick.raw(set_text("price_txt", w.Asm().push('price_txt').op('get_var').push('text').op('get_member')
                              .push(' - ').op('add_t').raw(say("locked").bytes()).op('add_t')).bytes())
            pick.label('open%d_%d' % (k, j))
            pick.push('btn_buy_kit').op('get_var').push('_visible')
            pick.push("_root.state%d_%d" % (k, j)).op('get_var').push(1).op('eq_t').op('set_member')
            m.on_release(name, pick)
    buy = log_call("btn_buy_kit")
    buy.raw(native_call("BuyKit", w.Asm().push('_root.group').op('get_var'), w.Asm().push('_root.index').op('get_var'),
                        w.Asm().push('_root.level').op('get_var')).bytes()).op('pop')
    buy.push('btn_buy_kit').op('get_var').push('_visible', False).op('set_member')
    buy.raw(set_text("price_txt", w.Asm().push('')).bytes())
    buy.push(0, 'show_shop').op('call_func').op('pop')
    m.on_release("btn_buy_kit", buy)
    # The game opens the shop ("init_tunning_shop") and tells it of another
    # car ("updateItems").
    for name in ("init_tunning_shop", "updateItems"):
        m.method("_root", name, [], log_call(name).push(0, 'show_shop').op('call_func').op('pop'))
    m.method("_root", "useState", ["s"], w.Asm().push('_root.state', 's').op('get_var').op('set_var'))
    m.language_hook = "show_shop"
    for name in ("onUp", "onDown", "onLeft", "onRight", "onEnter"):
        m.method("_root", name, [], log_call(name))
    return m


def end_race_single():
    m = Movie("End_Race_Single.swf", 1024, 600, BACKDROP)
    m.place("title_txt", m.text("What next?", 700, 60, 48, ACCENT, record=("title_txt", 60, 40)), 60, 40)
    m.place("event_txt", m.text("", 900, 40, 30, record=("event_txt", 60, 120)), 60, 120)
    # Labels of 30 pixels: the longest, German's "Nächstes Rennen", stands
    # on one line with some 20 pixels to spare at each end.
    m.place(*m.button("btn_next_event", "Next event", 300, 70, 60, 250, size=30))
    m.place(*m.button("btn_retry", "Retry", 300, 70, 380, 250, size=30))
    m.place(*m.button("btn_to_main_menu", "Main menu", 300, 70, 700, 250, PANEL, size=30))
    m.place(*m.button("btn_to_career_menu", "Career", 300, 70, 380, 360, PANEL, size=30))
    # The game names the event and the buttons that apply: mode 0 a quick
    # race (retry, main menu), 1 a career event with a next one (next
    # event, retry, career), 2 and 3 a career event to retry (retry,
    # career). With a next event, "Retry" plays the event just won again:
    # the event named is said to be the next one.
    grp = log_call("set_next_event_grp")
    grp.push('lead', '').op('set_local')
    grp.raw(arg('mode').bytes()).push(1).op('eq_t').op('not').branch_if_true('not_next')
    grp.push('lead').raw(say("Next race").bytes()).push(': ').op('add_t').op('set_local')
    grp.label('not_next')
    grp.raw(set_text("event_txt", arg('lead').raw(arg('trackName').bytes()).op('add_t').push(' - ').op('add_t')
                     .raw(arg('typeName').bytes()).op('add_t')).bytes())
    for name, test in (("btn_next_event", lambda a: a.push(1).op('eq_t')),
                       ("btn_to_main_menu", lambda a: a.push(0).op('eq_t')),
                       ("btn_to_career_menu", lambda a: a.push(0).op('eq_t').op('not'))):
        grp.push(name).op('get_var').push('_visible')
        grp.raw(test(arg('mode')).bytes())
        grp.op('set_member')
    m.method("_root", "set_next_event_grp", ["mode", "track", "trackName", "type", "typeName", "country", "note"],
             grp)
    for key in ("onUp", "onDown", "onLeft", "onRight", "onEnter", "pushMenu", "popMenu"):
        m.method("_root", key, [], log_call(key))
    return m


def end_race_multi():
    """The network race's results: a row a racer ("NativeEndRaceMultiInfos":
    place, name, time, rank, can be a friend, is me; the player's own row
    marked "> ") read again at each
    "SetPlayersInfos" (finishes arrive after the player's own), the way back
    to the room (shown by "ShowLobbyButton" once every player is through)
    and to the multiplayer page."""
    m = Movie("End_Race_Multi.swf", 1024, 600, BACKDROP)
    m.place("title_txt", m.text("Race results", 700, 60, 48, ACCENT, record=("title_txt", 60, 40)), 60, 40)
    for i in range(LOBBY_SLOTS):
        m.place("row%d_txt" % i, m.text("", 900, 50, 36, key=""), 60, 130 + 56 * i)
    m.place(*m.button("btnLobby", "Back to the room", 440, 70, 60, 500, size=34))
    # The other way leads to the multiplayer page (its rooms, its sign-in
    # or the weekly challenge), never to the main menu: named for it.
    m.place(*m.button("btnMainMenu", "Multiplayer", 300, 70, 664, 500, PANEL, size=34))
    rows = log_call("SetPlayersInfos").push('r', 0, 'NativeEndRaceMultiInfos').op('call_func').op('set_var')
    for i in range(LOBBY_SLOTS):
        path = "row%d_txt" % i
        rows.push(i).push('r').op('get_var').push('length').op('get_member').op('lt').op('not')
        rows.branch_if_true('no_row%d' % i)
        racer = w.Asm().push('r').op('get_var').push(i).op('get_member')
        # The player's own row starts with "> ".
        rows.raw(racer.bytes()).push(5).op('get_member').op('not').branch_if_true('not_me%d' % i)
        rows.raw(set_text(path, w.Asm().push('> ')).bytes()).jump('me_done%d' % i)
        rows.label('not_me%d' % i)
        rows.raw(set_text(path, w.Asm().push('')).bytes())
        rows.label('me_done%d' % i)
        line = w.Asm().push(path).op('get_var').push('text').op('get_member')
        line.raw(racer.bytes()).push(0).op('get_member').op('add_t').push('. ').op('add_t')
        line.raw(racer.bytes()).push(1).op('get_member').op('add_t').push('   ').op('add_t')
        line.raw(racer.bytes()).push(2).op('get_member').op('add_t')
        rows.raw(set_text(path, line).bytes()).jump('row_done%d' % i)
        rows.label('no_row%d' % i)
        rows.raw(set_text(path, w.Asm().push('')).bytes())
        rows.label('row_done%d' % i)
    m.method("_root", "SetPlayersInfos", ["first"], rows)
    m.method("_root", "ShowLobbyButton", ["show"], log_call("ShowLobbyButton").push('btnLobby').op('get_var')
             .push('_visible').raw(arg('show').bytes()).op('set_member'))
    m.script.push('btnLobby').op('get_var').push('_visible', False).op('set_member')
    for key in ("onUp", "onDown", "onLeft", "onRight", "onEnter", "pushMenu", "popMenu"):
        m.method("_root", key, [], log_call(key))
    return m


def loading():
    m = Movie("loading.swf", 1024, 600, BACKDROP)
    m.place("loading_txt", m.text("Loading", 600, 60, 44, ACCENT, align=2, record=("loading_txt", 212, 270)),
            212, 270)
    return m


# The menus' texts in the string packs: table 2 "MENU_TEXTS", string k:
# (name, English, German).
MENU_STRINGS = {0: ("STR_OPTIONS", "Options", "Optionen"), 1: ("STR_QUICK_RACE", "Quick race", "Schnelles Rennen"),
                2: ("STR_RESULTS", "Race results", "Rennergebnis"), 3: ("STR_PAUSED", "Paused", "Pause")}
for _k, (_english, _german) in enumerate(WORDS):
    MENU_STRINGS[4 + _k] = (word_name(_english), _english, _german)
assert len(MENU_STRINGS) <= 75, "MENU_TEXTS holds 75 strings"
assert len({name for name, _, _ in MENU_STRINGS.values()}) == len(MENU_STRINGS)


# The race start's tutorial (table 11 "Tutorials"): per control type k (0
# tilt steering and the car accelerating by itself, 1 tilt with the keys'
# throttle, 2 the on-screen wheel, 3 left and right steering) two messages
# from string 34 + 4 k, each a title and a line; then per race type its two
# introduction strings. (index: (English, German))
_TILT = ("Tilt to steer: on a desktop the arrow keys tilt", "Neigen zum Lenken: am Rechner neigen die Pfeiltasten")
_AUTO = ("The car accelerates by itself; down brakes", "Der Wagen beschleunigt selbst; Pfeil unten bremst")
_STEER = ("Steering", "Lenken")
_SPEED = ("Speed", "Tempo")
TUTORIAL_STRINGS = {}
for _k, (_steer, _speed) in enumerate([
        (_TILT, _AUTO), (_TILT, ("Up accelerates, down brakes", "Pfeil oben gibt Gas, Pfeil unten bremst")),
        (("Turn the wheel on the left of the screen", "Das Lenkrad links auf dem Schirm drehen"), _AUTO),
        (("Left and right steer", "Links und rechts lenken"), _AUTO)]):
    for _j, _text in enumerate((_STEER, _steer, _SPEED, _speed)):
        TUTORIAL_STRINGS[34 + 4 * _k + _j] = _text
# Each race type's title is its name as the quick race page and the career
# show it (make_sample_data.py's RACE_TYPE_NAMES); its line says how that
# race is won (the race end's rule):
# offline, a normal or last-man-standing race at places 1 to 3 (the network
# race shows no tutorial), a duel at place 1, under pressure by finishing
# the laps with lives left, a time attack by finishing within its time, and
# beat them all, drift and collector by reaching their targets in time.
for _first, _title, _line in [
        (52, ("Normal race", "Normales Rennen"),
         ("Finish in the top three to win", "Unter die ersten drei fahren, um zu gewinnen")),
        (54, ("Last man standing", "Der Letzte fliegt"),
         ("At zero the last car is out: end in the top three",
          "Ist die Zeit um, fliegt der Letzte: unter die ersten drei")),
        (56, ("Under pressure", "Unter Druck"),
         ("Finish the laps before your lives run out", "Die Runden fahren, bevor alle Leben verbraucht sind")),
        (58, ("Beat them all", "Alle schlagen"),
         ("Reach the takedown target before the time runs out", "Vor Ablauf der Zeit die Takedown-Vorgabe schaffen")),
        (60, ("Duel", "Duell"),
         ("One opponent: cross the line first to win", "Ein Gegner: als Erster ins Ziel, um zu gewinnen")),
        (62, ("Drift", "Drift"),
         ("Reach the drift score target before the time runs out", "Vor Ablauf der Zeit die Drift-Vorgabe erreichen")),
        (64, ("Collector", "Sammler"),
         ("Reach the item target before the time runs out", "Vor Ablauf der Zeit die geforderten Objekte sammeln")),
        (66, ("Time attack", "Zeitrennen"),
         ("Finish the laps before the time runs out", "Die Runden vor Ablauf der Zeit fahren"))]:
    TUTORIAL_STRINGS[_first] = _title
    TUTORIAL_STRINGS[_first + 1] = _line


# ---------------------------------------------------------------- garage

# The garage scene "Garage.bdae": the menu camera "camera02_node" (a
# database camera aimed at "camera02_target") in front of the three screens
# the menu movies are drawn on: the main menu's "MenuFlash_Screen_node03"
# (256 x 256), the desk's "MenuOfficeDesk_Screen_node" (career and quick
# race, 1024 x 512) and the table's "MenuFlashScreenTable_node" (options),
# over a floor, inside a closed room (the menus draw no backdrop: every
# pixel is the room's). The car markers stand on the floor in the gap
# between the screens: "Car_PositionGarage01_node", where the main menu
# parks the chosen car, and "Car_PositionOptions_node", where the car views
# show it. A car's origin is on its wheels' contact plane, so a marker on
# the floor keeps the garage's mirrored car (its reflection, drawn about the
# car's origin) below the opaque floor. Units: the camera stands at z =
# -1000, the screens on z = SCREEN_Z, half way to the camera, where they are
# large enough to read and clear of the car and the floor. Each screen is
# given by its box in the 1024 x 600 picture (x, y, width, height), which
# the menu camera's view turns into the garage's units: the main menu's
# (256 x 256) on the right, the desk's (career, quick race, multiplayer;
# 1024 x 512) on the left above the table's (options), which leaves the
# middle to the car.
SCREEN_Z = -500.0
SCREEN_BOXES = [("MenuFlash_Screen_node03", "screen_main.tga", (690, 66, 320, 320)),
                ("MenuOfficeDesk_Screen_node", "screen_desk.tga", (10, 66, 600, 300)),
                ("MenuFlashScreenTable_node", "screen_table.tga", (8, 386, 390, 195))]
GARAGE_CAMERA = (0.0, 0.0, -1000.0)
# The menu camera's pictures show 737 pixels to a unit seen at a unit's
# distance (a view 44.3 degrees high, as measured on its pictures).
MENU_VIEW_PIXELS = 737.0
_PIXELS_PER_UNIT = MENU_VIEW_PIXELS / (SCREEN_Z - GARAGE_CAMERA[2])
# (name, image, (centre x, centre y), (width, height)) in units; x runs to
# the left of the picture.
SCREENS = [(name, image, ((512.0 - (x + bw / 2.0)) / _PIXELS_PER_UNIT, (300.0 - (y + bh / 2.0)) / _PIXELS_PER_UNIT),
            (bw / _PIXELS_PER_UNIT, bh / _PIXELS_PER_UNIT)) for name, image, (x, y, bw, bh) in SCREEN_BOXES]
GARAGE_FLOOR = -400.0
GARAGE_WALL = (34, 28, 24)
CAR_MARKERS = [("Car_PositionGarage01_node", (0.0, GARAGE_FLOOR, 300.0)),
               ("Car_PositionOptions_node", (0.0, GARAGE_FLOOR, 300.0))]
# The room around the floor: x and z from -3000 to 3000, up to y = 2000.
ROOM = 3000.0
ROOM_TOP = 2000.0


def garage_files():
    import sampletrack as st
    sc = st._Scene([(image, False) for _, image, _, _ in SCREENS] + [("garage_floor.tga", False),
                                                                      ("garage_wall.tga", False)])
    nodes = []
    for name, image, (cx, cy), (sw, sh) in SCREENS:
        # Seen from the camera (looking along +z, x to the right): corners
        # counter-clockwise, texture v = 0 at the top.
        x0, x1, y0, y1 = cx + sw / 2, cx - sw / 2, cy + sh / 2, cy - sh / 2
        z = SCREEN_Z
        tris = st.quad_tris((x0, y0, z), (x1, y0, z), (x1, y1, z), (x0, y1, z))
        nodes.append(sc.node(name, st.textured_mesh([tris]), [image]))
    r, f, t = ROOM, GARAGE_FLOOR, ROOM_TOP
    floor = st.quad_tris((-r, f, -r), (r, f, -r), (r, f, r), (-r, f, r), uv=(8.0, 8.0))
    nodes.append(sc.node("Floor", st.textured_mesh([floor]), ["garage_floor.tga"]))
    # Four walls and a ceiling, each seen from inside the room.
    room = (st.quad_tris((-r, f, r), (r, f, r), (r, t, r), (-r, t, r)) +
            st.quad_tris((r, f, -r), (-r, f, -r), (-r, t, -r), (r, t, -r)) +
            st.quad_tris((-r, f, -r), (-r, f, r), (-r, t, r), (-r, t, -r)) +
            st.quad_tris((r, f, r), (r, f, -r), (r, t, -r), (r, t, r)) +
            st.quad_tris((-r, t, r), (r, t, r), (r, t, -r), (-r, t, -r)))
    room = room + [[c for c in reversed(tri)] for tri in room]
    nodes.append(sc.node("Room", st.textured_mesh([room]), ["garage_wall.tga"]))
    for name, position in CAR_MARKERS:
        nodes.append(sc.plain(name, position=position))
    sc.db.cameras = [st.b.camera("menu-cam", "#camera02_target", fov=50.0, aspect=1024.0 / 600.0, near=10.0,
                                 far=20000.0)]
    nodes.append(st.b.node("camera02_node", name="camera02_node", position=GARAGE_CAMERA,
                           instances=[(1, st.b.instance("#menu-cam"))]))
    nodes.append(st.b.node("camera02_target", name="camera02_target", position=(0.0, 0.0, 0.0)))
    nodes.append(st.b.node("Camera02_UpNode", name="Camera02_UpNode", position=(0.0, 1000.0, -1000.0)))
    grey = st.tga_pixels(8, 8, lambda x, y: (40, 44, 52, 255))
    out = {"Garage.bdae": sc.write(nodes), "garage_floor.tga": st.tga_pixels(
        16, 16, lambda x, y: (70, 74, 84, 255) if (x // 8 + y // 8) % 2 else (56, 60, 70, 255)),
        "garage_wall.tga": st.tga_pixels(8, 8, lambda x, y: GARAGE_WALL + (255,))}
    for _, image, _, _ in SCREENS:
        out[image] = grey
    return out


# The 3D garage "NewGarage.bdae" (the garage page, menu 19): a closed room
# whose floor stands on y = 0, the nine car spots "car1_node" to
# "car9_node" in three rows of three before the eye "eyelevel_node" (the
# free camera's start, at a person's height by the door), and the camera's
# collision meshes "collisionfloor_node" and "collisionwalls_node", which
# the page hides. Units as the garage's.
NEW_GARAGE_EYE = (0.0, 170.0, -1400.0)
# Where the car view's camera of a spot stands, from the spot: to the side,
# in front (towards the door) and at a person's height.
CAR_VIEW_EYE = (300.0, 170.0, -550.0)
NEW_GARAGE_ROOM = 2400.0


def new_garage_files():
    import sampletrack as st
    sc = st._Scene([("garage_floor.tga", False), ("garage_wall.tga", False)])
    r, t = NEW_GARAGE_ROOM, 900.0
    floor = st.quad_tris((-r, 0.0, -r), (r, 0.0, -r), (r, 0.0, r), (-r, 0.0, r), uv=(8.0, 8.0))
    walls = (st.quad_tris((-r, 0.0, r), (r, 0.0, r), (r, t, r), (-r, t, r)) +
             st.quad_tris((r, 0.0, -r), (-r, 0.0, -r), (-r, t, -r), (r, t, -r)) +
             st.quad_tris((-r, 0.0, -r), (-r, 0.0, r), (-r, t, r), (-r, t, -r)) +
             st.quad_tris((r, 0.0, r), (r, 0.0, -r), (r, t, -r), (r, t, r)) +
             st.quad_tris((-r, t, r), (r, t, r), (r, t, -r), (-r, t, -r)))
    walls = walls + [[c for c in reversed(tri)] for tri in walls]
    nodes = [sc.node("GarageFloor", st.textured_mesh([floor]), ["garage_floor.tga"]),
             sc.node("GarageRoom", st.textured_mesh([walls]), ["garage_wall.tga"]),
             # The camera's collision takes a triangle only from its front
             # side: the hidden floor it stands on faces both ways.
             sc.node("collisionfloor_node", st.textured_mesh([floor + [[c for c in reversed(tri)] for tri in floor]]),
                     ["garage_floor.tga"]),
             sc.node("collisionwalls_node", st.textured_mesh([walls]), ["garage_wall.tga"]),
             sc.plain("eyelevel_node", position=NEW_GARAGE_EYE)]
    sc.db.cameras = []
    for k in range(1, 10):
        row, column = (k - 1) // 3, (k - 1) % 3
        x, z = 600.0 * (column - 1), 700.0 * row - 600.0
        nodes.append(sc.plain("car%d_node" % k, position=(x, 0.0, z)))
        # The car view's camera of the spot (the page plays "car<k>_node_cam"):
        # at a person's height, in front of the car and to its side, looking
        # at the car's middle.
        sc.db.cameras.append(st.b.camera("car%d-cam" % k, "#car%d_cam_target" % k, fov=50.0, aspect=1024.0 / 600.0,
                                         near=10.0, far=20000.0))
        nodes.append(st.b.node("car%d_node_cam" % k, name="car%d_node_cam" % k,
                               position=(x + CAR_VIEW_EYE[0], CAR_VIEW_EYE[1], z + CAR_VIEW_EYE[2]),
                               instances=[(1, st.b.instance("#car%d-cam" % k))]))
        nodes.append(st.b.node("car%d_cam_target" % k, name="car%d_cam_target" % k, position=(x, 60.0, z)))
    return {"NewGarage.bdae": sc.write(nodes)}


MOVIES = [splash, main_menu, menu_2d_hud, quickrace, career, options, car_selection, hud, ig_menu,
          result_screen, end_race_single, end_race_multi, loading, info_menu, multiplayer, unlocks_screen, all_tunning_menu,
          tuning_shop]


def files():
    out = {}
    for make in MOVIES:
        movie = make()
        out[movie.name] = movie.bytes()
    out.update(garage_files())
    out.update(new_garage_files())
    # The Flash renderer's effects file and its shaders.
    sys.path.insert(0, os.path.join(HERE, "..", "bdaegen"))
    import flinteffects
    out["flint_effects.bdae"] = flinteffects.flint_effects().write()
    for name, text in flinteffects.SHADERS.items():
        out["shaders/flint/" + name] = text.encode()
    for name, source in FONT_FILES.items():
        with open(source, "rb") as f:
            out[name] = f.read()
    return out


def layout_text():
    """The movies' text boxes as a python literal, for the tests."""
    import json
    return json.dumps(LAYOUT, indent=1, sort_keys=True)


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    for name, data in files().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
