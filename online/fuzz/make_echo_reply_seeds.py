#!/usr/bin/env python3
"""Writes the seeds of fuzz_echo_reply: ICMP echo replies as this machine's
kernel answers the ping's requests on the loopback address, once as a
datagram ICMP socket delivers them (the ICMP message alone) and once as a
raw socket does (the IPv4 header first). The requests have the ping's form:
identifier 123, sequence 7, the send time at bytes 12 to 15, then 32 bytes
counting up from 0x20.

usage: make_echo_reply_seeds.py OUTPUT_FOLDER   (raw replies need root)"""

import os
import socket
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("<%dH" % (len(data) // 2), data))
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF


def request(send_time):
    body = struct.pack("<BBHHHIi", 8, 0, 0, 123, 7, 0, send_time) + bytes(range(0x20, 0x40))
    return body[:2] + struct.pack("<H", checksum(body)) + body[4:]


def answer(kind, send_time):
    with socket.socket(socket.AF_INET, kind, socket.IPPROTO_ICMP) as s:
        s.settimeout(2)
        s.sendto(request(send_time), ("127.0.0.1", 0))
        while True:
            data = s.recv(324)
            # A raw socket sees the request itself go by as well.
            icmp = data[(data[0] & 0x0F) * 4:] if kind == socket.SOCK_RAW else data
            if icmp[0] == 0:
                return data


def main(folder):
    os.makedirs(folder, exist_ok=True)
    # Send times on both sides of the online clock's wrap.
    for name, stamp in (("early", 1000), ("before_wrap", 0x7FFFFFF0), ("after_wrap", -0x7FFFFFF0)):
        replies = {}
        for kind, label in ((socket.SOCK_DGRAM, "datagram"), (socket.SOCK_RAW, "raw")):
            try:
                replies[label] = answer(kind, stamp)
            except (PermissionError, OSError) as error:
                print("no %s ICMP socket here: %s" % (label, error), file=sys.stderr)
        # Where datagram ICMP sockets are not allowed, the raw reply
        # without its IPv4 header is what such a socket would deliver.
        if "datagram" not in replies and "raw" in replies:
            raw = replies["raw"]
            replies["datagram"] = raw[(raw[0] & 0x0F) * 4:]
        for label, data in replies.items():
            with open(os.path.join(folder, "%s_%s" % (label, name)), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus_echo_reply"))
