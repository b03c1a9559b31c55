"""Seeds of the network stream harness, built with the polygon tests'
python stream writer: the three-node network as a stream, the same bare,
the stream cut short, a two-triangle network with values, and networks of
nearly or exactly degenerate nodes for the harness to triangulate afresh
(a jittered grid, an exactly cocircular ring with its centre, a small spread
far from the origin).

usage: tin_seeds.py <ply_stream.py> <corpus folder>
"""
import os
import runpy
import types
import struct
import sys

folder = sys.argv[2]
os.makedirs(folder, exist_ok=True)
# The writer answers the requests of the file its argv names when loaded:
# it is given none.
empty = os.path.join(folder, ".requests")
open(empty, "w").close()
arguments, sys.argv = sys.argv, [sys.argv[1], empty]
writer = types.SimpleNamespace(**runpy.run_path(arguments[1]))
sys.argv = arguments
os.remove(empty)
os.makedirs(folder, exist_ok=True)

TAG_TIN = 0x0054494E


def vector(code, fmt, values):
    body = struct.pack("<IIiii", writer.MARKER, writer.TAG_VV, 0, code, len(values))
    for v in values:
        body += struct.pack("<" + fmt, *(v if isinstance(v, tuple) else (v,)))
    return writer.stream("VV", [body])


def network(x, y, z, joins, counts, starts, flags, triangles, boundary, extent):
    block = struct.pack("<Iii4d", writer.MARKER, TAG_TIN, 1, *extent)
    block += vector(5, "d", x) + vector(5, "d", y) + vector(5, "d", z)
    block += vector(3, "i", joins) + vector(3, "i", counts) + vector(3, "i", starts)
    block += vector(0, "b", flags) + vector(-24, "6i", triangles) + vector(-32, "4d", [])
    block += writer.ply({"vertices": boundary})
    return block


three = network([0, 1, 0], [0, 0, 1], [], [2, 1, 0, 2, 1, 0], [2, 2, 2], [0, 2, 4], [1] * 6,
                [(0, 2, 1, -1, -1, -1)], [[0, 1], [1, 0], [0, 0]], (0, 0, 1, 1))
framed = writer.stream("TIN", [three, writer.ipj_stream(None)])
# Two triangles over (0,0) (4,0) (2,3) (2,-3), with values.
two = network([0, 4, 2, 2], [0, 0, 3, -3], [1, 2, 3, 4],
              [2, 1, 3, 0, 3, 2, 0, 1, 0, 1], [3, 3, 2, 2], [0, 3, 6, 8], [1, 0, 1, 1, 1, 0, 1, 1, 1, 1],
              [(0, 2, 1, -1, 1, -1), (0, 1, 3, -1, -1, 0)], [[2, 3], [4, 0], [2, -3], [0, 0]], (0, -3, 4, 3))
def nodes_only(points):
    """A network of the given nodes with no topology."""
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    block = struct.pack("<Iii4d", writer.MARKER, TAG_TIN, 1, min(xs), min(ys), max(xs), max(ys))
    block += vector(5, "d", xs) + vector(5, "d", ys) + vector(5, "d", [])
    block += vector(3, "i", []) + vector(3, "i", []) + vector(3, "i", [])
    block += vector(0, "b", []) + vector(-24, "6i", []) + vector(-32, "4d", [])
    box = [[min(xs), min(ys)], [max(xs), min(ys)], [max(xs), max(ys)], [min(xs), max(ys)]]
    block += writer.ply({"vertices": box})
    return block


jitter = [(i + ((i * 7919 + j * 104729) % 1999 - 999) * 1e-12, j + ((i * 104729 + j * 7919) % 1999 - 999) * 1e-12)
          for j in range(10) for i in range(12)]
ring = [(0.0, 0.0)] + [(float(x), float(y)) for x in range(-65, 66) for y in range(-65, 66) if x * x + y * y == 65 * 65]
far = [(1e15 + (i * 37 % 101) * 0.125, 1e15 + (i * 53 % 97) * 0.125) for i in range(60)]
seeds = {
    "three_nodes": framed,
    "bare": three,
    "cut_tail": framed[: len(framed) - 40],
    "two_triangles_z": writer.stream("TIN", [two, writer.ipj_stream(None)]),
    "jittered_grid": nodes_only(jitter),
    "ring_with_centre": nodes_only(ring),
    "far_small_spread": nodes_only(far),
}
for name, data in seeds.items():
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)
