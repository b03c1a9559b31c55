# Writes the seeds of the warp harnesses: "WARP" streams of every type that
# a warp can be read as, wrapped in a serial stream (with and without its
# second block, with a newer writer's third block) and bare; and
# control-point texts for the control-point reader, whose first byte picks
# the warp type and the reverse flag.  Multipoint warps carry their two
# displacement networks ("TIN" streams, triangulated here by brute force and
# written with the polygon tests' stream writer) in the second block.
#   warp_seeds.py <corpus folder of warp> <corpus folder of warpcon>
import io, itertools, contextlib, math, os, runpy, struct, sys

MARKER, WARP = 0xFFCC1A00, 0x57415250
STREAM_MAGIC, BLOCK_MAGIC = b"\xff\x00\xf0\x0f", b"\xff\x00\xe1\x1e"
DUMMY = -1.0e32


def blocks(bodies):
    out = b""
    for ordinal, body in enumerate(bodies):
        out += struct.pack("<4siIi", BLOCK_MAGIC, len(body), 0x00100001, 1) + bytes([ordinal]) * 16 + body
    return struct.pack("<4siIi", STREAM_MAGIC, len(out), 0x00100001, 1) + b"WARP".ljust(16, b"\0") + out


def record(xcoef=(DUMMY,) * 3, ycoef=(DUMMY,) * 3, points=(), quad=False, matrix=None, flags=None):
    xi, yi, xo, yo = ([DUMMY] * 4 for _ in range(4))
    for k, p in enumerate(points):
        xi[k], yi[k], xo[k], yo[k] = p
    if flags:
        xi[0], yi[0] = flags
    lines = [[DUMMY] * 4 for _ in range(8)]
    if quad:
        for side, (xs, ys) in enumerate(((xi, yi), (xo, yo))):
            for k in range(4):
                j = (k + 1) % 4
                a, b, c = ys[j] - ys[k], xs[k] - xs[j], xs[j] * ys[k] - ys[j] * xs[k]
                for n, v in enumerate((a, b, c)):
                    lines[side * 3 + n][k] = v
                lines[6 + side][k] = math.hypot(a, b)
    m = matrix or [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
    order = [lines[0], lines[1], lines[2], lines[3], lines[4], lines[5], lines[6], lines[7]]
    values = list(xcoef) + list(ycoef) + xi + yi + xo + yo + sum(order, []) + m
    return struct.pack("<70d", *values)


def header(kind):
    return struct.pack("<IIii", MARKER, WARP, 0, kind)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


warp_dir, con_dir = sys.argv[1], sys.argv[2]
quad = [(0, 0, 10, 20), (4, 0, 18, 21), (4, 3, 17, 27), (0, 3, 9, 26)]
objects = {
    "none": header(0) + record(),
    "matrix": header(-1) + record(matrix=[2, 0.1, 0, 0.01, 0, 3, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1]),
    "log": header(6) + record(flags=(1, 0)),
    "shift": header(1) + record((100, 1, 0), (200, 0, 1), quad[:1]),
    "turn": header(2) + record((0, 0, -1), (0, 1, 0), [(0, 0, 0, 0), (1, 0, 0, 1)]),
    "affine": header(3) + record((10, 2, 0.25), (20, -0.5, 2), quad[:3]),
    "quad": header(4) + record(points=quad, quad=True),
}
zero, one = struct.pack("<i", 0), struct.pack("<i", 1)
for name, body in objects.items():
    write(warp_dir, name, blocks([body, zero]))
write(warp_dir, "bare_affine", objects["affine"])
write(warp_dir, "block1_only", blocks([objects["quad"]]))
write(warp_dir, "newer_block", blocks([objects["log"], zero, struct.pack("<id", 7, 2.5)]))
write(warp_dir, "networks_flag", blocks([objects["affine"], one]))

# ---------------------------------------------------------------- multipoint warps
here = os.path.dirname(os.path.abspath(__file__))
ply_writer = os.path.join(here, "..", "class", "ply", "ply_stream.py")
saved_argv, sys.argv = sys.argv, [ply_writer, os.devnull]
with contextlib.redirect_stdout(io.StringIO()):
    writer = runpy.run_path(ply_writer)
sys.argv = saved_argv
TIN_TAG, VV_TAG = 0x0054494E, 0x20205656


def delaunay(xs, ys):
    """Triangles of the points with no point inside their circumcircle,
    smallest node first and clockwise with y upwards."""
    out = []
    for a, b, c in itertools.combinations(range(len(xs)), 3):
        ax, ay, bx, by, cx, cy = xs[a], ys[a], xs[b], ys[b], xs[c], ys[c]
        d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by))
        if abs(d) < 1e-12:
            continue
        ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d
        uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d
        r = math.hypot(ax - ux, ay - uy)
        if all(math.hypot(xs[k] - ux, ys[k] - uy) >= r - 1e-9 for k in range(len(xs)) if k not in (a, b, c)):
            # clockwise: negative signed area
            if (bx - ax) * (cy - ay) - (by - ay) * (cx - ax) > 0:
                b, c = c, b
            out.append([a, b, c])
    return out


