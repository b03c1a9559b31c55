"""GDAL as the oracle of the file-backed image's statistics and scaling.

Each line of the file named by argv[1] is one request; one answer line each:
  grid <path> <code> <seed>
      writes a north-up GeoTIFF of random values of the element type code
      (0 Char as a signed byte band, 1 UShort, 2 Short, 3 Long, 4 Float,
      5 Double, 6 UChar, 7 ULong, 8 XLong, 9 UXLong), a fifth of the cells
      NoData, striped or tiled by the seed; answers GDAL's exact statistics
      of the file: count min max mean deviation (population)
  unscale <source> <target> <seed>
      writes a north-up Int16 GeoTIFF with a scale, an offset and NoData,
      runs gdal_translate -unscale -ot Float32 on it and answers the target's
      values as the platform reads them: rows from the lowest y up, "|"
      separated, values " " separated, NoData of the source as "D"
"""
import subprocess
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")
# The 64-bit no-data values are exact; GDAL warns that a double cannot hold them.
gdal.PushErrorHandler("CPLQuietErrorHandler")

TYPES = {
    0: (gdal.GDT_Byte, np.int8, -127, (-126, 127)),
    1: (gdal.GDT_UInt16, np.uint16, 65535, (0, 65534)),
    2: (gdal.GDT_Int16, np.int16, -32767, (-32766, 32767)),
    3: (gdal.GDT_Int32, np.int32, -2147483647, (-2147483646, 2147483647)),
    4: (gdal.GDT_Float32, np.float32, float(np.float32(-1e32)), None),
    5: (gdal.GDT_Float64, np.float64, -1e32, None),
    6: (gdal.GDT_Byte, np.uint8, 255, (0, 254)),
    7: (gdal.GDT_UInt32, np.uint32, 4294967295, (0, 4294967294)),
    8: (gdal.GDT_Int64, np.int64, -(2 ** 63), (-(10 ** 15), 10 ** 15)),
    9: (gdal.GDT_UInt64, np.uint64, 2 ** 64 - 1, (0, 10 ** 15)),
}


def create(path, gdal_type, nx, ny, options):
    return gdal.GetDriverByName("GTiff").Create(path, nx, ny, 1, gdal_type, options)


def north_up(dataset, nx, ny):
    dataset.SetGeoTransform([1000.0, 2.0, 0.0, 5000.0 + 2.0 * ny, 0.0, -2.0])


def grid(path, code, seed):
    rng = np.random.default_rng(seed)
    gdal_type, dtype, nodata, bounds = TYPES[code]
    ny, nx = int(rng.integers(20, 70)), int(rng.integers(20, 70))
    if bounds is None:
        data = (rng.standard_normal((ny, nx)) * 1000 + 250).astype(dtype)
    else:
        data = rng.integers(bounds[0], bounds[1], size=(ny, nx), endpoint=True, dtype=np.int64 if code != 9 else np.uint64).astype(dtype)
    mask = rng.random((ny, nx)) < 0.2
    data[mask] = np.array(nodata).astype(dtype)
    options = ["TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"] if seed % 2 else []
    if code == 0:
        options.append("PIXELTYPE=SIGNEDBYTE")
    dataset = create(path, gdal_type, nx, ny, options)
    north_up(dataset, nx, ny)
    band = dataset.GetRasterBand(1)
    if code == 8:
        band.SetNoDataValueAsInt64(nodata)
    elif code == 9:
        band.SetNoDataValueAsUInt64(nodata)
    else:
        band.SetNoDataValue(nodata)
    band.WriteRaster(0, 0, nx, ny, data.tobytes())
    band = dataset = None
    dataset = gdal.Open(path)
    band = dataset.GetRasterBand(1)
    minimum, maximum, mean, deviation = band.ComputeStatistics(False)
    count = int((~mask).sum())
    return "%d %r %r %r %r" % (count, minimum, maximum, mean, deviation)


def unscale(source, target, seed):
    rng = np.random.default_rng(seed)
    ny, nx = int(rng.integers(5, 40)), int(rng.integers(5, 40))
    data = rng.integers(-30000, 30000, size=(ny, nx), endpoint=True).astype(np.int16)
    mask = rng.random((ny, nx)) < 0.2
    data[mask] = -32767
    scale = float(rng.choice([0.01, 0.25, 1.5, 0.001]))
    offset = float(rng.choice([0.0, 5.0, -1234.5]))
    dataset = create(source, gdal.GDT_Int16, nx, ny, [])
    north_up(dataset, nx, ny)
    band = dataset.GetRasterBand(1)
    band.SetNoDataValue(-32767)
    band.SetScale(scale)
    band.SetOffset(offset)
    band.WriteArray(data)
    band = dataset = None
    subprocess.run(["gdal_translate", "-q", "-unscale", "-ot", "Float32", source, target], check=True)
    unscaled = gdal.Open(target)
    values = unscaled.GetRasterBand(1).ReadAsArray()
    rows = []
    for j in range(ny - 1, -1, -1):
        rows.append(" ".join("D" if mask[j, i] else repr(float(values[j, i])) for i in range(nx)))
    return "|".join(rows)


for line in open(sys.argv[1]):
    words = line.split()
    if words[0] == "grid":
        print(grid(words[1], int(words[2]), int(words[3])))
    elif words[0] == "unscale":
        print(unscale(words[1], words[2], int(words[3])))
