"""Independent writer of the test driver's raw grids and reader of a band's
cache entry, with struct, zlib and numpy (the compressed sections through
the compression layer's reader, gs/comp/lzblock.py); and the model of the
band's sampling tables in numpy for the rendering tests.

Each line of the file named by argv[1] is one request; one answer line each:
  raw PATH TYPE NX NY DX DY X0 Y0 SEED
      writes a raw grid ("ZRAWGRD1", columns, rows, direction 1, element
      type, the location, scale base 0 multiplier 1, rows from the lowest y
      up) of random values of the type (2 Short, 3 Long, 4 Float, 5 Double;
      about a tenth missing; a Float grid holds exactly 0 and 1 as its
      extremes); answers "ok"
  entry ENTRY GRID
      reads the cache entry: the 36-byte header, the row index, each row's
      compressed section, checked against the raw grid's values as the
      entry stores them; answers "ok METHOD LEVEL" (of the first section)
      or what differs
  tif PATH NX NY SEED
      writes a north-up Float32 GeoTIFF through GDAL (cells of 1, lower-left
      corner at 0, 0; a tenth NoData); answers "ok"
  gdal PATH BASE MULT
      GDALRasterIO of the GeoTIFF's band, rows from the lowest y up, each
      value v stored as the long nearest to (v - BASE) x MULT, NoData as
      the long dummy; "|"-separated rows of " "-separated values
  render GRID MODE XMIN YMIN XMAX YMAX WIDTH HEIGHT BASE MULT SCALED
      the rows a band hands out over the raw grid (MODE near or interp),
      modelled on the stored values, "|"-separated rows of " "-separated
      values
  scipy GRID XMIN YMIN XMAX YMAX WIDTH HEIGHT BASE MULT
      scipy.ndimage.map_coordinates(order=1) of the stored values at the
      output samples that lie between grid centres with four present
      neighbours, with the tolerance of the 14-bit fractions ("value,tol");
      "|"-separated rows, "-" for the samples left out
"""
import struct
import sys

import numpy as np

import lzblock

HEADER = 80
DTYPES = {0: np.int8, 1: np.uint16, 2: np.int16, 3: np.int32, 4: np.float32, 5: np.float64}
DUMMIES = {0: -127, 1: 65535, 2: -32767, 3: -2147483647, 4: -1.0e32, 5: -1.0e32}
LONG_DUMMY = -2147483647
MARKER = 0x0FFFFFFFFFFFFFFF


def write_raw(path, code, nx, ny, dx, dy, x0, y0, seed):
    rng = np.random.default_rng(seed)
    if code == 2:
        values = rng.integers(-32766, 32768, size=(ny, nx)).astype(np.int16)
    elif code == 3:
        values = rng.integers(-2000000000, 2000000000, size=(ny, nx)).astype(np.int32)
    else:
        values = rng.random((ny, nx)).astype(DTYPES[code])
        if values.size:
            values.flat[0], values.flat[-1] = 0.0, 1.0
    missing = rng.random((ny, nx)) < 0.1
    if missing.size:
        missing.flat[0] = missing.flat[-1] = False
    values[missing] = DUMMIES[code]
    head = b"ZRAWGRD1" + struct.pack("<iihh4x5d2d", nx, ny, 1, code, dx, dy, x0, y0, 0.0, 0.0, 1.0)
    assert len(head) == HEADER
    with open(path, "wb") as f:
        f.write(head + values.astype("<" + np.dtype(DTYPES[code]).str[1:]).tobytes())
    return "ok"


def read_raw(path):
    data = open(path, "rb").read()
    nx, ny, _kx, code = struct.unpack_from("<iihh", data, 8)
    values = np.frombuffer(data, dtype=np.dtype(DTYPES[code]).newbyteorder("<"), count=nx * ny, offset=HEADER)
    return code, values.reshape(ny, nx)


def to_long(x):
    """The platform's double-to-long conversion: half away from zero,
    out-of-range values missing."""
    out = np.trunc(x + np.copysign(0.5, x))
    bad = ~np.isfinite(out) | (out < -2147483647) | (out > 2147483647)
    out = np.where(bad, LONG_DUMMY, out)
    return out.astype(np.int64)


