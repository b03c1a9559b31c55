#!/usr/bin/python3
"""Independent writer of datum-shift grid streams ("LL2LL", the ".ll2"
files), built on python's struct, with the pager and coordinate-system
streams of their own writers (pg/pg_stream_writer.py, ipj/ipj_stream.py).

A stream is: a serial stream "LL2LL" with one block (left out when bare)
holding the header record (marker 0xFFCC1A00, tag 0x6C6C326C, version 1,
then X origin, X spacing, Y origin, Y spacing as doubles), the grid as a
float32 pager stream ("PG", one pager row per node row, two pager columns a
node: X correction, Y correction), the input and the output coordinate
system ("IPJ" streams).

Usage: ll2ll_stream.py REQUESTS   reads one JSON request per line and
prints the hex of one stream per line;
ll2ll_stream.py --seeds FOLDER     writes the fuzz harness's seeds.

A request (every key optional):
  origin [x0, y0], spacing [dx, dy]: the lattice (null for the dummy;
      "inf", "nan" for those values)
  a, b: the X and Y corrections, rows of node values (null for the float32
      dummy); default a 3 x 3 grid
  input, output: ipj_stream.py requests of the two systems
  bare: no serial-stream wrapper; flags: of the wrapper (1)
  version, tag, marker: of the header record
  pager_type: element type code of the pager stream (4, float32); the
      corrections are written in that type
  pager_bare: the pager stream without its own wrapper
  extra_column: one more pager column of zeros (an odd column count)
  tail: hex of bytes after the block inside the wrapper
  cut: drop that many bytes from the end
"""
import json
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "pg"))
sys.path.insert(0, os.path.join(HERE, "..", "ipj"))
import ipj_stream  # noqa: E402
import pg_stream_writer  # noqa: E402

MARKER = 0xFFCC1A00
TAG = 0x6C6C326C
DUMMY = -1.0e32
GEOGRAPHIC = {"name": "WGS 84", "datum": "WGS 84", "ellipsoid": "WGS 84", "radius": 6378137.0,
              "eccentricity": 0.08181919084262149, "units_name": "dega", "units_scale": 1.0, "proj_type": 1}


def number(v):
    """A double of a request: null is the dummy; "inf" and "nan" are read by float."""
    return DUMMY if v is None else float(v)


def grid(a, b, type_code, extra_column):
    """Pager rows: node row r holds A(0,r), B(0,r), A(1,r), B(1,r), ..."""
    a = np.array([[np.nan if v is None else v for v in row] for row in a], dtype=np.float64)
    b = np.array([[np.nan if v is None else v for v in row] for row in b], dtype=np.float64)
    rows, columns = a.shape
    g = np.empty((rows, 2 * columns + (1 if extra_column else 0)), dtype=np.float64)
    g[:, 0:2 * columns:2] = a
    g[:, 1:2 * columns:2] = b
    if extra_column:
        g[:, -1] = 0.0
    dtype, dummy = pg_stream_writer.TYPES[type_code]
    missing = np.isnan(g)
    out = np.where(missing, 0, g).astype(dtype)
    out[missing] = dummy
    return out


def ll2ll(r):
    origin = r.get("origin", [0.0, 0.0])
    spacing = r.get("spacing", [1.0, 1.0])
    a = r.get("a", [[0.0, 1.0, 2.0], [10.0, 11.0, 12.0], [20.0, 21.0, 22.0]])
    b = r.get("b", [[0.5, -1.0, 3.0], [2.0, 0.25, -4.0], [1.0, 7.0, 0.0]])
    type_code = r.get("pager_type", 4)
    header = struct.pack("<IIi4d", r.get("marker", MARKER), r.get("tag", TAG), r.get("version", 1),
                         number(origin[0]), number(spacing[0]), number(origin[1]), number(spacing[1]))
    pager = pg_stream_writer.stream(grid(a, b, type_code, r.get("extra_column", False)), type_code,
                                    packing=lambda i: True)
    if not r.get("pager_bare", False):
        pager = pg_stream_writer.wrap(pager)
    body = header + pager + ipj_stream.ipj(r.get("input", GEOGRAPHIC)) + ipj_stream.ipj(r.get("output", GEOGRAPHIC))
    if r.get("bare", False):
        out = body
    else:
        out = ipj_stream.stream("LL2LL", [body], r.get("flags", 1))
        tail = bytes.fromhex(r.get("tail", ""))
        if tail:
            # The tail lies inside the stream body, after the block.
            length = struct.unpack_from("<i", out, 4)[0] + len(tail)
            out = out[:4] + struct.pack("<i", length) + out[8:] + tail
    cut = r.get("cut", 0)
    return out[:len(out) - cut] if cut else out


def seeds():
    small = {"a": [[0.0, 0.1], [0.2, 0.3]], "b": [[1.0, 1.1], [1.2, None]]}
    yield "wrapped", dict(small)
    yield "bare", dict(small, bare=True, pager_bare=True)
    yield "flags0", dict(small, flags=0, origin=[-10.5, 40.0], spacing=[0.25, 0.5])
    yield "three", {}
    yield "version2", dict(small, version=2)
    yield "zero_spacing", dict(small, spacing=[0.0, 1.0])
    yield "bytes_pager", dict(small, pager_type=6)
    yield "odd_columns", dict(small, extra_column=True)
    yield "with_tail", dict(small, tail="4e4557")
    yield "cut", dict(small, cut=40)
    # Geographic grids over the whole circle: 12 columns of 30 degrees, and
    # 13 with the first meridian repeated.
    circle = [[0.001 * c for c in range(12)], [0.002 * c for c in range(12)]]
    yield "whole_circle", {"origin": [-180.0, -30.0], "spacing": [30.0, 60.0], "a": circle, "b": circle}
    repeated = [row + row[:1] for row in circle]
    yield "whole_circle_repeated", {"origin": [0.0, -30.0], "spacing": [30.0, 60.0], "a": repeated, "b": repeated}


def main():
    if sys.argv[1] == "--seeds":
        folder = sys.argv[2]
        os.makedirs(folder, exist_ok=True)
        for name, request in seeds():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(ll2ll(request))
        return
    with open(sys.argv[1]) as requests:
        for line in requests:
            if line.strip():
                print(ll2ll(json.loads(line)).hex())


if __name__ == "__main__":
    main()
