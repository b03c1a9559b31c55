# GDAL as the oracle of the grid drivers.  Reads one request per line from
# the file named by sys.argv[1], prints one answer line per request:
#   make <path> <gdal type> <layout> <nodata|-> <scale> <offset> <seed>
#       writes a GeoTIFF of random values with gdal_translate from a numpy
#       array (layout north, bottom or rotated); answers the values as the
#       platform should read them: rows from the lowest y up, NoData as
#       "D", each row "|" separated, values " " separated
#   array <path>   the band's values as ReadAsArray gives them (rows as
#                  stored, "|" separated)
#   info <path>    gdalinfo -json of the file (gdal.Info, its library entry
#                  point): size, type, geotransform, nodata, scale, offset,
#                  pixel type, compression, block size
#   blocks <path> <gdal type> <nx> <ny> <tile bx by|strip rows> <bands>
#          <pixel|band> <nodata|-> <band> <north|plain> <seed>
#          [<predictor> [<little|big> [<sparse|dense>]]]
#       writes a DEFLATE GeoTIFF of random values in tiles or strips, the
#       bands interleaved by pixel or by band, north-up or with no
#       geotransform, under that predictor (default 1) and byte order; a
#       sparse file leaves out its first block, all NoData; answers that band's values as ReadAsArray gives them
#       (rows as stored, NoData as "D", "|" separated)
#   damage <path> <column> <row>   overwrites the stored bytes of that
#       block of band 1 with 0xFF
#   items <path>   the dataset's metadata items, "|" separated
#   srs <path>     the file's coordinate system and EPSG:32633 as PROJ.4
#                  texts, as gdalsrsinfo -o proj4 gives them, "|" separated
#   epsg <path> <code>   a small GeoTIFF in that coordinate system
#   refusals <folder>    grids the drivers refuse
#   formats <folder>     one 6 x 4 Byte raster of 9s (src.tif) translated
#                  to ENVI, AAIGrid, HFA, netCDF and PNG
import os
import sys
import tempfile

import numpy as np
from osgeo import gdal

gdal.UseExceptions()

NUMPY = {"Byte": np.uint8, "SignedByte": np.int8, "UInt16": np.uint16, "Int16": np.int16, "Int32": np.int32,
         "UInt32": np.uint32, "Float32": np.float32, "Float64": np.float64, "Int64": np.int64, "UInt64": np.uint64}


def values(rng, kind, shape):
    dtype = NUMPY[kind]
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        lo, hi = max(int(info.min), -100000), min(int(info.max), 100000)
        return rng.integers(lo, hi, size=shape, endpoint=True).astype(dtype)
    return (rng.standard_normal(shape) * 1000).astype(dtype)


def text(v):
    return repr(float(v)) if isinstance(v, (np.floating, float)) else str(int(v))


def make(path, kind, layout, nodata, scale, offset, seed):
    rng = np.random.default_rng(int(seed))
    ny, nx = int(rng.integers(2, 40)), int(rng.integers(2, 40))
    data = values(rng, kind, (ny, nx))
    if nodata != "-":
        nd = NUMPY[kind](float(nodata)) if "Float" in kind else NUMPY[kind](int(nodata))
        data[rng.random((ny, nx)) < 0.2] = nd
    gdal_type = "Byte" if kind == "SignedByte" else kind
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, "a.tif")
        mem = gdal.GetDriverByName("GTiff").Create(
            raw, nx, ny, 1, gdal.GetDataTypeByName(gdal_type),
            ["PIXELTYPE=SIGNEDBYTE"] if kind == "SignedByte" else [])
        mem.GetRasterBand(1).WriteArray(data.view(np.uint8) if kind == "SignedByte" else data)
        mem = None
        dx, dy = 10.0, 5.0
        if layout == "north":
            gt = (1000.0, dx, 0.0, 2000.0, 0.0, -dy)
        elif layout == "bottom":
            gt = (1000.0, dx, 0.0, 2000.0, 0.0, dy)
        else:
            import math
            r = math.radians(30.0)
            gt = (1000.0, dx * math.cos(r), dy * math.sin(r), 2000.0, dx * math.sin(r), -dy * math.cos(r))
        # gdal_translate, run through its library entry point.
        args = []
        if nodata != "-":
            args += ["-a_nodata", nodata]
        if scale != "-":
            args += ["-a_scale", scale, "-a_offset", offset]
        gdal.Translate(path, raw, options=args)
    ds = gdal.Open(path, gdal.GA_Update)
    ds.SetGeoTransform(gt)
    ds = None
    # As the platform reads them: rows from the lowest y.
    rows = data[::-1] if layout != "bottom" else data
    out = []
    for row in rows:
        out.append(" ".join("D" if (nodata != "-" and (v == nd or (nd != nd and v != v))) else text(v) for v in row))
    return "%d %d|%s" % (nx, ny, "|".join(out))