def stored(path, base, mult, scaled):
    code, values = read_raw(path)
    if not scaled:
        v = values.astype(np.int64)
        return np.where(values == DUMMIES[code], LONG_DUMMY, v)
    v = values.astype(np.float64)
    missing = v == -1.0e32
    out = to_long((v - base) * mult)
    return np.where(missing, LONG_DUMMY, out)


def entry(path, grid):
    data = open(path, "rb").read()
    base, mult, stype, scaled, single, nx, ny = struct.unpack_from("<2d5i", data, 0)
    code, values = read_raw(grid)
    if (nx, ny) != (values.shape[1], values.shape[0]):
        return "size %d %d" % (nx, ny)
    index = struct.unpack_from("<%di" % (2 * ny), data, 36)
    want = stored(grid, base, mult, scaled)
    first = None
    for row in range(ny):
        at, length = index[2 * row], index[2 * row + 1]
        section = data[at:at + length]
        if first is None:
            first = lzblock.header(section)
        raw = lzblock.inflate(section)
        got = np.frombuffer(raw, dtype=np.dtype(DTYPES[stype]).newbyteorder("<")).astype(np.int64)
        if stype != 3:
            got = np.where(got == DUMMIES[stype], LONG_DUMMY, got)
        if len(got) != nx or not np.array_equal(got, want[row]):
            return "row %d differs" % row
    return "ok %d %d" % first


def near_table(origin, cell, start, step, n):
    edge = origin - cell / 2.0
    first = int((start - edge) / cell)
    ks, x = [], start
    for _ in range(n):
        ks.append(int((x - edge) / cell))
        x += step
    return first, np.array(ks)


def interp_table(origin, cell, start, step, n):
    first = int((start - origin) / cell)
    ks, fs, x = [], [], start
    for _ in range(n):
        t = (x - origin) / cell
        k = int(t)
        f = (t - k) * 16384
        ks.append(k)
        fs.append(int(f + (0.5 if f >= 0 else -0.5)))
        x += step
    return first, np.array(ks), np.array(fs)


def geometry(grid):
    data = open(grid, "rb").read()
    nx, ny = struct.unpack_from("<ii", data, 8)
    dx, dy, x0, y0 = struct.unpack_from("<4d", data, 24)
    return nx, ny, dx, dy, x0, y0


def window(values, row, col):
    """The value at (row, col) with missing values outside the grid."""
    ny, nx = values.shape
    if row < 0 or row >= ny or col < 0 or col >= nx:
        return LONG_DUMMY
    return int(values[row, col])


def interp_x(a, b, f):
    if a != LONG_DUMMY and b != LONG_DUMMY:
        return a * 16384 + (b - a) * f
    if a == LONG_DUMMY and b != LONG_DUMMY:
        return b * 16384 if f >= 8192 else MARKER
    if b == LONG_DUMMY and a != LONG_DUMMY:
        return a * 16384 if f < 8192 else MARKER
    return MARKER


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def interp_y(a, b, f):
    if a != MARKER and b != MARKER:
        d = b - a
        if f < 0 and d < 0:
            d = -d
        r = tdiv(a * 16384 + f * d, 268435456)
    elif a == MARKER and b != MARKER:
        r = tdiv(b, 16384) if f >= 8192 else LONG_DUMMY
    elif b == MARKER and a != MARKER:
        r = tdiv(a, 16384) if f < 8192 else LONG_DUMMY
    else:
        r = LONG_DUMMY
    r &= 0xFFFFFFFF
    return r - (1 << 32) if r >= 1 << 31 else r


