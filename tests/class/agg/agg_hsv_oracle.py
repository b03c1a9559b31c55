# Checks the aggregate's HSV conversions of every colour against colorsys.
# The file named by the first argument holds "MODE PATH START COUNT", MODE
# "rgb2hsv" or "hsv2rgb"; PATH holds the three result bytes of the input
# colours START to START + COUNT - 1, input index = byte0 << 16 | byte1 <<
# 8 | byte2.  A vectorised numpy model of
# colorsys (itself checked against colorsys on a random sample) gives the
# real results; a byte must equal the real value truncated, or, where the
# real value lies within 1e-9 of a whole number k, k or k - 1 (the
# truncation of a value computed a rounding step below k).  Prints the
# number of colours checked and of mismatches, and the first mismatches.
import colorsys
import sys

import numpy as np

mode, path, first, count = open(sys.argv[1]).read().split()
first, count = int(first), int(count)
ours = np.fromfile(path, dtype=np.uint8).reshape(-1, 3)
assert ours.shape[0] == count


def rgb_to_hsv(r, g, b):
    maxc = np.maximum(np.maximum(r, g), b)
    minc = np.minimum(np.minimum(r, g), b)
    rangec = maxc - minc
    grey = minc == maxc
    safe_range = np.where(grey, 1.0, rangec)
    safe_max = np.where(maxc == 0, 1.0, maxc)
    s = np.where(grey, 0.0, rangec / safe_max)
    rc = (maxc - r) / safe_range
    gc = (maxc - g) / safe_range
    bc = (maxc - b) / safe_range
    h = np.where(r == maxc, bc - gc, np.where(g == maxc, 2.0 + rc - bc, 4.0 + gc - rc))
    h = np.where(grey, 0.0, (h / 6.0) % 1.0)
    return h, s, maxc


def hsv_to_rgb(h, s, v):
    i = (h * 6.0).astype(np.int64)
    f = (h * 6.0) - i
    p = v * (1.0 - s)
    q = v * (1.0 - s * f)
    t = v * (1.0 - s * (1.0 - f))
    i = i % 6
    sectors = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)]
    out = []
    for c in range(3):
        out.append(np.select([i == k for k in range(6)], [sec[c] for sec in sectors]))
    grey = s == 0.0
    return tuple(np.where(grey, v, x) for x in out)


def inputs(index):
    return (index >> 16) & 255, (index >> 8) & 255, index & 255


def reals(index):
    a, b, c = (x.astype(np.float64) for x in inputs(index))
    if mode == "rgb2hsv":
        h, s, v = rgb_to_hsv(a / 255.0, b / 255.0, c / 255.0)
        return h * 255.0, s * 255.0, (1.0 - v) * 255.0
    h = np.where(a < 255, a / 255.0, 0.0)
    r, g, bl = hsv_to_rgb(h, b / 255.0, (255.0 - c) / 255.0)
    return r * 255.0, g * 255.0, bl * 255.0


# The model against colorsys itself.
rng = np.random.default_rng(7)
sample = rng.integers(0, 1 << 24, 20000)
model = np.stack(reals(sample), axis=1)
for n, index in enumerate(sample):
    a, b, c = inputs(int(index))
    if mode == "rgb2hsv":
        h, s, v = colorsys.rgb_to_hsv(a / 255.0, b / 255.0, c / 255.0)
        want = (h * 255.0, s * 255.0, (1.0 - v) * 255.0)
    else:
        want = tuple(x * 255.0 for x in colorsys.hsv_to_rgb(a / 255.0 if a < 255 else 0.0, b / 255.0, (255.0 - c) / 255.0))
    assert np.allclose(model[n], want, rtol=0, atol=1e-9), (a, b, c, model[n], want)

bad = 0
shown = []
step = 1 << 20
for start in range(0, count, step):
    index = np.arange(first + start, first + min(start + step, count), dtype=np.int64)
    got = ours[start:start + index.size].astype(np.int64)
    ok = np.ones(index.size, dtype=bool)
    for k, x in enumerate(reals(index)):
        whole = np.round(x)
        near = np.abs(x - whole) < 1e-9
        exact = got[:, k] == (np.floor(x).astype(np.int64) & 255)
        either = near & ((got[:, k] == (whole.astype(np.int64) & 255)) | (got[:, k] == ((whole.astype(np.int64) - 1) & 255)))
        ok &= exact | either
    wrong = np.nonzero(~ok)[0]
    bad += wrong.size
    for w in wrong[: max(0, 5 - len(shown))]:
        i = int(index[w])
        shown.append("%s %s -> %s" % (mode, inputs(i), tuple(int(v) for v in got[w])))
print(count, bad)
for line in shown:
    print(line)
