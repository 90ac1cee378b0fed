#!/usr/bin/env python3
"""The message slot's fuzz entry hands connection requests to the
connection layer from its own thread while the server's receiver thread
hands on what reaches the server's ports. Runs the entry over its seeds for
a few seconds with keep-alive datagrams reaching its datagram ports on
loopback, and fails when it does not end in time (the two threads waiting
on each other's lock) or ends with a failure.

    test_datagrams.py FUZZ_BINARY SEED_FOLDER
"""
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

RUN_SECONDS = 8
LIMIT_SECONDS = 60

# A keep-alive request (transport packet type 7, no payload) as netlib
# frames it: magic, whole length, type, a zero byte. One datagram holds as
# many as fit, which the receiver hands on one after the other.
KEEP_ALIVE = struct.pack("<IHBB", 0xB000BEE5, 8, 7, 0)
DATAGRAM = KEEP_ALIVE * (4096 // len(KEEP_ALIVE))


def udp_ports(pid):
    """The local ports of the process's datagram sockets on 127.0.0.1."""
    inodes = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                link = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if link.startswith("socket:["):
                inodes.add(link[len("socket:["):-1])
        with open(f"/proc/{pid}/net/udp") as table:
            rows = table.read().splitlines()[1:]
    except OSError:
        return []
    ports = []
    for row in rows:
        fields = row.split()
        address, port = fields[1].split(":")
        if fields[9] in inodes and address == "0100007F":
            ports.append(int(port, 16))
    return ports


def main():
    binary, seeds = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="gameserver_datagrams_")
    try:
        fuzz = subprocess.Popen(
            [binary, f"-max_total_time={RUN_SECONDS}", "-print_final_stats=0", work, seeds],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )
        started = time.monotonic()
        ports = []
        while not ports and fuzz.poll() is None and time.monotonic() - started < LIMIT_SECONDS:
            time.sleep(0.05)
            ports = udp_ports(fuzz.pid)
        if not ports:
            fuzz.kill()
            _, err = fuzz.communicate()
            print(err.decode(errors="replace")[-3000:])
            print("FAIL: the fuzz entry's server opened no datagram port on 127.0.0.1")
            return 1

        stop = threading.Event()
        sent = [0]

        def send():
            udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            while not stop.is_set():
                for port in ports:
                    try:
                        udp.sendto(DATAGRAM, ("127.0.0.1", port))
                        sent[0] += 1
                    except OSError:
                        pass
                time.sleep(0.0005)
            udp.close()

        sender = threading.Thread(target=send)
        sender.start()
        try:
            _, err = fuzz.communicate(timeout=max(1, LIMIT_SECONDS - (time.monotonic() - started)))
            ended = True
        except subprocess.TimeoutExpired:
            fuzz.kill()
            _, err = fuzz.communicate()
            ended = False
        stop.set()
        sender.join()
        text = err.decode(errors="replace")
        print(f"datagram ports {ports}, {sent[0]} datagrams sent")
        if not ended:
            print(text[-3000:])
            print(f"FAIL: the fuzz entry did not end within {LIMIT_SECONDS} s with datagrams arriving")
            return 1
        if fuzz.returncode != 0:
            print(text[-3000:])
            print(f"FAIL: the fuzz entry ended with status {fuzz.returncode}")
            return 1
        if sent[0] == 0:
            print("FAIL: no datagram was sent")
            return 1
        print("ok")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
