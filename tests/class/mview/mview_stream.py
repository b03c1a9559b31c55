"""Independent writer of map-view "MVIEW" streams, built on python's struct.

Reads one JSON request per line from the file named by argv[1] and prints
one answer per line: the hex of the stream.

A request describes a view; every key may be left out:
  "version"   header version (1)
  "name"      view name (cut to 255 bytes and zero-filled to 256)
  "matrix"    16 doubles of the 2-D view-to-plot matrix (identity)
  "real"      header double (5.0); "short" header int32 (0)
  "clip"      a polygon-set request of the polygon tests' writer
              (ply/ply_stream.py), or null for no clip polygons ({"polygons": []})
  "groups"    list of groups: {"name", "flags", "ext" [4 doubles], "matrix"
              [16 doubles], "attrib" {field: value} of the 17 stored fields}
  "block_one" the double after the group table (1.0; versions 1 and up)
  "ipj"       version 2: a coordinate system of the polygon tests' writer
  "m3d"       16 doubles of block 2 (identity); "three" [int16, int32] of
              block 3 ([1, -2147483647]); "four" int16 of block 4 (0);
              "five" int32 of block 5 (0)
  "blocks"    how many blocks are written (5)
  "bare"      true: block 1's fields alone, without the serial stream
"""
import contextlib
import io
import json
import os
import runpy
import struct
import sys

MARKER = 0xFFCC1A00
TAG_MVIEW = 0x5549564D
TAG_VV = 0x20205656
STREAM_MAGIC = b"\xff\x00\xf0\x0f"
BLOCK_MAGIC = b"\xff\x00\xe1\x1e"
STAMP = 0x00100001
IDENTITY = [1.0 if r == c else 0.0 for r in range(4) for c in range(4)]
EMPTY_EXT = [1e32, 1e32, -9e31, -9e31]
BLACK = 0x02000000

ATTRIB_DEFAULTS = {
    "LineColor": BLACK, "LineThick": 0.25, "LineStyle": 0, "LinePitch": 12.5,
    "FontName": "default(GFN,MEDIUM,)", "FontSize": 6.25, "FontAngle": 0.0,
    "FontColor": BLACK, "FontRef": 0, "SymbName": "symbols(GFN)",
    "SymbNumber": 0, "SymbSize": 6.25, "SymbAngle": 0.0, "SymbColor": BLACK,
    "SymbFill": 0, "FillColor": 0, "ClipMode": 0,
}


def polygon_writer():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "ply_stream.py")
    if not os.path.exists(path):
        path = os.path.join(here, "..", "ply", "ply_stream.py")
    saved = sys.argv
    sys.argv = [path, os.devnull]
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            return runpy.run_path(path)
    finally:
        sys.argv = saved


def stream(name, blocks, flags=1):
    body = b""
    for ordinal, block in enumerate(blocks):
        body += struct.pack("<4siIi", BLOCK_MAGIC, len(block), STAMP, 1) + bytes([ordinal]) * 16 + block
    return struct.pack("<4siIi", STREAM_MAGIC, len(body), STAMP, flags) + name.encode().ljust(16, b"\0") + body


def text(value, size):
    raw = value.encode()[:size - 1]
    return raw + bytes(size - len(raw))


def colour(value):
    # Four bytes in memory order: the packed value's little-endian bytes.
    return struct.pack("<I", value & 0xFFFFFFFF)


def attrib(fields):
    a = dict(ATTRIB_DEFAULTS)
    a.update(fields)
    out = colour(a["LineColor"]) + struct.pack("<did", a["LineThick"], a["LineStyle"], a["LinePitch"])
    out += text(a["FontName"], 32) + struct.pack("<dd", a["FontSize"], a["FontAngle"])
    out += colour(a["FontColor"]) + struct.pack("<i", a["FontRef"]) + text(a["SymbName"], 32)
    out += struct.pack("<h", ((a["SymbNumber"] + 0x8000) & 0xFFFF) - 0x8000)
    out += struct.pack("<dd", a["SymbSize"], a["SymbAngle"])
    out += colour(a["SymbColor"]) + colour(a["SymbFill"]) + colour(a["FillColor"])
    out += struct.pack("<h", ((a["ClipMode"] + 0x8000) & 0xFFFF) - 0x8000)
    assert len(out) == 144
    return out


def group(g):
    out = text(g.get("name", ""), 32) + struct.pack("<i", g.get("flags", 0))
    out += struct.pack("<4d", *g.get("ext", EMPTY_EXT)) + attrib(g.get("attrib", {}))
    out += struct.pack("<16d", *g.get("matrix", IDENTITY))
    assert len(out) == 340
    return out


def view(r, writer):
    version = r.get("version", 1)
    clip = r.get("clip", {"polygons": []})
    block = struct.pack("<IIi", MARKER, TAG_MVIEW, version) + text(r.get("name", ""), 256)
    block += struct.pack("<16d", *r.get("matrix", IDENTITY)) + struct.pack("<d", r.get("real", 5.0))
    block += struct.pack("<ii", r.get("short", 0), 1 if clip is not None else 0)
    if clip is not None:
        block += writer["pply"](clip)
    groups = r.get("groups", [])
    # The vector header gives the record's table size (344); each record is
    # coded field by field in 340 bytes.
    table = struct.pack("<IIiiii", MARKER, TAG_VV, 1, -344, len(groups), 1008)
    table += b"".join(group(g) for g in groups)
    block += stream("VV", [table])
    if version >= 1:
        block += struct.pack("<d", r.get("block_one", 1.0))
    if version == 2:
        block += writer["ipj_stream"](r.get("ipj"))
    if r.get("bare"):
        return block
    three = r.get("three", [1, -2147483647])
    blocks = [block, struct.pack("<16d", *r.get("m3d", IDENTITY)), struct.pack("<hi", *three),
              struct.pack("<h", r.get("four", 0)), struct.pack("<i", r.get("five", 0))]
    return stream("MVIEW", blocks[:r.get("blocks", 5)])


def main():
    writer = polygon_writer()
    answers = []
    with open(sys.argv[1]) as requests:
        for line in requests:
            if line.strip():
                answers.append(view(json.loads(line), writer).hex())
    print("\n".join(answers))


if __name__ == "__main__":
    main()
