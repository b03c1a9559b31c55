"""Independent writer of polygon and polygon-set streams, built on python's
struct, with its own quantisation of small polygons into edges.

Reads one JSON request per line from the file named by argv[1] and prints
one answer per line: the hex of the stream, or "error <number> <parameter>"
when the request describes a polygon that cannot be written.

Requests:
  {"op": "ply", "vertices": [[x, y], ...], "ipj": IPJ, "bare": false}
      a polygon as the writer stores it: 16 vertices or fewer as the
      quantised edge form, more as the raw form; bare leaves out the stream
      wrapping and the coordinate system.
  {"op": "pply", "polygons": [PLY request, ...], "inclusive": -1,
   "version": 1, "description": "", "ipj": IPJ, "bare": false}
  {"op": "ipj", "ipj": IPJ}
      a coordinate-system stream alone.
  {"op": "items", "items": [ITEM, ...]}
      raw material for damaged and older data: ["i", n] int32, ["d", x]
      double, ["x", hex] bytes, ["stream", name, [[ITEM, ...] per block],
      tail hex], ["ply", PLY request], ["ipj", IPJ], ["edges", [[12 ints],
      ...]] an edge-record vector stream, ["vv", version, type, count,
      record type or null] a vector header.
IPJ is null for the cleared system, or {"name": text, "proj_type": n} for
a defined one (other fields as a cleared system's).
"""
import json
import math
import struct
import sys

MARKER = 0xFFCC1A00
TAG_PLY = 0x594C5020
TAG_PPLY = 0x594C5050
TAG_IPJ = 0x49504A20
TAG_VV = 0x20205656
STREAM_MAGIC = b"\xff\x00\xf0\x0f"
BLOCK_MAGIC = b"\xff\x00\xe1\x1e"
STAMP = 0x00100001
DUMMY = -1.0e32
LONG_DUMMY = -2147483647


class WriteError(Exception):
    def __init__(self, number, parameter):
        super().__init__(number)
        self.number = number
        self.parameter = parameter


def stream(name, blocks, tail=b""):
    body = b""
    for ordinal, block in enumerate(blocks):
        body += struct.pack("<4siIi", BLOCK_MAGIC, len(block), STAMP, 1) + bytes([ordinal]) * 16 + block
    body += tail
    return struct.pack("<4siIi", STREAM_MAGIC, len(body), STAMP, 1) + name.encode().ljust(16, b"\0") + body


def text64(text):
    raw = text.encode()[:63]
    return raw + bytes(64 - len(raw))


def ipj_stream(ipj):
    name = ipj["name"] if ipj else ""
    proj_type = ipj["proj_type"] if ipj else 0
    main = text64(name) + struct.pack("<iii", proj_type, 0, 0)
    main += text64("") + text64("")  # datum, ellipsoid
    main += struct.pack("<ddd", DUMMY, DUMMY, 0.0)  # radius, eccentricity, prime meridian
    main += text64("")  # datum transform
    main += struct.pack("<7d", DUMMY, 0, 0, 0, 0, 0, 1.0)
    main += text64("") + struct.pack("<d", DUMMY)  # units
    main += text64("") + struct.pack("<8d", *([DUMMY] * 8))  # projection, parameters
    assert len(main) == 548
    block1 = struct.pack("<Iii", MARKER, TAG_IPJ, 1) + main
    orientation = struct.pack("<i3d8d", 0, 0, 0, 0, *([DUMMY] * 8))
    assert len(orientation) == 92
    return stream("IPJ", [block1, orientation, bytes(64)])


def to_long(v):
    """Half away from zero, clamped to the 32-bit range, dummy for dummy."""
    if v == DUMMY or math.isnan(v):
        return LONG_DUMMY
    if v <= -2147483646.0:
        return -2147483646
    if v >= 2147483647.0:
        return 2147483647
    whole = math.floor(abs(v))
    r = whole + 1 if abs(v) - whole >= 0.5 else whole
    return int(r) if v >= 0 else -int(r)


def extent(vertices):
    r = [1.0e32, 1.0e32, -9.0e31, -9.0e31]
    for x, y in vertices:
        if x < r[0]:
            r[0] = x
        if x > r[2]:
            r[2] = x
        if y < r[1]:
            r[1] = y
        if y > r[3]:
            r[3] = y
    return r


