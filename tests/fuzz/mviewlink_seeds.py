"""Seeds of the view data-link harness: group streams of drawing-object
records around the data-link harness's seeds, written as 610 records.

Run from the repository root: python3 tests/fuzz/mviewlink_seeds.py
"""
import os
import struct

SRC = "tests/fuzz/corpus/datalinkd"
DST = "tests/fuzz/corpus/mviewlink"


def short(kind, payload):
    return struct.pack("<h", kind) + payload.ljust(8, b"\0")[:8]


def long_(kind, payload):
    return struct.pack("<Hi", kind | 0x8000, len(payload)) + payload


END = b"\0" * 10

os.makedirs(DST, exist_ok=True)
for name in sorted(os.listdir(SRC)):
    with open(os.path.join(SRC, name), "rb") as f:
        link = f.read()
    stream = short(301, b"\1\2\3\4") + long_(306, b"Serif\0") + long_(610, link) + short(302, b"") + END
    with open(os.path.join(DST, name), "wb") as f:
        f.write(stream)
with open(os.path.join(DST, "no_link"), "wb") as f:
    f.write(short(301, b"\1\2\3\4") + long_(500, b"x" * 20) + END)
with open(os.path.join(DST, "cut"), "wb") as f:
    f.write(short(301, b"\1\2\3\4") + struct.pack("<Hi", 0x8000 | 610, 1000))
