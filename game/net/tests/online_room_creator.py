"""The creator of an online room on the reference lobby, for the multiplayer
manager's test of a room taken over (NetworkOnline): it makes its account
("anna"), signs in to the lobby, creates a room with the game-parameter
block it is given and prints "room=<id>". Once the file "go" shows in the
folder, the creator goes, in the way named: "leave" (the lobby's leave
request), "closed" (its lobby connection ends, as when its game closes or
its link is lost) or "elsewhere" (the same account signs in to the lobby on
another connection). Once the file "list" shows, it lists the lobby's rooms
(on its own line, or a new one when that one is gone) until the room names
a master other than anna and its game data has changed, then writes
"listed": the room's name, its master's, its member count and its game
data (hex); then it waits to be ended.

    python3 online_room_creator.py HTTP_PORT LOBBY_PORT BLOCK_HEX WAY FOLDER
"""

import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "service", "tests"))
import wire  # noqa: E402


def wait_for(path, seconds=60):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            sys.exit("no %s" % path)
        time.sleep(0.02)


def signed_in(lobby_port, uid, token):
    line = wire.Lobby(lobby_port)
    if line.handshake_and_login(uid, token) != 0:
        sys.exit("the lobby login was refused")
    return line


def main():
    http, lobby_port, block, way, folder = (int(sys.argv[1]), int(sys.argv[2]), bytes.fromhex(sys.argv[3]),
                                            sys.argv[4], sys.argv[5])
    wire.register(http, "anna")
    uid, token = wire.login(http, "anna")
    line = signed_in(lobby_port, uid, token)
    # The game's create: the room named after its creator, open, six
    # places, the block, the creator's player parameter (car 7).
    r = line.ask(11, wire.text(b"anna"), b"\x00\x00", struct.pack(">h", 6), wire.text(block),
                 wire.text(b"7 0 0 0 2 -1 0 0"), b"\x00")
    if r.int() != 0:
        sys.exit("the room was refused")
    print("room=%d" % r.int(), flush=True)

    wait_for(os.path.join(folder, "go"))
    elsewhere = None
    if way == "leave":
        if line.leave() != 0:
            sys.exit("the leave was refused")
    elif way == "closed":
        line.close()
        line = None
    elif way == "elsewhere":
        # The first line is told (push 80) and is signed out of the lobby.
        elsewhere = signed_in(lobby_port, uid, token)
    else:
        sys.exit("no way " + way)

    wait_for(os.path.join(folder, "list"))
    lister = elsewhere or line or signed_in(lobby_port, uid, token)
    deadline = time.monotonic() + 10
    listed = []
    while time.monotonic() < deadline:
        listed = lister.listed()
        if listed and listed[0][1] != b"anna" and listed[0][3] != block:
            break
        time.sleep(0.05)
    with open(os.path.join(folder, "listed.part"), "w") as out:
        for name, master, members, data in listed:
            out.write("%s %s %d %s\n" % (name.decode(), master.decode(), members, data.hex()))
    os.rename(os.path.join(folder, "listed.part"), os.path.join(folder, "listed"))
    time.sleep(120)


if __name__ == "__main__":
    main()
