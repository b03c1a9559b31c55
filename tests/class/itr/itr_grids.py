# Writes north-up Float32 GeoTIFFs of 16 x 12 cells of 10 from (1000, 2000),
# one a line "<path> <kind> [render]" of the file named first: kind random
# (normal about 100 by 30), const (7) or empty (all the dummy -1e32);
# render, when given, is stored as the grid's render mode.  Prints the
# minimum and maximum of the values written, a line a grid.
import sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
gdal.SetConfigOption("GDAL_PAM_ENABLED", "NO")
for line in open(sys.argv[1]):
    path, kind, *render = line.split()
    rng = np.random.default_rng(5)
    data = {"random": rng.normal(100, 30, (12, 16)), "const": np.full((12, 16), 7.0),
            "empty": np.full((12, 16), -1e32)}[kind].astype(np.float32)
    ds = gdal.GetDriverByName("GTiff").Create(path, 16, 12, 1, gdal.GDT_Float32)
    ds.SetGeoTransform((1000, 10, 0, 2000, 0, -10))
    if render:
        ds.SetMetadataItem("RENDER", render[0])
    band = ds.GetRasterBand(1)
    band.SetNoDataValue(float(np.float32(-1e32)))
    band.WriteArray(data)
    ds = None
    print(repr(float(data.min())), repr(float(data.max())))
