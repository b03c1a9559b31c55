"""GDAL's statistics of a grid, as an oracle.

Each line of the file named by argv[1]: element type code (0 Char, 1
UShort, 2 Short, 3 Long, 4 Float, 5 Double, 6 UChar, 7 ULong, 8 XLong, 9
UXLong), rows, columns and the hex of the little-endian values, row by row.
The grid becomes a MEM dataset of the matching GDAL type (Char as a signed
byte band) with the type's dummy as its no-data value, and
ComputeStatistics (exact) gives the minimum, maximum, mean and population
deviation; the count of valid cells is GDAL's valid percentage of the
cells.  Prints one line a grid: count min max mean deviation.
"""
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
# The 64-bit no-data values are exact; GDAL warns that a double cannot hold them.
gdal.PushErrorHandler("CPLQuietErrorHandler")

TYPES = {
    0: (gdal.GDT_Byte, "<i1", -127),
    1: (gdal.GDT_UInt16, "<u2", 65535),
    2: (gdal.GDT_Int16, "<i2", -32767),
    3: (gdal.GDT_Int32, "<i4", -2147483647),
    4: (gdal.GDT_Float32, "<f4", float(np.float32(-1e32))),
    5: (gdal.GDT_Float64, "<f8", -1e32),
    6: (gdal.GDT_Byte, "<u1", 255),
    7: (gdal.GDT_UInt32, "<u4", 4294967295),
    8: (gdal.GDT_Int64, "<i8", -(2 ** 63)),
    9: (gdal.GDT_UInt64, "<u8", 2 ** 64 - 1),
}

for line in open(sys.argv[1]):
    code, rows, columns, data = line.split()
    code, rows, columns = int(code), int(rows), int(columns)
    gdal_type, dtype, dummy = TYPES[code]
    values = np.frombuffer(bytes.fromhex(data), dtype=dtype).reshape(rows, columns)
    dataset = gdal.GetDriverByName("MEM").Create("", columns, rows, 1, gdal_type)
    band = dataset.GetRasterBand(1)
    if code == 0:
        band.SetMetadataItem("PIXELTYPE", "SIGNEDBYTE", "IMAGE_STRUCTURE")
    band.WriteRaster(0, 0, columns, rows, values.tobytes())
    if code == 8:
        band.SetNoDataValueAsInt64(dummy)
    elif code == 9:
        band.SetNoDataValueAsUInt64(dummy)
    else:
        band.SetNoDataValue(dummy)
    minimum, maximum, mean, deviation = band.ComputeStatistics(False)
    percent = float(band.GetMetadataItem("STATISTICS_VALID_PERCENT"))
    count = round(percent * rows * columns / 100)
    print(count, repr(minimum), repr(maximum), repr(mean), repr(deviation))
