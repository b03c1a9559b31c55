"""GDAL as the oracle of the values an image reads from files GDAL wrote,
and of output grids the image layer wrote.

Each line of the file named by argv[1] is one request; one answer line each:
  write <path> <kind> <nodata|-> <stats|plain> <seed>
      writes a north-up file of kind Byte, UInt16, Int16, Int32, UInt32,
      Float32, Float64 (GeoTIFF) or PNG (a greyscale PNG of bytes): every
      value at and around the type's dummy and its limits among random
      values, with that NoData or none; "stats" stores GDAL's exact
      statistics beside the file (random values only then, none of them
      the type's dummy).  Reads it back and writes GDAL's values to
      <path>.values as float64, image rows from the bottom up (a PNG,
      which has no placement, as stored), NaN where the mask says NoData;
      answers "nx ny count minimum maximum" of the values GDAL's mask band
      takes as valid (its min-max computation is not used: it compares an
      Int32 band's values with its NoData in single precision, so that
      -2147483648 passes for NoData -2147483647)
  source <path> <epsg> <rotation> <seed>
      writes a Float64 GeoTIFF of small whole numbers (NoData -1e32 in a
      fifth of the cells) rotated by that many degrees, in that EPSG
      system; answers nothing but "ok"
  compare <output> <source> <gdal type>
      answers how <output> differs from <source>: 1 when its band is of
      that type (a signed byte is a Byte band with PIXELTYPE SIGNEDBYTE),
      the largest difference of the geotransforms, 1 when the coordinate
      systems are the same (osr IsSame), 1 when NoData lies on the same
      cells, and the largest difference of the valid values
  same <output> <source>
      answers "<type> <type> <nodata> <nodata> <cells>": the band types of
      <output> and <source> as GDAL names them (SignedByte for a Byte band
      with PIXELTYPE SIGNEDBYTE), the NoData each declares ("-" for none)
      and the number of cells whose stored numbers differ, NoData or not
"""
import math
import os
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

NUMPY = {"Byte": np.uint8, "UInt16": np.uint16, "Int16": np.int16, "Int32": np.int32, "UInt32": np.uint32,
         "Float32": np.float32, "Float64": np.float64, "PNG": np.uint8}
# The platform's dummy of each kind.
DUMMY = {"Byte": 255, "UInt16": 65535, "Int16": -32767, "Int32": -2147483647, "UInt32": 4294967295,
         "Float32": float(np.float32(-1e32)), "Float64": -1e32, "PNG": 255}


def edge_values(kind):
    dtype = NUMPY[kind]
    d = DUMMY[kind]
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        near = [d - 2, d - 1, d, d + 1, d + 2, info.min, info.min + 1, info.max - 1, info.max, 0, 1]
        return [v for v in near if info.min <= v <= info.max]
    t = dtype
    f = t(d)
    return [f, np.nextafter(f, t(0)), np.nextafter(f, t(-np.inf)), t(-9e31), np.nextafter(t(-9e31), t(-np.inf)),
            t(1e32), np.nextafter(t(1e32), t(np.inf)), t(0), t(-0.0), t(1.5), np.finfo(t).max, np.finfo(t).min,
            np.finfo(t).tiny, np.finfo(t).smallest_subnormal, t(np.inf), t(-np.inf)]


