# Writes the seeds of the polygon and polygon-set harnesses with the python
# writer of their streams (tests/class/ply/ply_stream.py): the edge form,
# the raw form, bare and old data, and sets of every version.
#   ply_seeds.py <writer> <polygon corpus folder> <polygon-set corpus folder>
import json, math, os, subprocess, sys, tempfile

writer, ply_corpus, pply_corpus = sys.argv[1:4]

def star(n, cx, cy, r):
    return [[cx + r * (0.6 + 0.4 * ((i * 7) % 5) / 5) * math.cos(2 * math.pi * i / n),
             cy + r * (0.6 + 0.4 * ((i * 7) % 5) / 5) * math.sin(2 * math.pi * i / n)] for i in range(n)]

square = [[0, 0], [0, 10], [10, 10], [10, 0]]
marker, tag = 0xFFCC1A00 - (1 << 32), 0x594C5020
old = [["i", marker], ["i", tag], ["i", 0], ["i", 0]] + \
      [["d", v] for v in [0.1, 1.2, 2.3, 3.4, 4.5, 5.6, 6.7, 7.8, 8.9, 9.0, 0.1, 1.2, 2.3, 3]] + \
      [["d", v] for v in [0.5, 0.25, 10, 20, -3, 7]]
ply = {
    "edge_square": {"op": "ply", "vertices": square},
    "edge_star16": {"op": "ply", "vertices": star(16, 100.5, -20.25, 33)},
    "raw_star20": {"op": "ply", "vertices": star(20, 5e5, 7e6, 1e3)},
    "bare_edge": {"op": "ply", "vertices": square, "bare": True},
    "line": {"op": "ply", "vertices": [[i, 1] for i in range(5)]},
    "old": {"op": "items", "items": old},
    "defined_system": {"op": "items", "items": [["stream", "PLY", [[["ply", {"op": "ply", "vertices": square,
                       "bare": True}]], [["ipj", {"name": "Test grid", "proj_type": 3}]], [["x", "0102"]]], "ff"]]},
}
tri = [[0, 0], [5, 10], [10, 0]]
polygons = [{"op": "ply", "vertices": tri}, {"op": "ply", "vertices": square},
            {"op": "ply", "vertices": star(18, 0, 0, 5)}]
pply = {
    "v1_described": {"op": "pply", "polygons": polygons, "inclusive": 2, "description": "grid.grd extent"},
    "v1": {"op": "pply", "polygons": polygons[:2], "inclusive": -1},
    "v0": {"op": "pply", "polygons": polygons[1:], "version": 0},
    "bare": {"op": "pply", "polygons": polygons[:1], "inclusive": 0, "bare": True},
    "empty": {"op": "pply", "polygons": []},
}

def run(requests):
    with tempfile.NamedTemporaryFile("w", suffix=".in", delete=False) as f:
        for r in requests.values():
            f.write(json.dumps(r) + "\n")
    out = subprocess.run(["/usr/bin/python3", writer, f.name], stdout=subprocess.PIPE, check=True).stdout
    os.unlink(f.name)
    return out.decode().split("\n")

for corpus, requests in ((ply_corpus, ply), (pply_corpus, pply)):
    os.makedirs(corpus, exist_ok=True)
    for name, answer in zip(requests, run(requests)):
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(bytes.fromhex(answer))
