# Seeds of the aggregate harness (agg_fuzz.cpp): "AGGI" streams wrapped in
# a serial stream with and without the render-mode block, and bare, holding
# layers ("LAY1") with colour transforms, statistics and bands; and of the
# layer harness (lay_fuzz.cpp): such layers alone.
#   agg_seeds.py <corpus folder>
import os
import struct
import sys

MARKER = 0xFFCC1A00
STAMP = 0x00100001


def tag(text):
    return struct.unpack("<I", text)[0]


def blocks(name, bodies, flags=1):
    data = b""
    for ordinal, body in enumerate(bodies):
        data += struct.pack("<4siIi", b"\xff\x00\xe1\x1e", len(body), STAMP, 1) + bytes([ordinal]) * 16 + body
    return struct.pack("<4siIi", b"\xff\x00\xf0\x0f", len(data), STAMP, flags) + name.encode().ljust(16, b"\0") + data


def itr(colors, model=2):
    levels = [-9e31] + [10.0 * (k + 1) for k in range(len(colors) - 1)] + [1e32]
    body = struct.pack("<IIiii", MARKER, tag(b"ITR "), 0, model, len(colors))
    body += struct.pack("<%dI" % len(colors), *colors) + struct.pack("<%dd" % len(levels), *levels)
    return blocks("ITR", [body])


def st():
    return struct.pack("<IIiii5di2d", MARKER, tag(b"ST  "), 0, 4, 1, 0.0, 1.0, 9.0, 20.0, 130.0, 0, 0.0, 0.0)


def band(name, mode=0):
    return blocks("BAND", [struct.pack("<5I", MARKER, tag(b"BAND"), 0, mode, len(name)) + name])


def layer(bands, statistics=False, wrapped=True):
    body = struct.pack("<IIiii", MARKER, tag(b"LAY1"), 1, int(statistics), len(bands))
    body += itr([0x0000FF, 0x00FF00, 0xFF0000])
    if statistics:
        body += st()
    for b in bands:
        body += band(b)
    return blocks("LAY", [body]) if wrapped else body


def aggregate(layers, model=2, mode=None, wrapped=True, flags=1):
    body = struct.pack("<IIiii", MARKER, tag(b"AGGI"), 0, len(layers), model) + b"".join(layers)
    if not wrapped:
        return body
    return blocks("AGG", [body] + ([struct.pack("<i", mode)] if mode is not None else []), flags)


def main():
    out = os.path.join(sys.argv[1], "agg")
    seeds = {
        "wrapped_mode": aggregate([layer([b"a.grd"]), layer([b"b.grd", b"c.grd"], True)], 3, 7),
        "wrapped_no_mode": aggregate([layer([b"a.grd"], True)], 1),
        "legacy_flags": aggregate([layer([b"g\xfcrd.grd"])], 2, -3, flags=0),
        "bare": aggregate([layer([b"a.grd"], wrapped=False), layer([], True, wrapped=False)], 2, wrapped=False),
        "empty": aggregate([], 2, 1),
    }
    # Layers alone (lay_fuzz.cpp).
    layers = {
        "wrapped_two_bands": layer([b"a.grd", b"b.grd"], True),
        "wrapped_no_band": layer([]),
        "bare_statistics": layer([b"zov_:grid(rot=5)"], True, wrapped=False),
    }
    for folder, written in ((out, seeds), (os.path.join(sys.argv[1], "lay"), layers)):
        os.makedirs(folder, exist_ok=True)
        for name, data in written.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
