# Seeds of the tiled-grid sampling harness (cpg_fuzz.cpp): small grids with
# plain and coded pages, absent pages and tiles, stored and zlib tiles.
#   cpg_seeds.py <corpus folder>
import os
import struct
import sys
import zlib

SIGNATURE = bytes([0x0F, 0x0E, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78])
SIZES = [1, 2, 2, 4, 4, 8, 1, 4, 8, 8]


def packed(raw, method):
    if method == 0:
        return SIGNATURE + struct.pack("<ii", 0, 0) + raw
    return SIGNATURE + struct.pack("<ii", 2, 5) + zlib.compress(raw, 5)


def seed(name, T, etype, tiles_per_row, flags, window, slots, forms, method=2,
         plan=(2.0, 1.0, 9.0, 20.0, 1.0, -1.0e32, 1.0, 0.0)):
    """forms: per tile, None for an absent tile, else its cell base value;
    plan: the request's area, resolution and value, the level's cell size
    and origin factor."""
    size = SIZES[etype]
    tile_file, records = b"", []
    for t, form in enumerate(forms):
        if form is None:
            records.append((0, 0))
            continue
        raw = bytes((form + i) % 251 for i in range(T * T * size))
        blob = packed(raw, method)
        records.append((len(blob), len(tile_file)))
        tile_file += blob
    capacity = max([n for n, _ in records] + [1])
    coded = any(slot != 0xFFFFFFFF and slot & 0x80000000 for slot in slots)
    if coded:
        codes, body = bytearray([255] * 256), b""
        for t, (n, pos) in enumerate(records):
            if n:
                codes[t] = len(body) // 12
                body += struct.pack("<IQ", n, pos)
        segment = bytes(codes) + body
    else:
        segment = b"".join(struct.pack("<IQ", n, pos) for n, pos in records)
    head = bytes([T - 1, etype, tiles_per_row - 1, flags]) + struct.pack("<H", capacity)
    head += bytes(window) + struct.pack("<8d", *plan) + bytes([len(slots) - 1])
    head += b"".join(struct.pack("<I", s) for s in slots)
    head += struct.pack("<H", len(segment)) + segment
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(head + tile_file)


os.makedirs(sys.argv[1], exist_ok=True)
# window bytes: first column, first row, columns - 1, rows - 1 (folded by the harness)
seed("plain_long", 4, 3, 2, 0, [0, 0, 7, 3], [0], [10, 20, 30, 40])
seed("plain_flip_colours", 4, 5, 2, 3, [1, 1, 6, 5], [0], [10, 20, 30, 40])
seed("coded_absent", 8, 2, 3, 0, [3, 2, 20, 12], [0x80000000], [1, None, 3, 4, None, 6])
seed("stored_tiles", 2, 6, 4, 1, [1, 0, 6, 3], [0], [5, 6, 7, 8, 9, 10, 11, 12], method=0)
seed("absent_page", 4, 9, 2, 0, [0, 0, 7, 7], [0xFFFFFFFF, 0], [1, 2, 3, 4])
seed("three_tiles", 4, 1, 4, 0, [2, 0, 8, 3], [0], [1, 2, 3, 4, 5, 6, 7, 8])
seed("request_clamped", 4, 3, 2, 0, [0, 0, 7, 3], [0], [10, 20, 30, 40], plan=(-5.0, -3.0, 40.0, 3.5, 0.5, 7.0, 1.0, 0.0))
seed("request_coarse", 8, 7, 3, 2, [3, 2, 20, 12], [0x80000000], [1, None, 3, 4, None, 6],
     plan=(3.0, 4.0, 30.0, 60.0, 100.0, 0.0, 2.0, -1.5))
