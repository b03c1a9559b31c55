#!/usr/bin/env python3
"""Independent reader of compressed streams, with struct and zlib alone:
the 16-byte header, then a stored body, a body of LZ-coded blocks, or a
zlib stream.  Every length and item is checked; damage raises
CorruptStream, never a read beyond the bytes or a short result.

  python3 lzblock.py LINES   each line of the file LINES is a stream in hex
                             (an empty line is an empty stream); prints one
                             line per stream: "ok <hex of the data>" or
                             "corrupt <reason>"
  python3 lzblock.py code LINES
                             each line is "RAW KINDS HEX": the data in hex
                             coded as a block-method stream with blocks of
                             RAW bytes, their codes taken in turn from the
                             comma-separated KINDS (lz, zlib, stored); prints
                             the stream in hex

Other scripts import it: inflate(stream) -> bytes, deflate(data) -> bytes.
"""
import struct
import sys
import zlib

SIGNATURE = bytes([0x0F, 0x0E, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78])
METHOD_STORED, METHOD_BLOCKS, METHOD_ZLIB = 0, 1, 2
MOST_BLOCK_RAW = 16368
MOST_BLOCK = 16384
BLOCK_HEADER = 8
TAG_LZ = 0xF4E5D6C7
TAG_ZLIB = 0xE0D1C2B3
TAG_STORED = 0xF0E1D2C3


class CorruptStream(ValueError):
    pass


def unlz(payload, expected):
    """An LZ payload: groups of a little-endian control word (bit 0 for the
    group's first item) and up to 16 items; a clear bit is a literal byte, a
    set bit a copy of two bytes: distance from the high nibble of the first
    and the second byte, length from the low nibble plus one.  The copy runs
    a byte at a time, so a distance shorter than the length repeats."""
    out = bytearray()
    at, end = 0, len(payload)
    if end == 0 and expected != 0:
        raise CorruptStream("empty payload for %d bytes" % expected)
    while at < end:
        if end - at < 2:
            raise CorruptStream("control word cut short at %d" % at)
        (control,) = struct.unpack_from("<H", payload, at)
        at += 2
        for bit in range(16):
            if at >= end:
                break
            if not control >> bit & 1:
                if len(out) >= expected:
                    raise CorruptStream("literal beyond %d bytes" % expected)
                out.append(payload[at])
                at += 1
                continue
            if end - at < 2:
                raise CorruptStream("copy item cut short at %d" % at)
            b0, b1 = payload[at], payload[at + 1]
            at += 2
            distance = (b0 & 0xF0) << 4 | b1
            length = (b0 & 0x0F) + 1
            if distance < 1 or distance > len(out):
                raise CorruptStream("distance %d with %d bytes made" % (distance, len(out)))
            if len(out) + length > expected:
                raise CorruptStream("copy of %d beyond %d bytes" % (length, expected))
            start = len(out) - distance
            for i in range(length):
                out.append(out[start + i])
    if len(out) != expected:
        raise CorruptStream("%d bytes made, %d expected" % (len(out), expected))
    return bytes(out)


def unblock(coded, expected):
    """A coded block: a 32-bit method tag, then its payload."""
    if len(coded) < 4:
        raise CorruptStream("coded block without its tag")
    (tag,) = struct.unpack_from("<I", coded, 0)
    payload = coded[4:]
    if tag == TAG_LZ:
        return unlz(payload, expected)
    if tag == TAG_STORED:
        if len(payload) != expected:
            raise CorruptStream("stored block of %d for %d bytes" % (len(payload), expected))
        return bytes(payload)
    if tag == TAG_ZLIB:
        try:
            data = zlib.decompress(payload)
        except zlib.error as e:
            raise CorruptStream("zlib block: %s" % e)
        if len(data) != expected:
            raise CorruptStream("zlib block of %d for %d bytes" % (len(data), expected))
        return data
    raise CorruptStream("block tag %#010x" % tag)


