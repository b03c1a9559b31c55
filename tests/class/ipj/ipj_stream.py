"""Independent writer of coordinate-system ("IPJ") streams, built on
python's struct.

Reads one JSON request per line from the file named by argv[1] and prints
the hex of one stream per line.

A request describes the system and how to write it; every key is optional:
  name, datum, ellipsoid, datum_trf, units_name, proj: texts (str, written
      as UTF-8) or {"hex": "..."} for raw bytes such as ANSI texts; the name
      is split into its first 63 bytes and a tail of at most 63
  proj_type, order: ints
  radius, eccentricity, prime_meridian, dx, dy, dz, rx, ry, rz,
      scale_adjust, units_scale: numbers (null for the dummy)
  parameters: 8 numbers (null for the dummy)
  warps: [forward, reverse], each {"type": n, "coefficients": [6 numbers]}
      an affine warp record (X = c0 + c1 x + c2 y, Y = c3 + c4 x + c5 y)
  orientation: {"type": n, "origin": [x, y, z], "parameters": [8 numbers]}
  version, tag: of the object header (1 and "IPJ ")
  flags: of the stream header (1, UTF-8 texts)
  blocks: how many of the three blocks to write (3)
  extra: hex of a fourth block's body, written after block 3
  bare: the older form, header and record without the stream around them
"""
import json
import struct
import sys

MARKER = 0xFFCC1A00
TAG_IPJ = 0x49504A20
TAG_WARP = 0x57415250
STREAM_MAGIC = b"\xff\x00\xf0\x0f"
BLOCK_MAGIC = b"\xff\x00\xe1\x1e"
STAMP = 0x00100001
DUMMY = -1.0e32


def stream(name, blocks, flags=1):
    body = b""
    for ordinal, block in enumerate(blocks):
        body += struct.pack("<4siIi", BLOCK_MAGIC, len(block), STAMP, 1) + bytes([ordinal]) * 16 + block
    return struct.pack("<4siIi", STREAM_MAGIC, len(body), STAMP, flags) + name.encode().ljust(16, b"\0") + body


def raw(text):
    if text is None:
        return b""
    if isinstance(text, dict):
        return bytes.fromhex(text["hex"])
    return text.encode("utf-8")


def field(data):
    """A 64-byte text field: at most 63 bytes, terminated, zeros after."""
    data = data[:63]
    return data + bytes(64 - len(data))


def number(v):
    return DUMMY if v is None else float(v)


def warp(layout):
    c = [float(v) for v in layout["coefficients"]]
    record = c + [DUMMY] * 48 + [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]
    assert len(record) == 70
    block1 = struct.pack("<Iiii", MARKER, TAG_WARP, 0, layout["type"]) + struct.pack("<70d", *record)
    return stream("WARP", [block1, struct.pack("<i", 0)])


def ipj(r):
    name = raw(r.get("name", ""))
    warps = r.get("warps")
    main = field(name)
    main += struct.pack("<iii", r.get("proj_type", 0), r.get("order", 0), 1 if warps else 0)
    main += field(raw(r.get("datum", ""))) + field(raw(r.get("ellipsoid", "")))
    main += struct.pack("<3d", *(number(r.get(k)) for k in ("radius", "eccentricity")), float(r.get("prime_meridian", 0.0)))
    main += field(raw(r.get("datum_trf", "")))
    shift = [number(r.get("dx"))] + [float(r.get(k, 0.0)) for k in ("dy", "dz", "rx", "ry", "rz")]
    main += struct.pack("<7d", *shift, float(r.get("scale_adjust", 1.0)))
    main += field(raw(r.get("units_name", ""))) + struct.pack("<d", number(r.get("units_scale")))
    parameters = r.get("parameters", [None] * 8)
    main += field(raw(r.get("proj", ""))) + struct.pack("<8d", *(number(v) for v in parameters))
    assert len(main) == 548
    # The type code is the four letters read as a big-endian word, stored
    # as a little-endian int32.
    tag = struct.unpack(">I", r.get("tag", "IPJ ").encode())[0]
    block1 = struct.pack("<IIi", MARKER, tag, r.get("version", 1)) + main
    if warps:
        block1 += warp(warps[0]) + warp(warps[1])
    if r.get("bare"):
        return block1
    o = r.get("orientation") or {"type": 0, "origin": [0, 0, 0], "parameters": [None] * 8}
    orientation = struct.pack("<i3d8d", o["type"], *map(float, o["origin"]), *(number(v) for v in o["parameters"]))
    assert len(orientation) == 92
    tail = field(name[63:]) if len(name) > 63 else bytes(64)
    blocks = [block1, orientation, tail][: r.get("blocks", 3)]
    if "extra" in r:
        blocks.append(bytes.fromhex(r["extra"]))
    return stream("IPJ", blocks, r.get("flags", 1))


def main():
    with open(sys.argv[1]) as requests:
        for line in requests:
            if line.strip():
                print(ipj(json.loads(line)).hex())


if __name__ == "__main__":
    main()
