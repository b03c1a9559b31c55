"""Oracles of the grid utilities' shaded relief.

Each line of the file named by argv[1] is one request; one answer line each:
  model <grid> <nx> <ny> <cell> <inclination> <declination> <scale> <rotation> <out>
      grid: nx*ny float32 values row by row, row 0 at the lowest y, -1e32
      for a missing cell; writes the cosine between each cell's surface
      normal and the light as float32 to out (-1e32 for a missing cell):
      slopes by numpy.gradient (a missing neighbour counts as the cell
      itself, which numpy.gradient's one-sided differences at the edges
      are), in single precision as the grid; answers the count
  gdaldem <grid> <nx> <ny> <cell> <inclination> <declination> <scale> <out>
      writes the grid as a north-up GeoTIFF, runs gdaldem hillshade -alg
      ZevenbergenThorne on it and writes its grey levels (uint8, 0 where
      none) row by row, row 0 at the lowest y, to out; answers the count
"""
import subprocess
import sys
import tempfile

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
DUMMY = np.float32(-1e32)


def slopes(z, axis):
    """Differences per cell along an axis with missing cells' rule."""
    present = z != DUMMY
    if present.all():
        return np.gradient(z, axis=axis).astype(np.float32)
    zz = np.moveaxis(z, axis, 0)
    pp = np.moveaxis(present, axis, 0)
    left = np.full_like(zz, DUMMY)
    right = np.full_like(zz, DUMMY)
    left[1:] = zz[:-1]
    right[:-1] = zz[1:]
    hl = left != DUMMY
    hr = right != DUMMY
    k = hl.astype(np.float32) + hr.astype(np.float32)
    out = (np.where(hr, right, zz) - np.where(hl, left, zz)) / np.where(k == 0, 1, k)
    out = np.where(k == 0, 0, out).astype(np.float32)
    out[~pp] = DUMMY
    return np.moveaxis(out, 0, axis)


def model(grid, nx, ny, cell, inclination, declination, scale, rotation, out):
    z = np.fromfile(grid, dtype=np.float32).reshape(int(ny), int(nx))
    dx, dy = slopes(z, 1), slopes(z, 0)
    k = float(cell) / float(scale)
    a = np.radians(float(declination) - float(rotation))
    inc = np.radians(min(float(inclination), 90.0))
    p, q = dx.astype(np.float64) / k, dy.astype(np.float64) / k
    r = (np.sin(inc) - np.cos(inc) * (p * np.sin(a) + q * np.cos(a))) / np.sqrt(1 + p * p + q * q)
    r = r.astype(np.float32)
    r[(dx == DUMMY) | (dy == DUMMY)] = DUMMY
    r.tofile(out)
    return str(r.size)


def gdaldem(grid, nx, ny, cell, inclination, declination, scale, out):
    nx, ny, cell = int(nx), int(ny), float(cell)
    z = np.fromfile(grid, dtype=np.float32).reshape(ny, nx)
    with tempfile.TemporaryDirectory() as folder:
        source, target = folder + "/dem.tif", folder + "/shade.tif"
        dataset = gdal.GetDriverByName("GTiff").Create(source, nx, ny, 1, gdal.GDT_Float32)
        dataset.SetGeoTransform([0.0, cell, 0.0, ny * cell, 0.0, -cell])
        dataset.GetRasterBand(1).WriteArray(np.flipud(z))
        dataset = None
        subprocess.run(["gdaldem", "hillshade", "-q", "-alg", "ZevenbergenThorne", "-z", scale, "-s", "1",
                        "-az", declination, "-alt", inclination, source, target], check=True)
        shaded = gdal.Open(target)
        grey = shaded.GetRasterBand(1).ReadAsArray()
        shaded = None
    np.flipud(grey).astype(np.uint8).tofile(out)
    return str(grey.size)


def main():
    for line in open(sys.argv[1]):
        words = line.split()
        print({"model": model, "gdaldem": gdaldem}[words[0]](*words[1:]), flush=True)


if __name__ == "__main__":
    main()
