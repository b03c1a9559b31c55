#!/usr/bin/python3
"""Writes a lattice of longitude and latitude corrections (degrees) as an
NTv2 grid file (one subgrid, seconds of arc, longitudes positive west), the
form an outside grid-shift tool reads.

Reads one JSON request per line from the file named by argv[1]:
  {"path": file, "x0": lon, "y0": lat, "dx": step, "dy": step,
   "a": rows of longitude corrections, "b": rows of latitude corrections}
rows from the southernmost, columns from the westernmost.  Values must be
exact in float32 once multiplied by 3600.
"""
import json
import struct
import sys


def record(name, kind, value):
    key = name.encode().ljust(8)
    if kind == "i":
        return key + struct.pack("<i4x", value)
    if kind == "d":
        return key + struct.pack("<d", value)
    return key + value.encode().ljust(8)


def write(r):
    a, b = r["a"], r["b"]
    rows, columns = len(a), len(a[0])
    x0, y0, dx, dy = r["x0"], r["y0"], r["dx"], r["dy"]
    out = b"".join([
        record("NUM_OREC", "i", 11), record("NUM_SREC", "i", 11), record("NUM_FILE", "i", 1),
        record("GS_TYPE", "s", "SECONDS"), record("VERSION", "s", "NTv2.0"), record("SYSTEM_F", "s", "IN"),
        record("SYSTEM_T", "s", "OUT"), record("MAJOR_F", "d", 6378137.0), record("MINOR_F", "d", 6356752.314),
        record("MAJOR_T", "d", 6378137.0), record("MINOR_T", "d", 6356752.314)])
    out += b"".join([
        record("SUB_NAME", "s", "GRID"), record("PARENT", "s", "NONE"), record("CREATED", "s", ""),
        record("UPDATED", "s", ""), record("S_LAT", "d", y0 * 3600.0),
        record("N_LAT", "d", (y0 + (rows - 1) * dy) * 3600.0),
        record("E_LONG", "d", -(x0 + (columns - 1) * dx) * 3600.0), record("W_LONG", "d", -x0 * 3600.0),
        record("LAT_INC", "d", dy * 3600.0), record("LONG_INC", "d", dx * 3600.0),
        record("GS_COUNT", "i", rows * columns)])
    for row in range(rows):
        for column in reversed(range(columns)):
            lat, lon = b[row][column] * 3600.0, -a[row][column] * 3600.0
            assert struct.unpack("<f", struct.pack("<f", lat))[0] == lat
            assert struct.unpack("<f", struct.pack("<f", lon))[0] == lon
            out += struct.pack("<4f", lat, lon, 0.0, 0.0)
    out += b"END     " + bytes(8)
    with open(r["path"], "wb") as f:
        f.write(out)


def main():
    with open(sys.argv[1]) as requests:
        for line in requests:
            if line.strip():
                write(json.loads(line))
                print("written")


if __name__ == "__main__":
    main()