def blocks(body):
    """The blocks of a block-method body: (raw length, coded block) pairs."""
    at = 0
    while at < len(body):
        if len(body) - at < BLOCK_HEADER:
            raise CorruptStream("block header cut short at %d" % at)
        raw, length = struct.unpack_from("<ii", body, at)
        if not 1 <= raw <= MOST_BLOCK_RAW:
            raise CorruptStream("raw length %d" % raw)
        if not BLOCK_HEADER + 4 <= length <= MOST_BLOCK:
            raise CorruptStream("block length %d" % length)
        if at + length > len(body):
            raise CorruptStream("block of %d cut short at %d" % (length, at))
        yield raw, body[at + BLOCK_HEADER:at + length]
        at += length


def header(stream):
    """(method, zlib level) of a stream."""
    if len(stream) < 16:
        raise CorruptStream("header cut short")
    if stream[:8] != SIGNATURE:
        raise CorruptStream("signature")
    method, level = struct.unpack_from("<ii", stream, 8)
    if method not in (METHOD_STORED, METHOD_BLOCKS, METHOD_ZLIB):
        raise CorruptStream("method %d" % method)
    return method, level


def inflate(stream):
    """The data of a whole compressed stream."""
    method, _level = header(stream)
    body = stream[16:]
    if method == METHOD_STORED:
        return bytes(body)
    if method == METHOD_ZLIB:
        try:
            return zlib.decompress(body)
        except zlib.error as e:
            raise CorruptStream("zlib body: %s" % e)
    return b"".join(unblock(coded, raw) for raw, coded in blocks(body))


def lz(data):
    """A plain LZ payload of data: a greedy coder that looks up the last
    position of each three-byte key and extends a match up to 16 bytes;
    None when the payload would be longer than the data."""
    items, table, p, n = [], {}, 0, len(data)
    while p < n:
        length, distance = 0, 0
        if n - p >= 3:
            key = data[p:p + 3]
            q = table.get(key)
            table[key] = p
            if q is not None and p - q <= 4095:
                distance, length = p - q, 3
                while length < 16 and p + length < n and data[q + length] == data[p + length]:
                    length += 1
        if length:
            items.append((distance, length))
            p += length
        else:
            items.append(data[p])
            p += 1
    out = bytearray()
    for g in range(0, len(items), 16):
        group = items[g:g + 16]
        control = sum(1 << i for i, item in enumerate(group) if isinstance(item, tuple))
        out += struct.pack("<H", control)
        for item in group:
            if isinstance(item, tuple):
                distance, length = item
                out += bytes([(distance >> 4) & 0xF0 | (length - 1), distance & 0xFF])
            else:
                out.append(item)
    return bytes(out) if len(out) <= n else None


def block(data, kind):
    """A coded block of the given kind; an LZ block that would grow is stored."""
    if kind == "lz":
        payload = lz(data)
        if payload is not None:
            return struct.pack("<I", TAG_LZ) + payload
        kind = "stored"
    if kind == "zlib":
        return struct.pack("<I", TAG_ZLIB) + zlib.compress(data)
    return struct.pack("<I", TAG_STORED) + data


def deflate(data, raw=MOST_BLOCK_RAW, kinds=("lz",)):
    """A block-method stream of data."""
    out = bytearray(SIGNATURE + struct.pack("<ii", METHOD_BLOCKS, 0))
    for i, at in enumerate(range(0, len(data), raw)):
        coded = block(bytes(data[at:at + raw]), kinds[i % len(kinds)])
        out += struct.pack("<ii", len(data[at:at + raw]), BLOCK_HEADER + len(coded)) + coded
    return bytes(out)


def main():
    if sys.argv[1] == "code":
        for line in open(sys.argv[2]):
            raw, kinds, *data = line.split()
            print(deflate(bytes.fromhex(data[0] if data else ""), int(raw), kinds.split(",")).hex())
        return
    for line in open(sys.argv[1]):
        try:
            print("ok " + inflate(bytes.fromhex(line.strip())).hex())
        except CorruptStream as e:
            print("corrupt " + str(e))


if __name__ == "__main__":
    main()
