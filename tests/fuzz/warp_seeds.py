# Writes the seeds of the warp harnesses: "WARP" streams of every type that
# a warp can be read as, wrapped in a serial stream (with and without its
# second block, with a newer writer's third block) and bare; and
# control-point texts for the control-point reader, whose first byte picks
# the warp type and the reverse flag.
#   warp_seeds.py <corpus folder of warp> <corpus folder of warpcon>
import math, os, struct, sys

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
