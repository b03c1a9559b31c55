"""Oracles of the image's values at points.

Each line of the file named by argv[1] is one request; one answer line each:
  bilinear <grid> <nx> <ny> <points> <out> <x0> <y0> <dx> <dy>
      grid: nx*ny float64 values row by row (row 0 first); points: pairs of
      float64 (x, y); writes scipy.ndimage.map_coordinates(order=1) at
      u = (x - x0) / dx, v = (y - y0) / dy to out as float64, except that a
      point within 0.001 of a node (both fractions) takes the node's value;
      answers the number of points
  tiff <path> <seed>
      writes a north-up Float32 GeoTIFF of random values with a tenth of the
      cells NoData; answers "nx ny"
  locate <path> <points>
      answers gdallocationinfo -valonly -geoloc at every (x, y) pair of
      float64 in the points file, blank separated
"""
import subprocess
import sys

import numpy as np
from scipy import ndimage
from osgeo import gdal

gdal.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")


def bilinear(grid, nx, ny, points, out, x0, y0, dx, dy):
    values = np.fromfile(grid, dtype=np.float64).reshape(int(ny), int(nx))
    xy = np.fromfile(points, dtype=np.float64).reshape(-1, 2)
    u = (xy[:, 0] - float(x0)) / float(dx)
    v = (xy[:, 1] - float(y0)) / float(dy)
    z = ndimage.map_coordinates(values, [v, u], order=1)
    iu, iv = np.trunc(u), np.trunc(v)
    node = ((u - iu) < 0.001) & ((v - iv) < 0.001)
    z[node] = values[iv[node].astype(int), iu[node].astype(int)]
    z.astype(np.float64).tofile(out)
    return str(len(z))


def tiff(path, seed):
    rng = np.random.default_rng(int(seed))
    ny, nx = int(rng.integers(20, 60)), int(rng.integers(20, 60))
    data = (rng.standard_normal((ny, nx)) * 300 + 50).astype(np.float32)
    data[rng.random((ny, nx)) < 0.1] = -1e32
    dataset = gdal.GetDriverByName("GTiff").Create(path, nx, ny, 1, gdal.GDT_Float32)
    dataset.SetGeoTransform([1000.0, 2.0, 0.0, 5000.0 + 3.0 * ny, 0.0, -3.0])
    band = dataset.GetRasterBand(1)
    band.SetNoDataValue(float(np.float32(-1e32)))
    band.WriteArray(data)
    band = dataset = None
    return "%d %d" % (nx, ny)


def locate(path, points):
    xy = np.fromfile(points, dtype=np.float64).reshape(-1, 2)
    text = "".join("%.17g %.17g\n" % (x, y) for x, y in xy)
    out = subprocess.run(["gdallocationinfo", "-valonly", "-geoloc", path], input=text, capture_output=True,
                         text=True, check=True).stdout.split()
    return " ".join(out)


def main():
    for line in open(sys.argv[1]):
        words = line.split()
        print({"bilinear": bilinear, "tiff": tiff, "locate": locate}[words[0]](*words[1:]), flush=True)


if __name__ == "__main__":
    main()
