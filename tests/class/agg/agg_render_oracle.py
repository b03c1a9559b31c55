"""numpy model of the combination of an aggregate's layer lines.

Each line of the file named by argv[1] is one request:
  MODE MMX HEX0 [HEX1 ...]
the hex texts being each layer's lines in the aggregate's colour model
(4 bytes a pixel, all lines one after another).  The answer is the hex of
the combined lines before the output conversion:
  one layer      its lines as they are
  mode 1         mean of the covering layers' colour bytes, coverage 1
  mode 2         sum over all layers / layer count, coverage 1 where covered
  other modes    saturating sum of the colour bytes; the coverage counts the
                 covering layers (MMX 1) or is their OR (MMX 0)
Uncovered pixels of several layers count as all zero.
"""
import sys

import numpy as np

for request in open(sys.argv[1]):
    words = request.split()
    mode, mmx = int(words[0]), int(words[1])
    layers = np.stack([np.frombuffer(bytes.fromhex(h), np.uint8).reshape(-1, 4) for h in words[2:]])
    if len(layers) == 1:
        out = layers[0]
    else:
        covered = layers[:, :, 3:4] != 0
        layers = np.where(covered, layers, 0).astype(np.uint32)
        total = layers.sum(axis=0)
        out = np.zeros(total.shape, np.uint32)
        if mode in (1, 2):
            n = total[:, 3] if mode == 1 else np.full(len(total), len(layers), np.uint32)
            some = total[:, 3] != 0
            out[some, :3] = total[some, :3] // n[some, None]
            out[some, 3] = 1
        else:
            out[:, :3] = np.minimum(total[:, :3], 255)
            out[:, 3] = np.minimum(total[:, 3], 255) if mmx else (total[:, 3] != 0)
        out = out.astype(np.uint8)
    print(out.tobytes().hex())
