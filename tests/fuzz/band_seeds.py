# Seeds of the band harnesses: "BAND" streams wrapped in a serial stream
# and bare (band_fuzz.cpp), and cache entries of each stored type with
# stored, block-coded and zlib sections (bandcache_fuzz.cpp).
#   band_seeds.py <corpus folder>
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "class", "gs", "comp"))
import lzblock  # noqa: E402

MARKER = 0xFFCC1A00
TAG = struct.unpack("<I", b"BAND")[0]


def band(name, mode=0, version=0):
    return struct.pack("<5I", MARKER, TAG, version, mode, len(name)) + name


def wrapped(body, flags):
    block = struct.pack("<4siIi16s", b"\xff\x00\xe1\x1e", len(body), 0, 1, bytes([0]) * 16) + body
    return struct.pack("<4siIi16s", b"\xff\x00\xf0\x0f", len(block), 0, flags, b"BAND".ljust(16, b"\0")) + block


def entry(stype, columns, rows, kinds):
    width = [1, 2, 2, 4][stype]
    fmt = "bHhi"[stype]
    sections = []
    for r in range(rows):
        raw = struct.pack("<%d%s" % (columns, fmt), *[((r * 7 + c * 3) % 100) - (50 if fmt != "H" else 0)
                                                       for c in range(columns)])
        kind = kinds[r % len(kinds)]
        if kind == "stored":
            sections.append(lzblock.SIGNATURE + struct.pack("<ii", 0, 0) + raw)
        else:
            sections.append(lzblock.deflate(raw, kinds=(kind,)))
        assert len(raw) == columns * width
    at = 36 + rows * 8
    index = b""
    for s in sections:
        index += struct.pack("<ii", at, len(s))
        at += len(s)
    head = struct.pack("<2d5i", 0.0, 1.0, stype, 0, 0, columns, rows)
    return head + index + b"".join(sections)


def main():
    out = sys.argv[1]
    seeds = {
        "band/wrapped_utf8": wrapped(band("gr\u00fcd.grd".encode()), 1),
        "band/wrapped_ansi": wrapped(band(b"gr\xfcd.grd", 2), 0),
        "band/bare": band(b"./sub/grid.grd(GRD)", 1),
        "band/storage": band(b"zov_:grid(rot=5)"),
        "bandcache/long_lz": entry(3, 17, 5, ["lz"]),
        "bandcache/short_zlib": entry(2, 9, 4, ["zlib", "stored"]),
        "bandcache/char_stored": entry(0, 30, 3, ["stored"]),
        "bandcache/ushort_mixed": entry(1, 12, 6, ["lz", "zlib", "stored"]),
    }
    for name, data in seeds.items():
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
