"""Checks polygons against shapely: the extent against the bounds of the
ring, and the reduced ring of the edge cache against shapely's simplify(0)
of the quantised ring (repeated and collinear points removed).

Reads one JSON request per line from the file named by argv[1]:
  {"world": [[x, y], ...], "extent": [xmin, ymin, xmax, ymax],
   "corners": [[ix, iy], ...]}
where corners are the start points of the edges, in integer units.  Prints
"ok" or what differs, one line per request.
"""
import json
import math
import sys

from shapely.geometry import Polygon


def to_long(v):
    whole = math.floor(abs(v))
    r = whole + 1 if abs(v) - whole >= 0.5 else whole
    return int(r) if v >= 0 else -int(r)


def cyclic_equal(a, b):
    if len(a) != len(b):
        return False
    for candidate in (b, b[::-1]):
        for shift in range(len(candidate)):
            if candidate[shift:] + candidate[:shift] == a:
                return True
    return False


def check(request):
    world = [tuple(p) for p in request["world"]]
    bounds = list(Polygon(world).bounds)
    if bounds != request["extent"]:
        return "bounds %s, extent %s" % (bounds, request["extent"])
    xmin, ymin, xmax, ymax = bounds
    cx, cy = (xmax + xmin) * 0.5, (ymin + ymax) * 0.5
    sx, sy = 1000000.0 / (xmax - xmin), 1000000.0 / (ymax - ymin)
    ring = [(to_long((x - cx) * sx), to_long((y - cy) * sy)) for x, y in world]
    reduced = [tuple(int(c) for c in p) for p in
               Polygon(ring).simplify(0, preserve_topology=False).exterior.coords[:-1]]
    corners = [tuple(p) for p in request["corners"]]
    if not cyclic_equal(corners, reduced):
        return "corners %s, shapely %s" % (corners, reduced)
    return "ok"


def main():
    answers = []
    with open(sys.argv[1]) as requests:
        for line in requests:
            if line.strip():
                answers.append(check(json.loads(line)))
    print("\n".join(answers))


if __name__ == "__main__":
    main()
