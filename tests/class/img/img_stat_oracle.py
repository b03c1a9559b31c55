"""gdalinfo -stats as the oracle of an image's summary statistics.

Each line of the file named by argv[1] is "<path> <code> <seed>": writes a
north-up GeoTIFF of random values of the element type code (2 Short, 3
Long, 4 Float, 5 Double, 6 UChar) with about a sixth of the cells NoData,
and answers "valid cells minimum maximum mean deviation" with the
statistics that gdalinfo -stats reports for it (population deviation) and
the counts of the written data.
"""
import json
import os
import subprocess
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")

TYPES = {
    2: (gdal.GDT_Int16, np.int16, -32767, (-32766, 32767)),
    3: (gdal.GDT_Int32, np.int32, -2147483647, (-2000000000, 2000000000)),
    4: (gdal.GDT_Float32, np.float32, float(np.float32(-1e32)), None),
    5: (gdal.GDT_Float64, np.float64, -1e32, None),
    6: (gdal.GDT_Byte, np.uint8, 255, (0, 254)),
}


def grid(path, code, seed):
    rng = np.random.default_rng(seed)
    gdal_type, dtype, nodata, bounds = TYPES[code]
    ny, nx = int(rng.integers(10, 90)), int(rng.integers(10, 90))
    if bounds is None:
        data = (rng.standard_normal((ny, nx)) * 500 - 75).astype(dtype)
    else:
        data = rng.integers(bounds[0], bounds[1], size=(ny, nx), endpoint=True).astype(dtype)
    mask = rng.random((ny, nx)) < 1 / 6
    data[mask] = np.array(nodata).astype(dtype)
    dataset = gdal.GetDriverByName("GTiff").Create(path, nx, ny, 1, gdal_type, [])
    dataset.SetGeoTransform([500.0, 10.0, 0.0, 9000.0, 0.0, -10.0])
    band = dataset.GetRasterBand(1)
    band.SetNoDataValue(nodata)
    band.WriteArray(data)
    band = dataset = None
    # -stats writes its answer into a side file; read it from a copy.
    copy = path + ".oracle.tif"
    subprocess.run(["cp", path, copy], check=True)
    env = dict(os.environ, GDAL_PAM_ENABLED="YES")
    info = json.loads(subprocess.run(["gdalinfo", "-stats", "-json", copy], check=True, env=env,
                                     capture_output=True, text=True).stdout)
    for name in (copy, copy + ".aux.xml"):
        if os.path.exists(name):
            os.remove(name)
    # The metadata keeps the statistics with all their digits.
    stats = info["bands"][0]["metadata"][""]
    return "%d %d %s %s %s %s" % (int((~mask).sum()), nx * ny, stats["STATISTICS_MINIMUM"],
                                  stats["STATISTICS_MAXIMUM"], stats["STATISTICS_MEAN"], stats["STATISTICS_STDDEV"])


for line in open(sys.argv[1]):
    words = line.split()
    print(grid(words[0], int(words[1]), int(words[2])))