def network(xs, ys, zs):
    if not xs:
        vectors = [(5, "d", []), (5, "d", []), (5, "d", []), (3, "i", []), (3, "i", []), (3, "i", []),
                   (0, "b", []), (-24, "6i", []), (-32, "4d", [])]
        block = struct.pack("<Iii4d", MARKER, TIN_TAG, 1, DUMMY, DUMMY, DUMMY, DUMMY)
        hull = []
    else:
        triangles = delaunay(xs, ys)
        edges = {}
        for t, nodes in enumerate(triangles):
            for k in range(3):
                edges.setdefault(frozenset((nodes[(k + 1) % 3], nodes[(k + 2) % 3])), []).append(t)
        records = []
        for nodes in triangles:
            across = []
            for k in range(3):
                owners = edges[frozenset((nodes[(k + 1) % 3], nodes[(k + 2) % 3]))]
                others = [o for o in owners if triangles[o] != nodes]
                across.append(others[0] if others else -1)
            records.append(tuple(nodes + across))
        joins, counts, starts, flags = [], [], [], []
        for i in range(len(xs)):
            near = sorted({j for e in edges for j in e if i in e and j != i})
            starts.append(len(joins))
            counts.append(len(near))
            for j in near:
                joins.append(j)
                flags.append(1 if len(edges[frozenset((i, j))]) == 1 else 0)
        boundary = [e for e, owners in edges.items() if len(owners) == 1]
        hull_nodes = sorted({j for e in boundary for j in e},
                            key=lambda j: -math.atan2(ys[j] - sum(ys) / len(ys), xs[j] - sum(xs) / len(xs)))
        hull = [[xs[j], ys[j]] for j in hull_nodes]
        vectors = [(5, "d", xs), (5, "d", ys), (5, "d", zs), (3, "i", joins), (3, "i", counts), (3, "i", starts),
                   (0, "b", flags), (-24, "6i", records), (-32, "4d", [])]
        block = struct.pack("<Iii4d", MARKER, TIN_TAG, 1, min(xs), min(ys), max(xs), max(ys))
    for code, fmt, values in vectors:
        body = struct.pack("<IIiii", MARKER, VV_TAG, 0, code, len(values))
        for v in values:
            body += struct.pack("<" + fmt, *(v if isinstance(v, tuple) else (v,)))
        block += writer["stream"]("VV", [body])
    block += writer["ply"]({"vertices": hull})
    return writer["stream"]("TIN", [block, writer["ipj_stream"](None)])


control = [(0, 0, 1, 2), (10, 0, 11, 1), (0, 10, 2, 12)]
xcoef, ycoef = (1, 1, 0.1), (2, -0.1, 1)
nx = [p[0] for p in control] + [5 + 10 * math.sin(i * math.pi / 3) for i in range(6)]
ny = [p[1] for p in control] + [5 + 10 * math.cos(i * math.pi / 3) for i in range(6)]


def shift(coef, x, y, own):
    return coef[0] + coef[1] * x + coef[2] * y - own


dx = [p[2] - p[0] for p in control] + [shift(xcoef, x, y, x) for x, y in zip(nx[3:], ny[3:])]
dy = [p[3] - p[1] for p in control] + [shift(ycoef, x, y, y) for x, y in zip(nx[3:], ny[3:])]
trend = record(xcoef, ycoef, control)
x_net, y_net, empty_net = network(nx, ny, dx), network(nx, ny, dy), network([], [], [])
write(warp_dir, "multipoint", blocks([header(3) + trend, one + x_net + y_net]))
write(warp_dir, "multipoint_y", blocks([header(3) + trend, one + empty_net + y_net]))
write(warp_dir, "multipoint_code_in_header", blocks([header(5) + trend, one + x_net + y_net]))
write(warp_dir, "multipoint_pair_differs", blocks([header(3) + trend, one + x_net + network(nx[:8], ny[:8], dy[:8])]))
write(warp_dir, "multipoint_newer_block", blocks([header(3) + trend, one + empty_net + y_net, struct.pack("<i", 9)]))

texts = {
    "shift": (1, 0, "0 0 100 200\n10,0,110,200 / comment\n\nPROJECTION\n"),
    "turn_reverse": (2, 1, "0 0 0 0\n1 0 0 1\n"),
    "affine": (3, 0, "0 0 10 20\t\n4 0 18 21\n4 3 17 27\n\"0\" 3 9 26 extra\n"),
    "quad": (4, 0, "0 0 10 20\r\n4 0 18 21\r\n4 3 17 27\r\n0 3 9 26\r\n"),
    "dummy": (1, 0, "* 0 1 1\n"),
    "five": (3, 0, "1 1 1 1\n2 2 2 2\n3 3 3 3\n4 4 4 4\n5 5 5 5\n"),
}
for name, (kind, reverse, text) in texts.items():
    write(con_dir, name, bytes([kind - 1 + 4 * reverse]) + text.encode())
# Any type code: bit 3 set and the code + 2 in the high bits.
for name, kind in (("none", 0), ("matrix", -1), ("log", 6), ("multipoint", 5)):
    write(con_dir, "type_" + name, bytes([8 + ((kind + 2) << 4)]) + b"0 0 1 1\n1 0 2 1\n0 1 1 2\n")
