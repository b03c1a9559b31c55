#!/usr/bin/python3
"""Independent reader of NTv2 grid files (one sub-grid), built on python's
struct.  Each line of argv[1] is "<NTv2 file> <nodes file>"; for each, it
prints

  <columns> <rows> <S_LAT> <W_LONG> <LAT_INC> <LONG_INC>

(the header's values, seconds of arc, longitudes positive west) and writes
the nodes file: the records in the file's order (rows from the south, each
from the east), "<latitude shift> <longitude shift>" in seconds of arc
(longitude positive west), as little-endian doubles.
"""
import struct
import sys


def main():
    for line in open(sys.argv[1]):
        if not line.strip():
            continue
        path, nodes = line.split()
        data = open(path, "rb").read()
        head = {}
        for i in range(22):
            key = data[16 * i:16 * i + 8].decode("latin-1").strip()
            head[key] = data[16 * i + 8:16 * i + 16]
        assert struct.unpack("<i", head["NUM_FILE"][:4])[0] == 1
        s_lat, n_lat, e_long, w_long, lat_inc, long_inc = (
            struct.unpack("<d", head[k])[0] for k in ("S_LAT", "N_LAT", "E_LONG", "W_LONG", "LAT_INC", "LONG_INC"))
        rows = int(round((n_lat - s_lat) / lat_inc)) + 1
        columns = int(round((w_long - e_long) / long_inc)) + 1
        assert struct.unpack("<i", head["GS_COUNT"][:4])[0] == rows * columns
        print(columns, rows, repr(s_lat), repr(w_long), repr(lat_inc), repr(long_inc))
        records = struct.unpack_from("<%df" % (4 * rows * columns), data, 22 * 16)
        values = [v for i in range(rows * columns) for v in records[4 * i:4 * i + 2]]
        with open(nodes, "wb") as out:
            out.write(struct.pack("<%dd" % len(values), *values))


if __name__ == "__main__":
    main()
