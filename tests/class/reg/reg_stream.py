"""Independent reader and writer of registry streams, built on python's struct.

Reads one request per line from the file named by argv[1], prints one answer
per line:
  parse <hex>              -> json description of a registry stream
  build <wrap> <json list> -> hex of a stream made of the listed items, inside
                              a serial stream "REG" with one block when wrap
                              is 1, bare when it is 0
Items of a build list: ["i", n] a little-endian int32, ["x", hex] raw bytes,
["t", text] a counted text (length with the zero, the bytes, the zero),
["r", size, key, value] a zero-filled record of size bytes, ["w", name,
[items]] the items inside a serial stream of that name with one block,
["after", hex] bytes inside the "REG" stream after its block.
Vector streams: ["vv", version, element type, count, record type or null] a
vector header, ["pack", format, [values]] values packed little-endian by a
struct format, ["stream", name, flags, [items], hex] the items inside a
serial stream with that flags word and one block, followed inside the
stream by the bytes of hex; ["blocks", name, flags, [[items], ...], hex] the
same with one block for each list of items (block k carries ordinal k).
Networks: ["tin", {"extent": [xmin, ymin, xmax, ymax], "x": [...], "y":
[...], "z": [...], "joins": [...], "counts": [...], "starts": [...],
"flags": [...], "triangles": [[6 ints], ...], "voronoi": [[4 doubles],
...], "boundary": [[x, y], ...]}] a "TIN" stream: the header record, the
nine vectors as vector streams, the boundary polygon, and the cleared
coordinate system in block 2 (polygon and coordinate system from the
polygon tests' writer, ply/ply_stream.py).
Drawing-object streams: ["mshort", type, format, [values]] a short record
(type word, the values packed by the struct format, zeros up to 8 bytes),
["mshort", type, format, [values], ">"] the same big-endian;
["mlong", type, format, [values], hex] a long record (type word with the
top bit, int32 length, the values, then the bytes of hex); ["mend"] the End
record (ten zero bytes).
Coordinate systems and polygon sets (from the polygon tests' writer):
["ipj", IPJ] an "IPJ" stream, ["pply", PPLY request] a "PPLY" stream.
Colour transforms: ["itr", {...}] an "ITR" stream (or with "bare" true its
first block alone) from a description: "version", "model", "count" (the
header's zone count, default the number of colours), "colors" (32-bit
words), "levels", "record" [zoning model, [4 parameters], [3 shade values],
name] (version 1 on, left out when not given; the name zero-filled and cut
to 128 bytes), "reg"
[[key, value], ...] (version 2 on: a parameter block stream of 256-byte
records), then the further blocks that are given: "limits" [minimum,
maximum], "brightness", "name" (block 4: length with the zero, the bytes,
the zero; "length" overrides the length word).
"""
import contextlib
import io
import json
import os
import runpy
import struct
import sys

MARKER = 0xFFCC1A00
REG = 0x20474552
VV = 0x20205656
STREAM_MAGIC = b"\xff\x00\xf0\x0f"
BLOCK_MAGIC = b"\xff\x00\xe1\x1e"


def unpack_header(data, at):
    magic, length, stamp, word = struct.unpack_from("<4siIi", data, at)
    return magic, length, stamp, word, data[at + 16:at + 32]


