# Expected HSV bytes, and a fourth byte of tie flags, of a sixteenth of the
# 24-bit RGB colours (the one that the first argument names, 0-15, by the
# top bits of blue) from colorsys: hue and
# saturation times 255 rounded half up, the brightness stored as 255 minus
# it, rounded, but truncated for a grey.  colorsys is applied through numpy
# with colorsys's own formulas, which are first checked to agree exactly
# with colorsys itself on a sample and on every grey.
#
# Where the exact hue or saturation times 255 is a half, the rounding error
# of any double computation picks the side: the expected byte is then the
# exact value rounded up, and flag 1 (hue) or 2 (saturation) says that one
# below is as good.  A grey's value is truncated: 255 minus the grey level
# exactly, or one below where the double lands just under it (flag 4).
import colorsys
import sys

import numpy as np


def rgb_to_hsv(r, g, b):
    maxc = np.maximum(np.maximum(r, g), b)
    minc = np.minimum(np.minimum(r, g), b)
    rangec = maxc - minc
    grey = rangec == 0
    safe = np.where(grey, 1.0, rangec)
    s = np.where(grey, 0.0, rangec / np.where(maxc == 0, 1.0, maxc))
    rc, gc, bc = (maxc - r) / safe, (maxc - g) / safe, (maxc - b) / safe
    h = np.where(r == maxc, bc - gc, np.where(g == maxc, 2.0 + rc - bc, 4.0 + gc - rc))
    h = np.where(grey, 0.0, np.mod(h / 6.0, 1.0))
    return h, s, maxc, grey


def channels(codes):
    return (codes & 255) / 255.0, ((codes >> 8) & 255) / 255.0, (codes >> 16) / 255.0


rng = np.random.default_rng(122)
sample = np.concatenate([rng.integers(0, 1 << 24, 20000), np.arange(256) * 0x010101])
h, s, v, grey = rgb_to_hsv(*channels(sample))
r, g, b = channels(sample)
for i in range(len(sample)):
    want = colorsys.rgb_to_hsv(r[i], g[i], b[i])
    if want != (h[i], s[i], v[i]):
        sys.exit("numpy form differs from colorsys at %06x: %r" % (sample[i], want))


def byte(x, exact):
    """x times 255 rounded half up, and whether it is a tie.  Within 1e-9 of
    a half the exact value, from integer arithmetic, decides."""
    scaled = x * 255.0
    tie = np.abs(scaled - np.floor(scaled) - 0.5) < 1e-9
    return np.clip(np.where(tie, exact, np.floor(scaled + 0.5)), 0, 255).astype(np.uint8), tie


def exact_hue_saturation(codes):
    """Hue, saturation and 1 - value times 255, rounded half up, in
    integers (with 2 x remainder = divisor at a tie)."""
    r, g, b = codes & 255, (codes >> 8) & 255, codes >> 16
    mx = np.maximum(np.maximum(r, g), b)
    d = np.maximum(mx - np.minimum(np.minimum(r, g), b), 1)
    # The hue in sixths of a turn times d: sector start plus the offset.
    num = np.where(r == mx, g - b, np.where(g == mx, 2 * d + b - r, 4 * d + r - g))
    num = np.where(num < 0, num + 6 * d, num)
    hue = (2 * 255 * num + 6 * d) // (12 * d)
    sat = (2 * 255 * d + np.maximum(mx, 1)) // (2 * np.maximum(mx, 1))
    return hue, sat, 255 - mx


# In blocks of 2^19 colours, byte 0 red, so that the arrays stay small.
block, part = 1 << 19, int(sys.argv[1]) << 20
for start in range(part, part + (1 << 20), block):
    codes = np.arange(start, start + block, dtype=np.int64)
    h, s, v, grey = rgb_to_hsv(*channels(codes))
    hue, sat, dark = exact_hue_saturation(codes)
    out = np.empty((block, 4), dtype=np.uint8)
    out[:, 0], hue_tie = byte(h, hue)
    out[:, 1], sat_tie = byte(s, sat)
    out[:, 2] = np.where(grey, dark, byte(1.0 - v, dark)[0]).astype(np.uint8)
    out[:, 3] = hue_tie * 1 + sat_tie * 2 + (grey & (dark > 0)) * 4
    sys.stdout.buffer.write(out.tobytes())