def blocks(path, kind, nx, ny, layout, size1, size2, bands, interleave, nodata, band, placement, seed,
           predictor="1", endian="little", sparse="dense"):
    rng = np.random.default_rng(int(seed))
    nx, ny, bands, band = int(nx), int(ny), int(bands), int(band)
    gdal_type = "Byte" if kind == "SignedByte" else kind
    options = ["COMPRESS=DEFLATE", "INTERLEAVE=" + interleave.upper(), "PREDICTOR=" + predictor,
               "ENDIANNESS=" + endian.upper()]
    if sparse == "sparse":
        options.append("SPARSE_OK=TRUE")
    if layout == "tile":
        options += ["TILED=YES", "BLOCKXSIZE=" + size1, "BLOCKYSIZE=" + size2]
    else:
        options += ["BLOCKYSIZE=" + size1]
    if kind == "SignedByte":
        options.append("PIXELTYPE=SIGNEDBYTE")
    ds = gdal.GetDriverByName("GTiff").Create(path, nx, ny, bands, gdal.GetDataTypeByName(gdal_type), options)
    if placement == "north":
        ds.SetGeoTransform((1000.0, 10.0, 0.0, 2000.0, 0.0, -10.0))
    answer = None
    for b in range(1, bands + 1):
        data = values(rng, kind, (ny, nx))
        if nodata != "-":
            nd = NUMPY[kind](float(nodata)) if "Float" in kind else NUMPY[kind](int(nodata))
            data[rng.random((ny, nx)) < 0.2] = nd
            if sparse == "sparse":
                # The first block all NoData: GDAL leaves it out of the file.
                data[:int(size2 if layout == "tile" else size1), :int(size1) if layout == "tile" else nx] = nd
            ds.GetRasterBand(b).SetNoDataValue(float(nodata))
        ds.GetRasterBand(b).WriteArray(data.view(np.uint8) if kind == "SignedByte" else data)
        if b == band:
            answer = data
    ds = None
    ds = gdal.Open(path)
    read = ds.GetRasterBand(band).ReadAsArray()
    if kind == "SignedByte":
        read = read.view(np.int8)
    assert (read == answer).all() or nodata == "nan"
    missing = (lambda v: v != v) if nodata == "nan" else (lambda v: nodata != "-" and v == nd)
    return "|".join(" ".join("D" if missing(v) else text(v) for v in row) for row in read)


def damage(path, column, row):
    ds = gdal.Open(path)
    band = ds.GetRasterBand(1)
    offset = int(band.GetMetadataItem("BLOCK_OFFSET_%s_%s" % (column, row), "TIFF"))
    size = int(band.GetMetadataItem("BLOCK_SIZE_%s_%s" % (column, row), "TIFF"))
    ds = None
    with open(path, "r+b") as f:
        f.seek(offset)
        f.write(b"\xff" * size)
    return "ok"


def array(path):
    ds = gdal.Open(path)
    a = ds.GetRasterBand(1).ReadAsArray()
    if ds.GetRasterBand(1).GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE") == "SIGNEDBYTE":
        a = a.view(np.int8)
    return "|".join(" ".join(text(v) for v in row) for row in a)


