#!/usr/bin/env python3
"""Decodes one captured room announcement datagram, written independently
of the game's code from the wire layout:

  transport header (8 bytes): magic u32 LE 0xB000BEE5, total length u16 LE,
                              packet type u8, 0
  payload: kind u8 (1); network id (24 bytes: TCP port u16 LE, TCP address
           4 bytes, UDP port u16 LE, UDP address 4 bytes, two u32 LE
           Bluetooth ids, u32 LE flags); server member id i32 LE; member
           count i32 LE; closing u8; 3 bytes of padding; then the room
           attributes' full form, bit-packed from payload byte 37.

The full form: a 1 bit; for each of 8 integers a 1 bit and the value; for
each of 5 byte strings a 1 bit, a 16-bit length and the bytes; a 1 bit and
the 8-bit integer mask; a 1 bit and the 5-bit byte-string mask. Bits go
most significant first within a byte; an n-bit number goes out in 8-bit
groups, least significant group first, the last group holding the n mod 8
remaining bits; an integer is a 31-bit magnitude followed by a sign bit.

Prints one "name=value" line per field.
"""
import struct
import sys


class Bits:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def bit(self):
        byte = self.data[self.pos // 8]
        value = (byte >> (7 - self.pos % 8)) & 1
        self.pos += 1
        return value

    def bits(self, n):
        value = 0
        for _ in range(n):
            value = value << 1 | self.bit()
        return value

    def number(self, n):
        value, shift = 0, 0
        while shift < n:
            width = min(8, n - shift)
            value |= self.bits(width) << shift
            shift += width
        return value

    def integer(self):
        magnitude = self.number(31)
        return -magnitude if self.bits(1) else magnitude


def main():
    datagram = open(sys.argv[1], 'rb').read()
    magic, total, packet_type, zero = struct.unpack_from('<IHBB', datagram, 0)
    out = {'magic': hex(magic), 'total': total, 'length': len(datagram), 'type': packet_type}
    payload = datagram[8:]
    (kind, tcp_port, tcp_addr, udp_port, udp_addr, bt_u, bt_r, flags, member, count, closing) = struct.unpack_from(
        '<BH4sH4sIIIiiB3x', payload, 0)
    out.update(kind=kind, tcp_port=tcp_port, udp_port=udp_port, udp_addr='.'.join(str(b) for b in udp_addr),
               flags=flags, member=member, count=count, closing=closing)
    form = Bits(payload[37:])
    out['present'] = form.bit()
    for i in range(8):
        assert form.bit() == 1
        out['int%d' % i] = form.integer()
    for j in range(5):
        assert form.bit() == 1
        length = form.number(16)
        out['bin%d' % j] = bytes(form.bits(8) for _ in range(length)).decode('latin-1')
    assert form.bit() == 1
    out['intmask'] = form.number(8)
    assert form.bit() == 1
    out['binmask'] = form.number(5)
    out['formbits'] = form.pos
    for key, value in out.items():
        print('%s=%s' % (key, value))


if __name__ == '__main__':
    main()
