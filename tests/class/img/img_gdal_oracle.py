"""GDAL as the oracle of the image handle's queries, extents, range and
output grids.

Each line of the file named by argv[1] is one request; one answer line each:
  place <path> <seed>
      writes a GeoTIFF of random Float32 values (some of them NoData) with a
      random size, cell size, origin and projection, rotated by a random
      angle unless the seed is a multiple of 3; answers
      as GDAL places it: columns rows, the centre of the cell at the bottom
      left of the picture (x y), the cell sizes along the columns and rows,
      the rotation in degrees, the extents of the cell centres (min x, min y,
      max x, max y) and GDAL's exact minimum and maximum of the valid values
  compare <output> <source>
      answers how <output> differs from <source>: columns rows of the
      output, 1 when the band types are equal, the largest difference of
      the geotransforms, 1 when the projections are the same, and the
      largest difference of the values (NoData must match NoData)
"""
import math
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")


def place(path, seed):
    rng = np.random.default_rng(seed)
    nx, ny = int(rng.integers(1, 40)), int(rng.integers(1, 40))
    dx, dy = float(rng.uniform(0.5, 30)), float(rng.uniform(0.5, 30))
    r = math.radians(float(rng.uniform(-180, 180))) if seed % 3 else 0.0
    x0, y0 = float(rng.uniform(-1e5, 1e5)), float(rng.uniform(-1e5, 1e5))
    # Columns step along the rotated x axis; rows run down the picture.
    gt = [x0, dx * math.cos(r), dy * math.sin(r), y0, dx * math.sin(r), -dy * math.cos(r)]
    ds = gdal.GetDriverByName("GTiff").Create(path, nx, ny, 1, gdal.GDT_Float32)
    ds.SetGeoTransform(gt)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(int(rng.choice([32615, 4326, 32633])))
    ds.SetProjection(srs.ExportToWkt())
    band = ds.GetRasterBand(1)
    band.SetNoDataValue(float(np.float32(-1e32)))
    data = (rng.standard_normal((ny, nx)) * 100 + 7).astype(np.float32)
    data[rng.random((ny, nx)) < 0.2] = np.float32(-1e32)
    data[0, 0] = np.float32(rng.standard_normal())  # at least one value
    band.WriteArray(data)
    ds = None
    ds = gdal.Open(path)
    low, high = ds.GetRasterBand(1).ComputeRasterMinMax(False)
    gt = ds.GetGeoTransform()
    centres = [gdal.ApplyGeoTransform(gt, i + 0.5, j + 0.5) for i in (0, nx - 1) for j in (0, ny - 1)]
    xs, ys = [c[0] for c in centres], [c[1] for c in centres]
    bottom_left = gdal.ApplyGeoTransform(gt, 0.5, ny - 0.5)
    values = [nx, ny, bottom_left[0], bottom_left[1], math.hypot(gt[1], gt[4]), math.hypot(gt[2], gt[5]),
              math.degrees(math.atan2(gt[4], gt[1])), min(xs), min(ys), max(xs), max(ys), low, high]
    return " ".join("%.17g" % v for v in values)


def compare(output, source):
    out, src = gdal.Open(output), gdal.Open(source)
    ob, sb = out.GetRasterBand(1), src.GetRasterBand(1)
    gt = max(abs(a - b) for a, b in zip(out.GetGeoTransform(), src.GetGeoTransform()))
    same_srs = osr.SpatialReference(out.GetProjection()).IsSame(osr.SpatialReference(src.GetProjection()))
    a, b = ob.ReadAsArray().astype(np.float64), sb.ReadAsArray().astype(np.float64)
    a_nodata, b_nodata = a == ob.GetNoDataValue(), b == sb.GetNoDataValue()
    if a.shape != b.shape or not np.array_equal(a_nodata, b_nodata):
        diff = math.inf
    else:
        diff = float(np.max(np.abs(a - b)[~a_nodata], initial=0.0))
    return "%d %d %d %.17g %d %.17g" % (out.RasterXSize, out.RasterYSize, ob.DataType == sb.DataType, gt,
                                        1 if same_srs else 0, diff)


for line in open(sys.argv[1]):
    words = line.split()
    if words[0] == "place":
        print(place(words[1], int(words[2])))
    elif words[0] == "compare":
        print(compare(words[1], words[2]))
    sys.stdout.flush()