def edge_cache(vertices, bounding):
    """The edge cache fields and edges of a polygon, as the writer builds it."""
    cache = {"count": 0, "extent": [DUMMY] * 4, "frame": [DUMMY] * 4, "centre": [DUMMY] * 2,
             "size": [DUMMY] * 2, "scale": [DUMMY] * 2, "edges": []}
    n = len(vertices)
    if n < 3:
        return cache
    cache["extent"] = extent(vertices)
    source, source_extent = vertices, cache["extent"]
    if bounding and n > 16:
        e = cache["extent"]
        source = [(e[0], e[1]), (e[0], e[3]), (e[2], e[3]), (e[2], e[1])]
        source_extent = extent(source)
        n = 4
    if tuple(source[n - 1]) == tuple(source[0]):
        n -= 1
    width = source_extent[2] - source_extent[0]
    height = source_extent[3] - source_extent[1]
    cache["size"] = [width, height]
    if width == 0 or height == 0:
        return cache
    cx = (source_extent[2] + source_extent[0]) * 0.5
    cy = (source_extent[1] + source_extent[3]) * 0.5
    sx = 1000000.0 / width
    sy = 1000000.0 / height
    cache["centre"] = [cx, cy]
    cache["scale"] = [sx, sy]
    cache["frame"] = [cx - 1000050.0 / sx, cy - 1000050.0 / sy, cx + 1000050.0 / sx, cy + 1000050.0 / sy]
    units = [(to_long((x - cx) * sx), to_long((y - cy) * sy)) for x, y in source[:n]]
    units.append(units[0])
    edges = []
    state = 0
    a = b = None
    for p in units:
        if state == 0:
            a, state = p, 1
        elif state == 1:
            if p != a:
                b, state = p, 2
        elif p != b:
            cross = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])
            if cross != 0:
                edges.append([a, b])
                a = b
            b = p
    if state == 2:
        edges.append([a, b])
    if len(edges) < 3:
        raise WriteError(22501, len(edges))
    records = []
    for k, (s, e) in enumerate(edges):
        previous = edges[k - 1][0]
        following = edges[(k + 1) % len(edges)][1]
        records.append([s[0], s[1], e[0], e[1], min(s[0], e[0]), min(s[1], e[1]), max(s[0], e[0]),
                        max(s[1], e[1]), previous[0], previous[1], following[0], following[1]])
    cache["count"] = len(records)
    cache["edges"] = records
    return cache


def edge_vector(records):
    block = struct.pack("<IIiiii", MARKER, TAG_VV, 1, -48, len(records), 1006)
    for r in records:
        block += struct.pack("<12i", *r)
    return stream("VV", [block])


def ply_record(count, doubles):
    return struct.pack("<IIii", MARKER, TAG_PLY, 0, count) + struct.pack("<14d", *doubles)


def ply(request):
    vertices = [tuple(v) for v in request["vertices"]]
    raw = len(vertices) > 16
    cache = edge_cache(vertices, raw)
    size = [DUMMY, float(len(vertices))] if raw else cache["size"]
    doubles = cache["extent"] + cache["frame"] + cache["centre"] + size + cache["scale"]
    block = ply_record(cache["count"], doubles)
    if cache["count"] > 0:
        block += edge_vector(cache["edges"])
    if raw:
        for x, y in vertices:
            block += struct.pack("<dd", x, y)
    if request.get("bare"):
        return block
    return stream("PLY", [block, ipj_stream(request.get("ipj"))])


def pply(request):
    polygons = request["polygons"]
    version = request.get("version", 1)
    block = struct.pack("<IIii", MARKER, TAG_PPLY, version, len(polygons))
    for p in polygons:
        block += ply(p)
    if version == 1:
        block += struct.pack("<i", request.get("inclusive", -1))
    if request.get("bare"):
        return block
    blocks = [block, ipj_stream(request.get("ipj"))]
    description = request.get("description", "")
    if description:
        text = description.encode() + b"\0"
        blocks.append(struct.pack("<i", len(text)) + text)
    return stream("PPLY", blocks)


def items(listed):
    out = b""
    for item in listed:
        kind = item[0]
        if kind == "i":
            out += struct.pack("<i", item[1])
        elif kind == "d":
            out += struct.pack("<d", item[1])
        elif kind == "x":
            out += bytes.fromhex(item[1])
        elif kind == "stream":
            out += stream(item[1], [items(b) for b in item[2]], bytes.fromhex(item[3]))
        elif kind == "ply":
            out += ply(item[1])
        elif kind == "ipj":
            out += ipj_stream(item[1])
        elif kind == "edges":
            out += edge_vector(item[1])
        elif kind == "vv":
            out += struct.pack("<IIiii", MARKER, TAG_VV, item[1], item[2], item[3])
            if item[1] == 1:
                out += struct.pack("<i", item[4])
        else:
            raise SystemExit("unknown item " + kind)
    return out


def main():
    answers = []
    with open(sys.argv[1]) as requests:
        for line in requests:
            if not line.strip():
                continue
            request = json.loads(line)
            op = request["op"]
            try:
                if op == "ply":
                    answers.append(ply(request).hex())
                elif op == "pply":
                    answers.append(pply(request).hex())
                elif op == "ipj":
                    answers.append(ipj_stream(request.get("ipj")).hex())
                elif op == "items":
                    answers.append(items(request["items"]).hex())
                else:
                    raise SystemExit("unknown request " + op)
            except WriteError as error:
                answers.append("error %d %d" % (error.number, error.parameter))
    print("\n".join(answers))


if __name__ == "__main__":
    main()
