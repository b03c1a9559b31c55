#!/usr/bin/python3
"""Writes pager streams ("PG") for the reader's tests and the fuzz seeds.

A stream is the seven-word header (marker, tag "PG  ", version, element
type, columns, rows, block count N) and N block records: compressed length
L (0 = plain), plain length 4096, then the block as it lies in memory or L
bytes of the compression layer's form (16-byte header: signature, method 2,
zlib level; then one zlib stream).  Blocks come in 2 x 2 quads, quad rows
ex / 2 quads wide.  An optional serial-stream wrapper puts it in block 0 of
a stream named "PG".

Usage: pg_stream_writer.py FOLDER   writes FOLDER/<case>.bin for every case
and FOLDER/<case>.rows, the grid's rows as the reader should give them;
pg_stream_writer.py --seeds FOLDER  writes the fuzz harness's small seeds.
"""
import os
import struct
import sys
import zlib

import numpy as np

SIGNATURE = bytes([0x0F, 0x0E, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78])
MARKER = 0xFFCC1A00
TAG = 0x50472020
TYPES = {0: ("i1", -127), 1: ("<u2", 65535), 2: ("<i2", -32767), 3: ("<i4", -2147483647), 4: ("<f4", -1.0e32),
         5: ("<f8", -1.0e32), 6: ("u1", 255), 7: ("<u4", 4294967295), 8: ("<i8", -(2 ** 63)), 9: ("<u8", 2 ** 64 - 1)}
SHAPES = {1: (64, 64), 2: (51, 40), 4: (32, 32), 8: (22, 23)}


def compressed(block, level=6, plain=None):
    data = zlib.compress(block if plain is None else plain, level)
    return SIGNATURE + struct.pack("<ii", 2, level) + data


def quad_position(i, ex):
    quad, inner = divmod(i, 4)
    per_row = ex // 2
    return quad % per_row * 2 + (inner & 1), quad // per_row * 2 + (inner >> 1)


def grid(type_code, rows, columns, seed):
    dtype, dummy = TYPES[type_code]
    rng = np.random.default_rng(seed)
    if dtype.endswith("f4") or dtype.endswith("f8"):
        a = rng.uniform(-1000, 1000, size=(rows, columns)).astype(dtype)
    else:
        info = np.iinfo(np.dtype(dtype))
        a = rng.integers(info.min + 1, info.max - 1, size=(rows, columns), dtype=np.dtype(dtype).newbyteorder("="))
        a = a.astype(dtype)
    a.flat[::17] = dummy
    return a


def block_bytes(a, type_code, bx, by):
    dtype, dummy = TYPES[type_code]
    size = np.dtype(dtype).itemsize
    bw, bh = SHAPES[size]
    block = np.full((bh, bw), dummy, dtype=dtype)
    part = a[by * bh:(by + 1) * bh, bx * bw:(bx + 1) * bw]
    block[:part.shape[0], :part.shape[1]] = part
    raw = block.tobytes()
    return raw + bytes(4096 - len(raw))


