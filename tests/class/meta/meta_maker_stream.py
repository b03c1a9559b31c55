"""Builds maker records with python's struct, independently of the platform.

Usage: meta_maker_stream.py LAYOUT.  LAYOUT is a JSON file holding a list of
records, each {"version": v, "first": text, "second": text or null,
"number": n, "lines": hex, "end": hex, "wrap": bool}; prints the hex of
each on a line of its own.  The content is the marker 0xFFCC1A00, the tag
"MAKE", the version, the first text counted (length with its zero, bytes,
zero), the number as int16, the second text counted when it is given, the
lines' bytes and the end bytes (normally 1a); "wrap" puts it inside a
serial stream "MAKER" with one block.  Texts are UTF-8.
"""
import json
import struct
import sys

STREAM_MAGIC = b"\xff\x00\xf0\x0f"
BLOCK_MAGIC = b"\xff\x00\xe1\x1e"


def counted(text):
    data = text.encode("utf-8") + b"\0"
    return struct.pack("<i", len(data)) + data


def wrap(name, body, flags=1):
    stamp = 0x00100001
    block = struct.pack("<4siIi", BLOCK_MAGIC, len(body), stamp, 1) + bytes(16) + body
    return struct.pack("<4siIi", STREAM_MAGIC, len(block), stamp, flags) + name.encode().ljust(16, b"\0") + block


for record in json.load(open(sys.argv[1], encoding="utf-8")):
    body = struct.pack("<IIi", 0xFFCC1A00, 0x454B414D, record["version"])
    body += counted(record["first"]) + struct.pack("<h", record["number"])
    if record.get("second") is not None:
        body += counted(record["second"])
    body += bytes.fromhex(record.get("lines", "")) + bytes.fromhex(record.get("end", "1a"))
    print((wrap("MAKER", body) if record.get("wrap") else body).hex())
