# Oracle of the projected-image tests: GDAL's warp of a geographic grid into
# UTM zone 33 north.  One request per line of the input file (argv[1]):
#   make PATH SEED NX NY LON0 LAT0 CELL
#       writes a north-up Float32 GeoTIFF in WGS 84 longitude and latitude
#       whose lower-left cell centre is (LON0, LAT0): a smooth random field
#       (a sum of seeded sinusoids); prints the largest difference between
#       neighbouring values along X and along Y
#   warp SOURCE METHOD X0 Y0 DX DY NX NY OUT
#       warps SOURCE with gdal.Warp (METHOD bilinear or near, exact
#       transform: error threshold 0; kernel not widened where the output
#       is coarser than the source) onto the UTM grid of NX x NY cells
#       whose lower-left cell centre is (X0, Y0); writes the result as
#       float64, lowest row first, -1e32 where GDAL has no value; prints ok
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
DUMMY = -1.0e32


def wgs84():
    srs = osr.SpatialReference()
    srs.SetWellKnownGeogCS("WGS84")
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return srs


def make(path, seed, nx, ny, lon0, lat0, cell):
    rng = np.random.default_rng(int(seed))
    nx, ny = int(nx), int(ny)
    lon0, lat0, cell = float(lon0), float(lat0), float(cell)
    ii, jj = np.meshgrid(np.arange(nx), np.arange(ny))
    field = np.full((ny, nx), 100.0)
    for _ in range(6):
        fx, fy = rng.uniform(-0.08, 0.08, 2)
        amplitude, phase = rng.uniform(1.0, 20.0), rng.uniform(0, 2 * np.pi)
        field += amplitude * np.sin(fx * ii + fy * jj + phase)
    field = field.astype(np.float32)
    ds = gdal.GetDriverByName("GTiff").Create(path, nx, ny, 1, gdal.GDT_Float32)
    ds.SetGeoTransform((lon0 - cell / 2, cell, 0, lat0 + (ny - 0.5) * cell, 0, -cell))
    ds.SetProjection(wgs84().ExportToWkt())
    ds.GetRasterBand(1).WriteArray(field[::-1])
    ds = None
    f = field.astype(np.float64)
    return "%.17g %.17g" % (np.abs(np.diff(f, axis=1)).max(), np.abs(np.diff(f, axis=0)).max())


def warp(source, method, x0, y0, dx, dy, nx, ny, out):
    x0, y0, dx, dy = map(float, (x0, y0, dx, dy))
    nx, ny = int(nx), int(ny)
    utm = osr.SpatialReference()
    utm.SetFromUserInput("+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs")
    result = gdal.Warp("", source, format="MEM", dstSRS=utm.ExportToWkt(), resampleAlg=method,
                       errorThreshold=0, multithread=False, warpOptions=["NUM_THREADS=1", "XSCALE=1", "YSCALE=1"],
                       outputType=gdal.GDT_Float64, dstNodata=DUMMY,
                       outputBounds=(x0 - dx / 2, y0 - dy / 2, x0 + (nx - 0.5) * dx, y0 + (ny - 0.5) * dy),
                       width=nx, height=ny)
    values = result.GetRasterBand(1).ReadAsArray()[::-1]
    np.ascontiguousarray(values, dtype=np.float64).tofile(out)
    return "ok"


with open(sys.argv[1]) as requests:
    for line in requests:
        words = line.split()
        print(make(*words[1:]) if words[0] == "make" else warp(*words[1:]))
