#!/usr/bin/env python3
"""Random write/read programs for the bit stream, with the results a
reference packer built on python integers expects.

The reference keeps the written content as one integer and its length in
bits; a value of n bits is appended as content = (content << n) | value, so
the first bit written ends up as the most significant bit of byte 0. It
knows nothing of the C++ stream's byte arithmetic.

Output, one command per line (numbers decimal, byte strings hex):
  case <capacity in bytes>
  wbit <v> | wbyte <n> <v> | wu32 <n> <v> | wbits <n> <hex> | wstr <limit> <hex>
  rbit <expected> | rbyte <n> <expected> | ru32 <n> <expected>
  rbits <n> <expected hex> | rstr <expected hex>
  save | revert | reset
  check <error word> <write cursor> <read cursor> <whole buffer hex>
"""
import argparse
import random

OVERFLOW = 2
UNDERFLOW = 1


class Reference:
    def __init__(self, capacity):
        self.capacity = capacity
        self.reset()

    def reset(self):
        self.content = 0
        self.length = 0
        self.read = 0
        self.saved = (0, 0)
        self.error = 0

    # --- content as bits -------------------------------------------------
    def bit_at(self, index):
        if index >= self.length:
            return 0
        return (self.content >> (self.length - 1 - index)) & 1

    def bits(self, start, count):
        value = 0
        for i in range(count):
            value = (value << 1) | self.bit_at(start + i)
        return value

    def buffer(self):
        total = self.capacity * 8
        value = self.content << (total - self.length)
        return value.to_bytes(self.capacity, 'big') if self.capacity else b''

    def free(self):
        return self.capacity * 8 - self.length

    def append(self, value, count):
        self.content = (self.content << count) | (value & ((1 << count) - 1))
        self.length += count

    # --- writes ----------------------------------------------------------
    def write_bit(self, value):
        if self.error & OVERFLOW or self.free() == 0:
            self.error |= OVERFLOW
            return
        self.append(1 if value else 0, 1)

    def write_byte(self, value, n):
        if self.error & OVERFLOW or n > self.free() or self.free() <= 8:
            self.error |= OVERFLOW
            return
        self.append(value, n)

    def write_u32(self, value, n):
        for k in range((n + 7) // 8):
            self.write_byte((value >> (8 * k)) & 0xFF, min(8, n - 8 * k))

    def write_bits(self, data, n):
        if self.error & OVERFLOW or n > self.free():
            self.error |= OVERFLOW
            return
        whole = int.from_bytes(data, 'big') if data else 0
        self.append(whole >> (len(data) * 8 - n), n)

    def write_string(self, text, limit):
        length = len(text)
        if limit:
            length = min(length, limit)
        length = min(length, 255)
        self.write_byte(length, 8)
        self.write_bits(text[:length], length * 8)

    # --- reads -----------------------------------------------------------
    def unread(self):
        return max(0, self.length - self.read)

    def read_bit(self):
        if self.read >= self.capacity * 8:
            self.error |= UNDERFLOW
            return 0
        bit = self.bit_at(self.read)
        self.read += 1
        return bit

    def read_byte(self, n):
        if n > self.unread():
            self.error |= UNDERFLOW
            return 0
        value = self.bits(self.read, n)
        self.read += n
        return value

    def read_u32(self, n):
        value = 0
        for k in range((n + 7) // 8):
            value |= self.read_byte(min(8, n - 8 * k)) << (8 * k)
        return value & ((1 << n) - 1)

    def read_bits(self, n):
        """The bytes read, or None when the read fails."""
        if n > self.unread():
            self.error |= UNDERFLOW
            return None
        count = (n + 7) // 8
        value = self.bits(self.read, n) << (count * 8 - n)
        self.read += n
        return value.to_bytes(count, 'big') if count else b''

    def read_string(self):
        length = self.read_byte(8)
        area = self.read_bits(length * 8) or b''
        return area.split(b'\0')[0]


def random_bytes(rng, count, nonzero=False):
    low = 1 if nonzero else 0
    return bytes(rng.randint(low, 255) for _ in range(count))


def program(rng, out):
    capacity = rng.choice([0, 1, 2, 3, 4, 5, 8, 9, 16, 17, 33, 64, 300])
    ref = Reference(capacity)
    out.append(f'case {capacity}')
    for _ in range(rng.randint(5, 40)):
        kind = rng.choices(
            ['wbit', 'wbyte', 'wu32', 'wbits', 'wstr', 'rbit', 'rbyte', 'ru32', 'rbits', 'rstr',
             'save', 'revert', 'reset'],
            weights=[8, 8, 8, 6, 3, 5, 5, 5, 4, 2, 2, 2, 1])[0]
        if kind == 'wbit':
            v = rng.choice([0, 1, rng.getrandbits(32)])
            ref.write_bit(v)
            out.append(f'wbit {v}')
        elif kind == 'wbyte':
            n = rng.randint(0, 8)
            v = rng.getrandbits(32)
            ref.write_byte(v, n)
            out.append(f'wbyte {n} {v}')
        elif kind == 'wu32':
            n = rng.randint(0, 32)
            v = rng.getrandbits(32)
            ref.write_u32(v, n)
            out.append(f'wu32 {n} {v}')
        elif kind == 'wbits':
            n = rng.randint(0, 80)
            # Bits of the last byte beyond n are set on purpose: they must not travel.
            data = random_bytes(rng, (n + 7) // 8)
            ref.write_bits(data, n)
            out.append(f'wbits {n} {data.hex() or "-"}')
        elif kind == 'wstr':
            text = random_bytes(rng, rng.choice([0, 1, 3, 20, 254, 255, 256, 300]), nonzero=True)
            limit = rng.choice([0, 0, 1, 4, 16, 255, 400])
            ref.write_string(text, limit)
            out.append(f'wstr {limit} {text.hex() or "-"}')
        elif kind == 'rbit':
            out.append(f'rbit {ref.read_bit()}')
        elif kind == 'rbyte':
            n = rng.randint(0, 8)
            out.append(f'rbyte {n} {ref.read_byte(n)}')
        elif kind == 'ru32':
            n = rng.randint(0, 32)
            out.append(f'ru32 {n} {ref.read_u32(n)}')
        elif kind == 'rbits':
            n = rng.randint(0, 80)
            data = ref.read_bits(n)
            out.append(f'rbits {n} {"fail" if data is None else (data.hex() or "-")}')
        elif kind == 'rstr':
            out.append(f'rstr {ref.read_string().hex() or "-"}')
        elif kind == 'save':
            ref.saved = (ref.read, ref.length)
            ref.error = 0
            out.append('save')
        elif kind == 'revert':
            ref.read, length = ref.saved
            ref.content >>= ref.length - length
            ref.length = length
            ref.error = 0
            out.append('revert')
        else:
            ref.reset()
            out.append('reset')
        out.append(f'check {ref.error} {ref.length} {ref.read} {ref.buffer().hex() or "-"}')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--seed', type=int, required=True)
    parser.add_argument('--cases', type=int, default=500)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    out = []
    for _ in range(args.cases):
        program(rng, out)
    print('\n'.join(out))


if __name__ == '__main__':
    main()