def parse(data):
    out = {}
    at = 0
    if data[:4] == STREAM_MAGIC:
        magic, length, stamp, word, name = unpack_header(data, 0)
        out["stream"] = {"length": length, "flags": word, "name": name.rstrip(b"\0").decode()}
        bmagic, blength, bstamp, bword, ordinals = unpack_header(data, 32)
        assert bmagic == BLOCK_MAGIC and ordinals == bytes(16)
        out["block"] = {"length": blength, "version": bword, "same_stamp": bstamp == stamp}
        assert length == 32 + blength + (len(data) - 64 - blength)
        body = data[64:64 + blength]
        out["after_block"] = len(data) - 64 - blength
    else:
        body = data
    out["header"] = list(struct.unpack_from("<IIii", body, at))
    at += 16
    marker, tag, version, etype, count = struct.unpack_from("<IIiii", body, at)
    out["records_header"] = [marker, tag, version, etype, count]
    at += 20
    size = -etype
    records = []
    for _ in range(count):
        raw = body[at:at + size]
        at += size
        key, _, rest = raw.partition(b"\0")
        value = rest.partition(b"\0")[0]
        records.append([key.decode(), value.decode(), raw.hex()])
    out["records"] = records
    (out["maker"],) = struct.unpack_from("<i", body, at)
    at += 4
    out["long"] = None
    if at < len(body):
        out["long_header"] = list(struct.unpack_from("<IIii", body, at))
        at += 16
        entries = []
        while True:
            (n,) = struct.unpack_from("<i", body, at)
            at += 4
            if n < 0:
                break
            key = body[at:at + n]
            at += n
            (m,) = struct.unpack_from("<i", body, at)
            at += 4
            value = body[at:at + m]
            at += m
            assert key.endswith(b"\0") and value.endswith(b"\0")
            entries.append([key[:-1].decode(), value[:-1].decode()])
        out["long"] = entries
    out["left"] = len(body) - at
    return out


def wrap_stream(name, body, after=b"", flags=1):
    stamp = 0x00100001
    block = struct.pack("<4siIi", BLOCK_MAGIC, len(body), stamp, 1) + bytes(16) + body + after
    return struct.pack("<4siIi", STREAM_MAGIC, len(block), stamp, flags) + name.encode().ljust(16, b"\0") + block


def wrap_blocks(name, bodies, after=b"", flags=1):
    stamp = 0x00100001
    blocks = b""
    for ordinal, body in enumerate(bodies):
        blocks += struct.pack("<4siIi", BLOCK_MAGIC, len(body), stamp, 1) + bytes([ordinal]) * 16 + body
    blocks += after
    return struct.pack("<4siIi", STREAM_MAGIC, len(blocks), stamp, flags) + name.encode().ljust(16, b"\0") + blocks


_polygon_writer = None


def polygon_writer():
    """The polygon tests' writer, loaded once from beside this script (where
    tests copy it) or from its place in the tree; it answers the requests of
    the file its argv names when loaded, so it is given none."""
    global _polygon_writer
    if _polygon_writer is None:
        here = os.path.dirname(os.path.abspath(__file__))
        path = os.path.join(here, "ply_stream.py")
        if not os.path.exists(path):
            path = os.path.join(here, "..", "ply", "ply_stream.py")
        saved = sys.argv
        sys.argv = [path, os.devnull]
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                _polygon_writer = runpy.run_path(path)
        finally:
            sys.argv = saved
    return _polygon_writer


def vector_stream(etype, fmt, values):
    body = struct.pack("<IIiii", MARKER, VV, 0, etype, len(values))
    for v in values:
        body += struct.pack("<" + fmt, *(v if isinstance(v, (list, tuple)) else (v,)))
    return wrap_stream("VV", body)


def tin_stream(network):
    writer = polygon_writer()
    block = struct.pack("<Iii4d", MARKER, 0x0054494E, 1, *network["extent"])
    for key, etype, fmt in (("x", 5, "d"), ("y", 5, "d"), ("z", 5, "d"), ("joins", 3, "i"), ("counts", 3, "i"),
                            ("starts", 3, "i"), ("flags", 0, "b"), ("triangles", -24, "6i"),
                            ("voronoi", -32, "4d")):
        block += vector_stream(etype, fmt, network[key])
    block += writer["ply"]({"vertices": network["boundary"]})
    return wrap_blocks("TIN", [block, writer["ipj_stream"](None)])


def texts(values):
    """Values for struct, with texts as their latin-1 bytes."""
    return [v.encode("latin-1") if isinstance(v, str) else v for v in values]


ITR = 0x20525449


def reg_block(entries):
    """A parameter block as its writer stores it: a "REG" stream holding
    the version 2 header, a vector header of 256-byte records, the records
    (key, zero, value, zero, zero-filled) and the maker flag 0."""
    body = struct.pack("<IIii", MARKER, REG, 2, 1)
    body += struct.pack("<IIiii", MARKER, VV, 0, -256, len(entries))
    for key, value in entries:
        record = key.encode() + b"\0" + value.encode() + b"\0"
        body += record + bytes(256 - len(record))
    return wrap_stream("REG", body + struct.pack("<i", 0))


