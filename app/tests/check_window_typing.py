#!/usr/bin/env python3
"""A player signs in online by typing on the window's keyboard, under a
virtual X server (xvfb-run, a 1024 x 600 screen, so the window covers it).

The reference service runs on free loopback ports with the account
"an.na-b" whose password is "p@ss_1"; the game's root folder names that
service. The X server is given the keys a person presses (the XTEST
extension: Shift held for '@' and '_', as on a US keyboard) and the clicks:
the title, "Multiplayer" (850, 258) on the main menu's screen, "Online"
(454, 205), the name field (396, 144), the password field (396, 197),
"Sign in" (504, 337) on the desk's screen. The game's trace says where it
is and whether each step took (window_check.Player sends a click or a key
again when the game's frames show that it was lost): the title gives way to
the main menu, the multiplayer page fills its room places, the online page
starts its connection, a field's keyboard comes up and each typed character
redraws it, Return puts the text into the field, "Sign in" starts a new
connection, and the sign-in succeeds ("loggin_success" with the name) or
fails ("showErrorMessage").

usage: check_window_typing.py NITROLANE SAMPLE_DATA WORKDIR
"""
import os
import shutil
import subprocess
import sys

from window_check import Deadline, Failure, Game, Output, Player, X

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "..", "..", "service", "nitrolane_service.py")
USER, PASSWORD = "an.na-b", "p@ss_1"
# The whole check, below the CTest entry's time-out (900 s).
DEADLINE = 840


def sign_in(game, player, deadline):
    trace = game.output
    deadline.wait(lambda: trace.seen("SWFUpdate"), "drew a frame", game.alive)
    player.click(500, 300, trace.new("main_menu_movie_controller useState"), "left the title for the main menu")
    player.click(850, 258, trace.new("callback Multiplayer_changeSlot"), "opened the multiplayer page")
    player.click(454, 205, trace.new("InitConnection 3"), "opened the online page")
    for field, (x, y), text in (("Username", (396, 144), USER), ("Password", (396, 197), PASSWORD)):
        player.click(x, y, trace.new("update_Keyboard"), "opened the keyboard of the %s field" % field)
        player.type(text, "select_KeyboardStyle", "the %s field's keyboard" % field)
        player.type("\n", "update_%s_txt" % field, "the %s field" % field)
    # "Sign in" starts the sign-in over a new connection.
    mark = trace.mark()
    answered = lambda: trace.seen("loggin_success", mark) or trace.seen("showErrorMessage", mark)
    started = trace.new("InitConnection 3")
    player.click(504, 337, lambda: started() or answered(), "started the sign-in")
    deadline.wait(answered, "answered the sign-in", game.alive)
    if not trace.seen('loggin_success "%s"' % USER, mark):
        raise Failure("the sign-in failed: " + trace.lines[trace.first("showErrorMessage", mark)])


def main(argv):
    program, sample_data, work = argv[1:4]
    deadline = Deadline(DEADLINE)
    shutil.rmtree(work, ignore_errors=True)
    data = os.path.join(work, "service")
    os.makedirs(data)
    subprocess.run([sys.executable, SERVICE, "--data", data, "--add-account", USER, PASSWORD], check=True,
                   stdout=subprocess.DEVNULL)
    service = subprocess.Popen([sys.executable, SERVICE, "--data", data, "--http-port", "0", "--lobby-port", "0"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    game = None
    x = None
    try:
        ports = Output(service.stdout)
        deadline.wait(lambda: ports.lines, "started the service", lambda: service.poll() is None)
        http = int(dict(f.split("=") for f in ports.lines[0].split())["http"])
        root = os.path.join(work, "root")
        shutil.copytree(sample_data, os.path.join(root, "app", "native", "data"))
        with open(os.path.join(root, "app", "native", "data", "oconf.bar"), "w") as f:
            f.write("KGI: 7\nConfigURL: http://127.0.0.1:%d/ope/ServerConfig.php\n" % http)
        game = Game([program, "--trace", "--root", root])
        x = X()
        player = Player(x, game, deadline)
        sign_in(game, player, deadline)
        print("%s signed in with %s typed on the window's keyboard in %.1f s (%d steps sent again)" %
              (USER, PASSWORD, deadline.elapsed(), player.resent))
        return 0
    except Failure as failure:
        print("%s (after %.1f s)" % (failure, deadline.elapsed()))
        return 1
    finally:
        if x is not None:
            x.close()
        for process in (game, service):
            if isinstance(process, Game):
                process.stop()
                # What the game traced, for a failure's reader.
                process.output.save(os.path.join(work, "trace.txt"))
            elif process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
