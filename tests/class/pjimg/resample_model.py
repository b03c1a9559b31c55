# Independent model of the projected image's resampling, for the tests.
# Argument: a file of jobs, one a line: folder, type code, method (0
# bilinear, 1 the 4 x 4 kernel), columns, rows, x cell size, y cell size,
# x origin, y origin, render flag.  For each job it reads folder/grid.bin (rows x columns elements of the type) and
# folder/xy.bin (pairs of doubles); writes folder/expected.bin (one
# element of the type per position) and folder/value.bin (the interpolated
# double, NaN where the element is a copied node or the dummy).  The
# bilinear value is scipy.ndimage.map_coordinates(order=1); the 4 x 4
# value a numpy tensor product of the kernel's weights.
import sys

import numpy as np
from scipy import ndimage

def run(argv):
    folder = argv[0]
    code, method = int(argv[1]), int(argv[2])
    nx, ny = int(argv[3]), int(argv[4])
    dx, dy, x0, y0 = (float(a) for a in argv[5:9])
    render = int(argv[9])

    dtypes = [np.int8, np.uint16, np.int16, np.int32, np.float32, np.float64, np.uint8, np.uint32, np.int64, np.uint64]
    dummies = [-127, 65535, -32767, -2147483647, np.float32(-1.0e32), -1.0e32, 255, 4294967295, -(2**63), 2**64 - 1]
    # Ordinary ranges: the 4 x 4 kernel clamps into them.
    lows = [-126, 0, -32766, -2147483646, -9.0e31, -9.0e31, 0, 0, -(2**63) + 1, 0]
    highs = [127, 65534, 32767, 2147483647, 1.0e32, 1.0e32, 254, 4294967294, 2**63 - 1, 2**64 - 2]
    dt = dtypes[code]
    dummy = dt(dummies[code])
    integer = np.issubdtype(dt, np.integer)

    grid = np.fromfile(folder + "/grid.bin", dtype=dt).reshape(ny, nx)
    xy = np.fromfile(folder + "/xy.bin", dtype=np.float64).reshape(-1, 2)
    isdummy = grid == dummy
    gd = grid.astype(np.float64)
    gd[isdummy] = 0.0


    def store(v, clamp):
        """A computed value in the type, as the resampler stores it."""
        if not integer:
            if clamp:
                v = min(max(v, lows[code]), highs[code])
            r = dt(v)
            return np.nextafter(r, dt(0)) if r == dummy else r
        t = int(np.trunc(v))
        if clamp:
            return dt(min(max(t, lows[code]), highs[code]))
        if t == int(dummy):
            t = t + 1 if lows[code] < 0 else t - 1
        return dt(t)


    def near_corner(z, fx, fy):
        top, bottom = fy < 0.0001, fy > 0.9999
        if fx < 0.0001:
            return z[0][0] if top else z[1][0] if bottom else dummy
        if fx > 0.9999:
            return z[0][1] if top else z[1][1] if bottom else dummy
        return dummy


    def outer(t):
        return ((((0.1666666667 * t - 0.416666667) * t - 0.166666667) * t + 0.916666667) * t - 0.5) * t


    def inner(t):
        return (((1.25 - 0.5 * t) * t + 0.5) * t - 2.25) * t * t + 1


    expected = np.full(len(xy), dummy, dtype=dt)
    value = np.full(len(xy), np.nan)
    for i, (x, y) in enumerate(xy):
        if x == -1.0e32 or y == -1.0e32:
            continue
        with np.errstate(all="ignore"):
            u, v = (x - x0) / dx, (y - y0) / dy
        if not (0 <= u < nx - 1 and 0 <= v < ny - 1):
            continue
        c, r = int(np.floor(u)), int(np.floor(v))
        fx, fy = u - c, v - r
        z = grid[r:r + 2, c:c + 2]
        if render:
            expected[i] = z[1 if fy >= 0.5 else 0][1 if fx >= 0.5 else 0]
            continue
        if isdummy[r:r + 2, c:c + 2].any():
            expected[i] = near_corner(z, fx, fy)
            continue
        bilinear = ndimage.map_coordinates(gd, [[v], [u]], order=1, mode="nearest")[0]
        if method == 0 or r < 1 or c < 1 or r + 2 >= ny or c + 2 >= nx or isdummy[r - 1:r + 3, c - 1:c + 3].any():
            value[i] = bilinear
            expected[i] = store(bilinear, False)
            continue
        wx = np.array([outer(fx), inner(fx), inner(1 - fx), outer(1 - fx)])
        wy = np.array([outer(fy), inner(fy), inner(1 - fy), outer(1 - fy)])
        q = float(wy @ gd[r - 1:r + 3, c - 1:c + 3] @ wx)
        value[i] = q
        expected[i] = store(q, True)

    expected.tofile(folder + "/expected.bin")
    value.tofile(folder + "/value.bin")


for line in open(sys.argv[1]):
    if line.strip():
        run(line.split())
