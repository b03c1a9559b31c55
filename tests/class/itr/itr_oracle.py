"""Oracles of the colour transform tests, by numpy and scipy.

Reads one request per line from the file named by argv[1], prints one
answer per line:
  zones <limits hex> <values hex>  the zone of each value (float64 or, when
      the hex of the limits is of int32 words prefixed "i", int32), by
      numpy.searchsorted(side='left') over the limits: -1 for a value at or
      below the first limit or above the last
  ppf <p> ...                      scipy.stats.norm.ppf of each probability
"""
import sys

import numpy as np
from scipy import stats

answers = []
for line in open(sys.argv[1]):
    parts = line.split()
    if parts[0] == "zones":
        kind = "<i4" if parts[1].startswith("i") else "<f8"
        limits = np.frombuffer(bytes.fromhex(parts[1].lstrip("i")), dtype=kind)
        values = np.frombuffer(bytes.fromhex(parts[2].lstrip("i")), dtype=kind)
        slot = np.searchsorted(limits, values, side="left")
        zone = np.where((slot >= 1) & (slot < len(limits)), slot - 1, -1)
        answers.append(" ".join(str(int(z)) for z in zone))
    elif parts[0] == "ppf":
        answers.append(" ".join(repr(float(stats.norm.ppf(float(p)))) for p in parts[1:]))
    else:
        answers.append("?")
print("\n".join(answers))
