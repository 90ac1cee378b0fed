#!/usr/bin/env python3
"""Writes the seeds of fuzz_http_reads: answers of the reference online
service (service/), as it sends them on a kept HTTP/1.1 connection, cut
into the reads a client gets (each read's length as one byte before it).

usage: make_http_reads_seeds.py OUTPUT_FOLDER"""

import os
import socket
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "service", "tests"))
import wire  # noqa: E402


def raw_answers(port, requests):
    """What the service writes back for the requests, sent at once on one
    connection that stays open."""
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"".join(requests))
        got = b""
        deadline = time.time() + 5
        while time.time() < deadline:
            s.settimeout(0.5)
            try:
                part = s.recv(65536)
            except socket.timeout:
                if got:
                    break
                continue
            if not part:
                break
            got += part
        return got


def get(text):
    return ("GET /ope/service.php?b=%s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % wire.pack(text.encode())).encode()


def post(text):
    body = ("b=" + wire.pack(text.encode())).encode()
    return (b"POST /ope/service.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n" % len(body)) + body


def reads(data, sizes):
    """data cut into reads of the sizes given in turn (at most 255 each)."""
    out, at, index = b"", 0, 0
    while at < len(data):
        n = min(sizes[index % len(sizes)], 255, len(data) - at)
        out += bytes([n]) + data[at:at + n]
        at += n
        index += 1
    return out


def main(folder):
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as data:
        service = wire.Service(data)
        try:
            config = raw_answers(service.http, [get(wire.request_text("f", 1, "k", "7"))])
            login_error = raw_answers(service.http, [post(wire.request_text("f", 15, "u", "nobody", "p", "x"))])
            malformed = raw_answers(service.http, [get("x")])
            pipelined = raw_answers(service.http, [get(wire.request_text("f", 1, "k", "7")), get("x")])
        finally:
            service.stop()
    seeds = {
        "config_whole": reads(config, [255]),
        "config_bytes": reads(config, [1]),
        "login_error_cut": reads(login_error, [7, 30, 2]),
        "empty_body": reads(malformed, [255]),
        # A second answer behind the first on the kept connection: bytes
        # past the first one's length.
        "pipelined": reads(pipelined, [255]),
        "pipelined_cut": reads(pipelined, [3, 64, 11]),
    }
    for name, seed in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus_http_reads"))
