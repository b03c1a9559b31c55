"""Byte-layout oracle for the serialisation tests, built on python's struct.

Reads one request per line from the file named by argv[1] and prints one
answer per line:
  pack <format> <json list>   -> the packed bytes in hex
  unpack <format> <hex>       -> the unpacked values as a json list
Formats are struct formats; '<' (little-endian, no padding) is implied.
In json lists a byte string is written as "x:" followed by its hex.
"""
import json
import struct
import sys


def to_python(value):
    if isinstance(value, str) and value.startswith("x:"):
        return bytes.fromhex(value[2:])
    return value


def to_json(value):
    if isinstance(value, bytes):
        return "x:" + value.hex()
    return value


def main():
    with open(sys.argv[1]) as requests:
        for line in requests:
            line = line.rstrip("\n")
            if not line:
                continue
            verb, fmt, rest = line.split(" ", 2)
            if verb == "pack":
                values = [to_python(v) for v in json.loads(rest)]
                print(struct.pack("<" + fmt, *values).hex())
            elif verb == "unpack":
                values = struct.unpack("<" + fmt, bytes.fromhex(rest))
                print(json.dumps([to_json(v) for v in values]))
            else:
                raise SystemExit("unknown request " + verb)


main()
