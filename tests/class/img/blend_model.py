#!/usr/bin/python3
"""Independent models of the bilinear colour blends.

Reads one JSON request per line from the file named by argv[1]:
  {"corners": [[c00 4 bytes], [c01], [c10], [c11]], "fx": f, "fy": f}
and prints per request three blends as 12 numbers: the double-weight blend
(numpy float64), the fixed-point blend (python integers modelling 16-bit
lanes: products of signed 16-bit values, their high 16 bits, arithmetic
shifts, sums wrapped to 16 bits) and the alpha-weighted blend (numpy).
"""
import json
import math
import sys

import numpy as np


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def mulhi(a, b):
    # Python's >> on negative integers floors, as an arithmetic shift does.
    return s16((s16(a) * s16(b)) >> 16)


def double_blend(c, fx, fy):
    fx, fy = np.float64(fx), np.float64(fy)
    one = np.float64(1.0)
    w = [(one - fx) * (one - fy), fx * (one - fy), (one - fx) * fy, fx * fy]
    out = []
    for k in range(3):
        s = w[0] * np.float64(c[0][k]) + w[1] * np.float64(c[1][k]) + w[2] * np.float64(c[2][k]) + w[3] * np.float64(c[3][k])
        out.append(int(np.trunc(s)))
    return out + [1]


def fixed_blend(c, fx, fy):
    ifx = int(math.trunc(fx * 32767.0))
    ify = int(math.trunc(fy * 32767.0))
    gx, gy = 32767 - ifx, 32767 - ify
    weights = [mulhi(gx, gy), mulhi(ifx, gy), mulhi(gx, ify), mulhi(ifx, ify)]
    out = []
    for k in range(3):
        total = 0
        for corner in range(4):
            lane = s16(c[corner][k] * 128)
            total = s16(total + (mulhi(lane, weights[corner]) >> 5))
        out.append(total & 0xFF)
    return out + [1]


def alpha_blend(c, fx, fy):
    fx, fy = np.float64(fx), np.float64(fy)
    one = np.float64(1.0)
    w = [(one - fx) * (one - fy), fx * (one - fy), (one - fx) * fy, fx * fy]
    a = [np.float64(c[i][3]) for i in range(4)]
    total = w[0] * a[0] + w[1] * a[1] + w[2] * a[2] + w[3] * a[3]
    if total == 0.0:
        return [0, 0, 0, 0]
    out = []
    for k in range(3):
        s = np.float64(0.0)
        for i in range(4):
            term = np.float64(c[i][k]) * (w[i] * a[i] / total)
            s = term if i == 0 else s + term
        out.append(int(np.trunc(s)))
    return out + [int(np.trunc(total))]


def main():
    with open(sys.argv[1]) as requests:
        for line in requests:
            if not line.strip():
                continue
            r = json.loads(line)
            c, fx, fy = r["corners"], r["fx"], r["fy"]
            print(" ".join(str(v) for v in double_blend(c, fx, fy) + fixed_blend(c, fx, fy) + alpha_blend(c, fx, fy)))


if __name__ == "__main__":
    main()
