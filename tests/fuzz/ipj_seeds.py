# Writes the seeds of the coordinate-system harness with the python writer
# of its streams (tests/class/ipj/ipj_stream.py): full systems, long names,
# orientations, nested warps, missing and newer blocks, the older form with
# ANSI texts, and damaged headers.
#   ipj_seeds.py <writer> <corpus folder>
import json, os, subprocess, sys, tempfile

writer, corpus = sys.argv[1:3]
tm = {"name": "Pulkovo 1942 / Gauss-Kruger zone 7", "datum": "Pulkovo 1942", "ellipsoid": "Krassowsky 1940",
      "radius": 6378245.0, "eccentricity": 0.0818133340169312, "datum_trf": "Pulkovo 1942 to WGS 84 (16)",
      "dx": 23.57, "dy": -140.95, "dz": -79.8, "ry": -1.7e-6, "rz": -4.0e-6, "scale_adjust": 1.00000022,
      "units_name": "m", "units_scale": 1.0, "proj": "Gauss-Kruger zone 7", "proj_type": 11,
      "parameters": [0.0, 39.0, None, None, 1.0, 7500000.0, 0.0, None]}
warps = [{"type": 3, "coefficients": [10, 1, 0, 20, 0, 1]}, {"type": 3, "coefficients": [-10, 1, 0, -20, 0, 1]}]
ansi = {"hex": "4761 75df 2d4b 72fc 6765 72"}
seeds = {
    "transverse": tm,
    "long_name": dict(tm, name="n" * 100),
    "section": dict(tm, orientation={"type": 2, "origin": [100, 200, -3], "parameters": [30, 10] + [None] * 6}),
    "three_d": dict(tm, orientation={"type": 4, "origin": [1, 2, 3], "parameters": [10, 20, 30, 1, 1, 1, 5, 3]}),
    "depth": dict(tm, orientation={"type": 3, "origin": [0, 0, 1000], "parameters": [None] * 8}),
    "warped": dict(tm, warps=warps),
    "block1_only": dict(tm, blocks=1),
    "newer_block": dict(tm, extra="0102030405"),
    "bare_ansi": {"proj_type": 1, "name": ansi, "datum": ansi, "units_name": "dega", "units_scale": 1, "bare": True},
    "bare_warped": dict(tm, warps=warps, bare=True),
    "ansi_stream": {"proj_type": 1, "name": ansi, "flags": 0},
    "cleared": {},
    "version2": dict(tm, version=2),
}
with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as requests:
    for request in seeds.values():
        requests.write(json.dumps(request) + "\n")
out = subprocess.run(["/usr/bin/python3", writer, requests.name], check=True, capture_output=True, text=True).stdout
os.unlink(requests.name)
os.makedirs(corpus, exist_ok=True)
for name, line in zip(seeds, out.split()):
    with open(os.path.join(corpus, name), "wb") as f:
        f.write(bytes.fromhex(line))
