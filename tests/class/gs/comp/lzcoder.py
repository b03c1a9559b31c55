#!/usr/bin/env python3
"""A plain LZ coder of block payloads, written from the format's rules alone:
a 4096-slot table of positions keyed by a hash of three bytes, one probe per
item, copies of 3 to 16 bytes within 4095 bytes back, groups of 16 items
behind a little-endian control word, and the output held to the source's
length before every pass (16 items while 256 source bytes remain, else 1).

  python3 lzcoder.py LINES   each line of LINES is a source in hex (an empty
                             line is an empty source); prints one line per
                             source: the payload in hex, or "refused"
"""
import sys


def slot(x0, x1, x2):
    v = (((x0 << 4) ^ x1) << 4) ^ x2
    return ((v * 40543) >> 4) & 0xFFF


def code(data):
    n = len(data)
    table = [None] * 4096
    out = bytearray(2)
    place, control, items, p = 0, 0, 0, 0

    def one():
        nonlocal p, control, items, place
        if n - p < 16:
            out.append(data[p])
            p += 1
            bit = 0
        else:
            h = slot(data[p], data[p + 1], data[p + 2])
            q = table[h]
            table[h] = p
            if q is not None and 1 <= p - q <= 4095 and data[q:q + 3] == data[p:p + 3]:
                d, length = p - q, 3
                while length < 16 and data[q + length] == data[p + length]:
                    length += 1
                out.append(((d >> 4) & 0xF0) | (length - 1))
                out.append(d & 0xFF)
                p += length
                bit = 1
            else:
                out.append(data[p])
                p += 1
                bit = 0
        control = (control >> 1) | (bit << 15)
        items += 1
        if items == 16:
            out[place:place + 2] = bytes([control & 0xFF, control >> 8])
            place = len(out)
            out.extend(b"\0\0")
            control, items = 0, 0

    while p < n:
        if len(out) > n:
            return None
        for _ in range(16 if n - p >= 256 else 1):
            one()
    if items == 0:
        del out[place:]
    else:
        control >>= 16 - items
        out[place:place + 2] = bytes([control & 0xFF, control >> 8])
    # A last group of 16 that uses the source up is not followed by a check
    # of the output's length: a payload is never more than 2 bytes longer.
    return bytes(out) if len(out) <= n + 2 else None


def main():
    for line in open(sys.argv[1]):
        payload = code(bytes.fromhex(line.strip()))
        print("refused" if payload is None else payload.hex())


if __name__ == "__main__":
    main()