def render(grid, mode, xmin, ymin, xmax, ymax, width, height, base, mult, scaled):
    nx, ny, dx, dy, x0, y0 = geometry(grid)
    values = stored(grid, base, mult, scaled)
    cw = (xmax - xmin) / width
    ch = (ymax - ymin) / height
    rows = []
    if mode == "near":
        _, kx = near_table(x0, dx, xmin, cw, width)
        _, ky = near_table(y0, dy, ymin, ch, height)
        for j in range(height):
            rows.append(" ".join(str(window(values, ky[j], kx[i])) for i in range(width)))
    else:
        _, kx, fx = interp_table(x0, dx, xmin, cw, width)
        _, ky, fy = interp_table(y0, dy, ymin, ch, height)
        for j in range(height):
            out = []
            for i in range(width):
                a = interp_x(window(values, ky[j], kx[i]), window(values, ky[j], kx[i] + 1), fx[i])
                b = interp_x(window(values, ky[j] + 1, kx[i]), window(values, ky[j] + 1, kx[i] + 1), fx[i])
                out.append(str(interp_y(a, b, fy[j])))
            rows.append(" ".join(out))
    return "|".join(rows)


def scipy_rows(grid, xmin, ymin, xmax, ymax, width, height, base, mult):
    from scipy import ndimage
    nx, ny, dx, dy, x0, y0 = geometry(grid)
    values = stored(grid, base, mult, True)
    present = values != LONG_DUMMY
    cw = (xmax - xmin) / width
    ch = (ymax - ymin) / height
    xs = [xmin + i * cw for i in range(width)]
    ys = [ymin + j * ch for j in range(height)]
    rows = []
    for y in ys:
        t = (y - y0) / dy
        out = []
        for x in xs:
            s = (x - x0) / dx
            r, c = int(np.floor(t)), int(np.floor(s))
            if t < 0 or s < 0 or r + 1 >= ny or c + 1 >= nx or not present[r:r + 2, c:c + 2].all():
                out.append("-")
                continue
            v = ndimage.map_coordinates(values.astype(np.float64), [[t], [s]], order=1)[0]
            four = values[r:r + 2, c:c + 2].astype(np.float64)
            # Each 14-bit fraction is off by at most half a unit.
            tol = 2.0 * (four.max() - four.min()) / 16384.0 + 2.0
            out.append("%r,%r" % (float(v), tol))
        rows.append(" ".join(out))
    return "|".join(rows)


def write_tif(path, nx, ny, seed):
    from osgeo import gdal
    gdal.UseExceptions()
    rng = np.random.default_rng(seed)
    values = (rng.random((ny, nx)) * 200.0 - 50.0).astype(np.float32)
    values[rng.random((ny, nx)) < 0.1] = -1.0e32
    ds = gdal.GetDriverByName("GTiff").Create(path, nx, ny, 1, gdal.GDT_Float32)
    ds.SetGeoTransform((0.0, 1.0, 0.0, float(ny), 0.0, -1.0))
    band = ds.GetRasterBand(1)
    band.SetNoDataValue(-1.0e32)
    band.WriteArray(values)
    ds = None
    return "ok"


def gdal_rows(path, base, mult):
    from osgeo import gdal
    gdal.UseExceptions()
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    raw = band.ReadRaster(0, 0, ds.RasterXSize, ds.RasterYSize, buf_type=gdal.GDT_Float64)
    values = np.flipud(np.frombuffer(raw, dtype="<f8").reshape(ds.RasterYSize, ds.RasterXSize))
    nodata = band.GetNoDataValue()
    out = np.where(values == nodata, LONG_DUMMY, to_long((values - base) * mult))
    return "|".join(" ".join(str(int(v)) for v in row) for row in out)


def main():
    for line in open(sys.argv[1]).read().splitlines():
        w = line.split()
        if not w:
            continue
        if w[0] == "raw":
            print(write_raw(w[1], int(w[2]), int(w[3]), int(w[4]), *map(float, w[5:9]), int(w[9])))
        elif w[0] == "tif":
            print(write_tif(w[1], int(w[2]), int(w[3]), int(w[4])))
        elif w[0] == "gdal":
            print(gdal_rows(w[1], float(w[2]), float(w[3])))
        elif w[0] == "entry":
            print(entry(w[1], w[2]))
        elif w[0] == "render":
            print(render(w[1], w[2], *map(float, w[3:7]), int(w[7]), int(w[8]), float(w[9]), float(w[10]),
                         int(w[11])))
        elif w[0] == "scipy":
            print(scipy_rows(w[1], *map(float, w[2:6]), int(w[6]), int(w[7]), float(w[8]), float(w[9])))


if __name__ == "__main__":
    main()