def info(path):
    j = gdal.Info(path, format="json")
    b = j["bands"][0]
    pixel = b.get("metadata", {}).get("IMAGE_STRUCTURE", {}).get("PIXELTYPE", "-")
    structure = j.get("metadata", {}).get("IMAGE_STRUCTURE", {})
    return "%d %d %s %s %s %s %s %s %s %s" % (
        j["size"][0], j["size"][1], b["type"], ",".join(repr(float(v)) for v in j["geoTransform"]),
        b.get("noDataValue", "-"), repr(float(b.get("scale", 1.0))), repr(float(b.get("offset", 0.0))), pixel,
        structure.get("COMPRESSION", "-"), "x".join(str(v) for v in b["block"]))


def block(path):
    """Size and band 1's block size as GDAL opens them; a damaged file's
    read errors are only reported."""
    gdal.DontUseExceptions()
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        ds = gdal.Open(path)
        return "%d %d %d %d" % ((ds.RasterXSize, ds.RasterYSize) + tuple(ds.GetRasterBand(1).GetBlockSize()))
    finally:
        gdal.PopErrorHandler()
        gdal.UseExceptions()


def epsg(path, code):
    ds = gdal.GetDriverByName("GTiff").Create(path, 4, 3, 1, gdal.GDT_Int16)
    ds.SetGeoTransform((500000.0, 30.0, 0.0, 6000000.0, 0.0, -30.0))
    ds.SetProjection("EPSG:" + code)
    ds = None
    return "ok"


def items(path):
    return "|".join(gdal.Open(path).GetMetadata_List() or [])


def srs(path):
    from osgeo import osr
    mine = osr.SpatialReference(wkt=gdal.Open(path).GetProjection())
    epsg = osr.SpatialReference()
    epsg.ImportFromEPSG(32633)
    return mine.ExportToProj4() + "|" + epsg.ExportToProj4()


def formats(folder):
    src = os.path.join(folder, "src.tif")
    ds = gdal.GetDriverByName("GTiff").Create(src, 6, 4, 1, gdal.GDT_Byte)
    ds.SetGeoTransform((10.0, 1.0, 0.0, 54.0, 0.0, -1.0))
    ds.SetProjection("EPSG:4326")
    ds.GetRasterBand(1).Fill(9)
    ds = None
    for name, driver in (("e.envi", "ENVI"), ("a.asc", "AAIGrid"), ("h.img", "HFA"), ("n.nc", "netCDF"),
                         ("p.png", "PNG")):
        gdal.Translate(os.path.join(folder, name), src, format=driver)
    for aux in ("p.png.aux.xml",):
        if os.path.exists(os.path.join(folder, aux)):
            os.remove(os.path.join(folder, aux))
    return "ok"


def refusals(folder):
    """Grids the drivers refuse: sheared, complex, lines past 2^31 bytes."""
    tiff = gdal.GetDriverByName("GTiff")
    ds = tiff.Create(os.path.join(folder, "s.tif"), 4, 3, 1, gdal.GDT_Int16)
    ds.SetGeoTransform((0.0, 1.0, 0.5, 0.0, 0.0, -1.0))
    ds = None
    tiff.Create(os.path.join(folder, "c.tif"), 3, 3, 1, gdal.GDT_CInt16)
    tiff.Create(os.path.join(folder, "wide.tif"), 300000000, 1, 1, gdal.GDT_Float64, ["SPARSE_OK=TRUE"])
    return "ok"


for line in open(sys.argv[1]):
    words = line.split()
    if not words:
        continue
    try:
        if words[0] == "make":
            print(make(*words[1:]))
        elif words[0] == "blocks":
            print(blocks(*words[1:]))
        elif words[0] == "damage":
            print(damage(*words[1:]))
        elif words[0] == "array":
            print(array(words[1]))
        elif words[0] == "items":
            print(items(words[1]))
        elif words[0] == "srs":
            print(srs(words[1]))
        elif words[0] == "formats":
            print(formats(words[1]))
        elif words[0] == "refusals":
            print(refusals(words[1]))
        elif words[0] == "epsg":
            print(epsg(words[1], words[2]))
        elif words[0] == "block":
            print(block(words[1]))
        elif words[0] == "info":
            print(info(words[1]))
        else:
            print("error unknown request")
    except Exception as e:  # the test shows the answer
        print("error " + str(e).replace("\n", " "))
    sys.stdout.flush()
