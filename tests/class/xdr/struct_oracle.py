"""Byte-layout oracle for the serialisation tests, built on python's struct.

Reads one request per line from the file named by argv[1] and prints one
answer per line:
  pack <format> <json list>   -> the packed bytes in hex
  unpack <format> <hex>       -> the unpacked values as a json list
  sample <format> <seed>      -> bytes of random values of the format, in hex
Formats are struct formats; '<' (little-endian, no padding) is implied.
In json lists a byte string is written as "x:" followed by its hex.
"""
import json
import random
import re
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


def sample(fmt, seed):
    rng = random.Random(seed)
    values = []
    for count, code in re.findall(r"(\d*)([bBhHiIqQds])", fmt):
        n = int(count) if count else 1
        if code == "s":
            text = "".join(rng.choice("abcdefghij XYZ") for _ in range(rng.randrange(n)))
            values.append(text.encode())
            continue
        for _ in range(n):
            if code == "d":
                values.append(rng.uniform(-1e6, 1e6) * 10.0 ** rng.randrange(-30, 30))
            else:
                bits = struct.calcsize(code) * 8
                low = -(1 << (bits - 1)) if code.islower() else 0
                values.append(rng.randrange(low, low + (1 << bits)))
    return struct.pack("<" + fmt, *values)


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
            elif verb == "sample":
                print(sample(fmt, int(rest)).hex())
            else:
                raise SystemExit("unknown request " + verb)


if __name__ == "__main__":
    main()