def itr_stream(d):
    colors, levels = d.get("colors", []), d.get("levels", [])
    count = d.get("count", len(colors))
    first = struct.pack("<IIiii", MARKER, ITR, d["version"], d["model"], count)
    first += struct.pack("<%dI" % len(colors), *colors) + struct.pack("<%dd" % len(levels), *levels)
    if d["version"] >= 1 and "record" in d:
        zoning, parameters, shade, name = d["record"]
        first += struct.pack("<i4d3d", zoning, *parameters, *shade) + name.encode()[:128].ljust(128, b"\0")
    if d["version"] >= 2:
        first += reg_block(d.get("reg", []))
    if d.get("bare"):
        return first
    blocks = [first]
    if "limits" in d:
        blocks.append(struct.pack("<2d", *d["limits"]))
    if "brightness" in d:
        blocks.append(struct.pack("<d", d["brightness"]))
    if "name" in d:
        name = d["name"].encode() + b"\0"
        blocks.append(struct.pack("<i", d.get("length", len(name))) + name)
    return wrap_blocks("ITR", blocks, b"", d.get("flags", 1))


def build(wrap, items):
    body = b""
    after = b""
    for item in items:
        kind = item[0]
        if kind == "i":
            body += struct.pack("<i", item[1])
        elif kind == "x":
            body += bytes.fromhex(item[1])
        elif kind == "t":
            text = item[1].encode("latin-1") + b"\0"
            body += struct.pack("<i", len(text)) + text
        elif kind == "r":
            size, key, value = item[1], item[2].encode("latin-1"), item[3].encode("latin-1")
            record = (key + b"\0" + value)[:size]
            body += record + bytes(size - len(record))
        elif kind == "w":
            body += wrap_stream(item[1], build(False, item[2]))
        elif kind == "after":
            after += bytes.fromhex(item[1])
        elif kind == "vv":
            version, etype, count, record = item[1], item[2], item[3], item[4]
            body += struct.pack("<IIiii", MARKER, VV, version, etype, count)
            if version == 1:
                body += struct.pack("<i", record)
        elif kind == "pack":
            body += struct.pack("<" + item[1], *item[2])
        elif kind == "stream":
            body += wrap_stream(item[1], build(False, item[3]), bytes.fromhex(item[4]), item[2])
        elif kind == "tin":
            body += tin_stream(item[1])
        elif kind == "mshort":
            order = item[4] if len(item) > 4 else "<"
            payload = struct.pack(order + item[2], *texts(item[3]))
            assert len(payload) <= 8
            body += struct.pack(order + "h", item[1]) + payload + bytes(8 - len(payload))
        elif kind == "mlong":
            payload = struct.pack("<" + item[2], *texts(item[3])) + bytes.fromhex(item[4])
            body += struct.pack("<Hi", item[1] | 0x8000, len(payload)) + payload
        elif kind == "mend":
            body += bytes(10)
        elif kind == "itr":
            body += itr_stream(item[1])
        elif kind == "ipj":
            body += polygon_writer()["ipj_stream"](item[1])
        elif kind == "pply":
            body += polygon_writer()["pply"](item[1])
        elif kind == "blocks":
            body += wrap_blocks(item[1], [build(False, b) for b in item[3]], bytes.fromhex(item[4]), item[2])
    return wrap_stream("REG", body, after) if wrap else body


def main():
    answers = []
    with open(sys.argv[1]) as requests:
        for line in requests:
            parts = line.rstrip("\n").split(" ", 2)
            if parts[0] == "parse":
                answers.append(json.dumps(parse(bytes.fromhex(parts[1])), sort_keys=True))
            elif parts[0] == "build":
                answers.append(build(parts[1] == "1", json.loads(parts[2])).hex())
            else:
                answers.append("?")
    print("\n".join(answers))


if __name__ == "__main__":
    main()