def write(path, kind, nodata, stats, seed):
    rng = np.random.default_rng(seed)
    dtype = NUMPY[kind]
    nx, ny = int(rng.integers(20, 70)), int(rng.integers(5, 40))
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        data = rng.integers(info.min, info.max, size=(ny, nx), endpoint=True, dtype=np.int64)
        if stats == "stats":
            # Nothing at or beyond the dummy's side of the range.
            lo, hi = (int(info.min), DUMMY[kind] - 1) if DUMMY[kind] > 0 else (DUMMY[kind] + 1, int(info.max))
            data = rng.integers(lo, hi, size=(ny, nx), endpoint=True, dtype=np.int64)
        data = data.astype(dtype)
    else:
        data = (rng.standard_normal((ny, nx)) * 1000).astype(dtype)
    flat = data.reshape(-1)
    if stats != "stats":
        edges = edge_values(kind)
        # Every edge value, at random places, at least twice.
        places = rng.choice(flat.size, size=2 * len(edges), replace=False)
        for k, place in enumerate(places):
            flat[place] = edges[k % len(edges)]
    if nodata != "-":
        value = dtype(float(nodata)) if np.issubdtype(dtype, np.floating) else None
        if value is not None or (np.iinfo(dtype).min <= int(float(nodata)) <= np.iinfo(dtype).max):
            flat[rng.choice(flat.size, size=max(1, flat.size // 10), replace=False)] = \
                value if value is not None else int(float(nodata))
    if kind == "PNG":
        mem = gdal.GetDriverByName("MEM").Create("", nx, ny, 1, gdal.GDT_Byte)
        mem.GetRasterBand(1).WriteArray(data)
        gdal.GetDriverByName("PNG").CreateCopy(path, mem)
        mem = None
    else:
        gdal_type = gdal.GetDataTypeByName(kind)
        ds = gdal.GetDriverByName("GTiff").Create(path, nx, ny, 1, gdal_type, ["TILED=YES", "COMPRESS=DEFLATE"])
        ds.SetGeoTransform([500.0, 10.0, 0.0, 9000.0, 0.0, -10.0])
        band = ds.GetRasterBand(1)
        if nodata != "-":
            band.SetNoDataValue(float(nodata))
        band.WriteArray(data)
        ds = None
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    if stats == "stats":
        band.ComputeStatistics(False)  # exact, kept beside the file
        ds = None
        ds = gdal.Open(path)
        band = ds.GetRasterBand(1)
    values = band.ReadAsArray().astype(np.float64)
    valid = band.GetMaskBand().ReadAsArray() != 0
    count = int(valid.sum())
    minimum, maximum = (float(values[valid].min()), float(values[valid].max())) if count else (0.0, 0.0)
    out = np.where(valid, values, np.nan)
    if kind != "PNG":
        out = out[::-1, :]  # image rows from the bottom up; a PNG's rows as stored
    out.astype(np.float64).tofile(path + ".values")
    return "%d %d %d %.17g %.17g" % (nx, ny, count, minimum, maximum)


def source(path, epsg, rotation, seed):
    rng = np.random.default_rng(seed)
    nx, ny = 7, 5
    dx, dy = float(rng.uniform(1, 30)), float(rng.uniform(1, 30))
    r = math.radians(rotation)
    x0, y0 = float(rng.uniform(3e5, 6e5)), float(rng.uniform(4e6, 5e6))
    gt = [x0, dx * math.cos(r), dy * math.sin(r), y0, dx * math.sin(r), -dy * math.cos(r)]
    ds = gdal.GetDriverByName("GTiff").Create(path, nx, ny, 1, gdal.GDT_Float64)
    ds.SetGeoTransform(gt)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    ds.SetProjection(srs.ExportToWkt())
    band = ds.GetRasterBand(1)
    band.SetNoDataValue(-1e32)
    data = rng.integers(0, 100, size=(ny, nx)).astype(np.float64)
    data[rng.random((ny, nx)) < 0.2] = -1e32
    band.WriteArray(data)
    ds = None
    return "ok"


def masked(band):
    values = band.ReadAsArray()
    if band.GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE") == "SIGNEDBYTE":
        values = values.astype(np.uint8).view(np.int8)
    values = values.astype(np.float64)
    if band.DataType == gdal.GDT_Int64:
        nodata = band.GetNoDataValueAsInt64()
    elif band.DataType == gdal.GDT_UInt64:
        nodata = band.GetNoDataValueAsUInt64()
    else:
        nodata = band.GetNoDataValue()
    nodata = float(nodata) if nodata is not None else None
    return values, (values == nodata) if nodata is not None else np.zeros(values.shape, bool)


def compare(output, src, kind):
    out, source_ds = gdal.Open(output), gdal.Open(src)
    ob, sb = out.GetRasterBand(1), source_ds.GetRasterBand(1)
    signed = ob.GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE") == "SIGNEDBYTE"
    name = "SignedByte" if signed else gdal.GetDataTypeName(ob.DataType)
    gt = max(abs(a - b) for a, b in zip(out.GetGeoTransform(), source_ds.GetGeoTransform()))
    same_srs = osr.SpatialReference(out.GetProjection()).IsSame(osr.SpatialReference(source_ds.GetProjection()))
    a, a_nodata = masked(ob)
    b, b_nodata = masked(sb)
    same_nodata = a.shape == b.shape and np.array_equal(a_nodata, b_nodata)
    diff = float(np.max(np.abs(a - b)[~a_nodata], initial=0.0)) if same_nodata else math.inf
    return "%d %.17g %d %d %.17g" % (name == kind, gt, 1 if same_srs else 0, same_nodata, diff)


def type_name(band):
    if band.GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE") == "SIGNEDBYTE":
        return "SignedByte"
    return gdal.GetDataTypeName(band.DataType)


def nodata_text(band):
    value = band.GetNoDataValue()
    return "-" if value is None else "%.17g" % value


def same(output, src):
    out, source_ds = gdal.Open(output), gdal.Open(src)
    ob, sb = out.GetRasterBand(1), source_ds.GetRasterBand(1)
    a, b = ob.ReadAsArray().astype(np.float64), sb.ReadAsArray().astype(np.float64)
    cells = int(np.count_nonzero(a != b)) if a.shape == b.shape else a.size + b.size
    return "%s %s %s %s %d" % (type_name(ob), type_name(sb), nodata_text(ob), nodata_text(sb), cells)


for line in open(sys.argv[1]):
    words = line.split()
    if words[0] == "write":
        print(write(words[1], words[2], words[3], words[4], int(words[5])))
    elif words[0] == "source":
        print(source(words[1], int(words[2]), float(words[3]), int(words[4])))
    elif words[0] == "compare":
        print(compare(words[1], words[2], words[3]))
    elif words[0] == "same":
        print(same(words[1], words[2]))
    sys.stdout.flush()
