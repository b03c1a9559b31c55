"""Independent writer of snapshot ("SnapShot") and data-link ("DataLinkD")
streams and of small RGB PNG files, built on python's struct and zlib.

Reads one JSON request per line from the file named by argv[1] and prints
the hex of one result per line.

  {"png": [width, height, seed]}  an 8-bit RGB PNG whose pixels follow from
      the seed (seed 0: all white)
  {"snapshot": {...}}  a "SnapShot" stream: "pixels" [x, y], "extents" [4
      numbers], "ipj" (hex of the coordinate system's stream), "png" (hex);
      optional "marker", "guid" (16 bytes hex in record order), "count" (the
      PNG byte count written), "after" (hex after the block, inside the
      stream)
  {"datalinkd": {...}}  a "DataLinkD" stream: "name" (hex, the zero
      included), "concrete" (hex of the concrete class identifier
      sub-record), "snapshot" (hex of its stream), "sub" (hex of the
      concrete part in the block), optional "marker", "guid", "version",
      "count" (the name byte count written), "block2" (hex of a second
      block's body), "after"
      or, for a layer-document link, "arc" in place of "sub": "name" (hex,
      the zero included), optional "count" (the name byte count written)
      and "layer" (hex of the layer file: the second block, its int64 byte
      count, or "size", then the bytes)
"""
import json
import struct
import sys
import zlib

MARKER = 0xFFCC1A00
STREAM_MAGIC = b"\xff\x00\xf0\x0f"
BLOCK_MAGIC = b"\xff\x00\xe1\x1e"
STAMP = 0x00100001
SNAPSHOT_GUID = struct.pack("<IHH", 0xC36D1E22, 0x3DF7, 0x4270) + bytes.fromhex("A2335E425848CD75")
DATALINK_GUID = struct.pack("<IHH", 0x63728E68, 0x6896, 0x4043) + bytes.fromhex("8974322A88D10F8D")


def stream(name, blocks, after=b""):
    body = b""
    for ordinal, block in enumerate(blocks):
        body += struct.pack("<4siIi", BLOCK_MAGIC, len(block), STAMP, 1) + bytes([ordinal]) * 16 + block
    body += after
    return struct.pack("<4siIi", STREAM_MAGIC, len(body), STAMP, 1) + name.encode().ljust(16, b"\0") + body


def png(width, height, seed):
    rows = b""
    state = seed
    for _ in range(height):
        row = b"\0"
        for _ in range(width):
            if seed == 0:
                row += b"\xff\xff\xff"
            else:
                state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                row += struct.pack("<I", state)[:3]
        rows += row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def guid(r, default):
    return bytes.fromhex(r["guid"]) if "guid" in r else default


def snapshot(r):
    data = bytes.fromhex(r["png"])
    record = struct.pack("<I", r.get("marker", MARKER)) + guid(r, SNAPSHOT_GUID)
    record += struct.pack("<ii4di", *r["pixels"], *r["extents"], r.get("count", len(data)))
    assert len(record) == 64
    block = record + bytes.fromhex(r["ipj"]) + data
    return stream("SnapShot", [block], bytes.fromhex(r.get("after", "")))


def arc(r):
    name = bytes.fromhex(r["name"])
    sub = struct.pack("<ii", 1, r.get("count", len(name))) + name
    if "layer" not in r:
        return sub.hex(), None
    layer = bytes.fromhex(r["layer"])
    return sub.hex(), (struct.pack("<q", r.get("size", len(layer))) + layer).hex()


def datalinkd(r):
    if "arc" in r:
        r = dict(r)
        r["sub"], block2 = arc(r["arc"])
        if block2 is not None:
            r["block2"] = block2
    name = bytes.fromhex(r["name"])
    record = struct.pack("<I", r.get("marker", MARKER)) + guid(r, DATALINK_GUID)
    record += struct.pack("<ii", r.get("version", 0), r.get("count", len(name))) + bytes.fromhex(r["concrete"])
    assert len(record) == 44
    block = record + name + bytes.fromhex(r.get("snapshot", "")) + bytes.fromhex(r.get("sub", ""))
    blocks = [block] + ([bytes.fromhex(r["block2"])] if "block2" in r else [])
    return stream("DataLinkD", blocks, bytes.fromhex(r.get("after", "")))



def main():
    with open(sys.argv[1]) as requests:
        for line in requests:
            if not line.strip():
                continue
            r = json.loads(line)
            if "png" in r:
                out = png(*r["png"])
            elif "snapshot" in r:
                out = snapshot(r["snapshot"])
            else:
                out = datalinkd(r["datalinkd"])
            print(out.hex())


if __name__ == "__main__":
    main()