def stream(a, type_code, n=None, packing=lambda i: False, version=1, tag=TAG, marker=MARKER, plain_length=4096,
           header=None, record=None):
    rows, columns = a.shape
    size = np.dtype(TYPES[type_code][0]).itemsize
    bw, bh = SHAPES[size]
    ex = -(-columns // bw)
    ex += ex & 1
    ey = -(-rows // bh)
    ey += ey & 1
    if n is None:
        n = ex * ey
    words = [marker, tag, version, type_code, columns, rows, n]
    if header:
        words = header(words)
    out = struct.pack("<II5i", *words)
    for i in range(n):
        bx, by = quad_position(i, ex)
        block = block_bytes(a, type_code, bx, by)
        if record:
            out += record(i, block)
        elif packing(i):
            body = compressed(block)
            out += struct.pack("<ii", len(body), plain_length) + body
        else:
            out += struct.pack("<ii", 0, plain_length) + block
    return out


def wrap(payload, name=b"PG", flags=1, tail=b""):
    body = struct.pack("<4sIIi16s", bytes([0xFF, 0x00, 0xE1, 0x1E]), len(payload), 0, 1, bytes(16)) + payload + tail
    return struct.pack("<4sIIi16s", bytes([0xFF, 0x00, 0xF0, 0x0F]), len(body), 0, flags, name.ljust(16, b"\0")) + body


def cases():
    """(name, stream bytes, grid or None)."""
    bytes100 = grid(6, 100, 100, 1)
    floats = grid(4, 50, 200, 2)
    yield "bare_plain", stream(bytes100, 6), bytes100
    yield "bare_compressed", stream(bytes100, 6, packing=lambda i: True), bytes100
    yield "bare_mixed", stream(bytes100, 6, packing=lambda i: i % 2 == 1), bytes100
    yield "wrapped_plain", wrap(stream(bytes100, 6)), bytes100
    yield "wrapped_compressed", wrap(stream(bytes100, 6, packing=lambda i: True), flags=0), bytes100
    yield "wrapped_with_tail", wrap(stream(bytes100, 6, packing=lambda i: i == 2), tail=b"NEWER"), bytes100
    yield "uchar_n3", stream(bytes100, 6, n=3), None
    yield "uchar_n4", stream(bytes100, 6, n=4), bytes100
    yield "uchar_n8", stream(bytes100, 6, n=8, packing=lambda i: i >= 4), bytes100
    yield "uchar_n9", stream(bytes100, 6, n=9), None
    yield "uchar_n17", stream(bytes100, 6, n=17), None
    yield "float_quads", stream(floats, 4, packing=lambda i: i % 3 == 0), floats
    for code in range(10):
        g = grid(code, 61, 75, 10 + code)
        yield "type%d" % code, wrap(stream(g, code, packing=lambda i: i % 2 == 0)), g
    yield "version2", stream(bytes100, 6, version=2), None
    yield "other_tag", stream(bytes100, 6, tag=0x56562020), None
    yield "other_marker", stream(bytes100, 6, marker=0xFFCC1A01), None
    yield "other_name", wrap(stream(bytes100, 6), name=b"VV"), None
    yield "plain_length", stream(bytes100, 6, plain_length=4095), None
    yield "type_10", stream(bytes100, 6, header=lambda w: w[:3] + [10] + w[4:]), None
    yield "string_257", stream(bytes100, 6, header=lambda w: w[:3] + [-257] + w[4:]), None
    yield "no_columns", stream(bytes100, 6, header=lambda w: w[:4] + [0] + w[5:]), None
    yield "negative_rows", stream(bytes100, 6, header=lambda w: w[:5] + [-100] + w[6:]), None
    yield "huge_grid", stream(bytes100, 6, header=lambda w: w[:4] + [2 ** 31 - 1, 2 ** 31 - 1, 4]), None
    yield "more_records_than_bytes", stream(bytes100, 6, header=lambda w: w[:4] + [100000, 100000, 1564 * 1564]), None
    yield "quads_beyond_the_pager", stream(bytes100, 6, header=lambda w: w[:6] + [16]), None
    yield "truncated", stream(bytes100, 6)[:-100], None
    yield "record_past_end", stream(bytes100, 6, record=lambda i, b: struct.pack("<ii", 0 if i < 3 else 999999, 4096) + b), None
    yield "negative_length", stream(bytes100, 6, record=lambda i, b: struct.pack("<ii", -5, 4096) + b), None
    yield "decodes_short", stream(bytes100, 6, record=lambda i, b: pack_record(compressed(b, plain=b[:4095]))), None
    yield "decodes_long", stream(bytes100, 6, record=lambda i, b: pack_record(compressed(b, plain=b + b"x"))), None
    yield "damaged_zlib", stream(bytes100, 6, record=lambda i, b: pack_record(damage(compressed(b)))), None
    yield "bad_signature", stream(bytes100, 6, record=lambda i, b: pack_record(b"\0" + compressed(b)[1:])), None
    yield "wrapper_cut", wrap(stream(bytes100, 6))[:-10], None


def seeds():
    """Small streams for the fuzz corpus: few, compressible blocks."""
    tiny = np.arange(15, dtype="u1").reshape(3, 5)
    floats = np.linspace(-2, 2, 80, dtype="<f4").reshape(2, 40)
    shorts = np.full((41, 52), 7, dtype="<i2")
    every = lambda i: True
    yield "tiny_compressed", stream(tiny, 6, packing=every)
    yield "tiny_wrapped", wrap(stream(tiny, 6, packing=every), tail=b"NEWER")
    yield "tiny_one_plain", stream(tiny, 6, packing=lambda i: i > 0)
    yield "tiny_n8", stream(tiny, 6, n=8, packing=every)
    yield "floats_compressed", wrap(stream(floats, 4, packing=every), flags=0)
    yield "shorts_two_quads", stream(shorts, 2, packing=every)
    yield "tiny_version2", stream(tiny, 6, version=2, packing=every)
    yield "tiny_decodes_long", stream(tiny, 6, record=lambda i, b: pack_record(compressed(b, plain=b + b"x")))
    yield "tiny_damaged", stream(tiny, 6, record=lambda i, b: pack_record(damage(compressed(b))))
    yield "tiny_past_end", stream(tiny, 6, packing=every)[:-7]


def pack_record(body):
    return struct.pack("<ii", len(body), 4096) + body


def damage(body):
    middle = len(body) // 2
    return body[:middle] + bytes([body[middle] ^ 0x55]) + body[middle + 1:]


def main():
    folder = sys.argv[-1]
    os.makedirs(folder, exist_ok=True)
    if sys.argv[1] == "--seeds":
        for name, data in seeds():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        return
    for name, data, source in cases():
        with open(os.path.join(folder, name + ".bin"), "wb") as f:
            f.write(data)
        if source is not None:
            with open(os.path.join(folder, name + ".rows"), "wb") as f:
                f.write(source.tobytes())


if __name__ == "__main__":
    main()
