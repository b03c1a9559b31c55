# Seeds of the grid-driver harnesses, written by GDAL: small rasters of
# several single-file formats, types and layouts for the GRD driver
# (grdvsimem: any name, opened by content; gtxvsimem: .gtx geoid grids) and
# for the fallback driver (anyvsimem: the first byte picks the name's
# extension, as anyvsimem_fuzz.cpp's table has it).
#   /usr/bin/python3 grid_seeds.py <corpus folder>
import os
import sys

import numpy
from osgeo import gdal

gdal.UseExceptions()
EXTENSIONS = ["asc", "xyz", "grd", "tif", "png", "img", "bil", "ers", "sdat", "rst", "bt", "gtx"]


def values(rows, columns, dtype):
    grid = numpy.fromfunction(lambda r, c: (r * 7 + c * 3) % 50 - 10, (rows, columns))
    return grid.astype(dtype)


def written(driver, ext, rows, columns, gdal_type, dtype, options=(), bands=1, nodata=None, via_mem=False):
    """The bytes of a raster GDAL's driver writes, at a name ending in ext."""
    path = "/vsimem/seed." + ext
    mem = gdal.GetDriverByName("MEM").Create("", columns, rows, bands, gdal_type)
    mem.SetGeoTransform((300000.0, 25.0, 0.0, 5000000.0, 0.0, -25.0))
    for b in range(bands):
        band = mem.GetRasterBand(b + 1)
        band.WriteArray(values(rows, columns, dtype) + b)
        if nodata is not None:
            band.SetNoDataValue(nodata)
    gdal.GetDriverByName(driver).CreateCopy(path, mem, options=list(options))
    size = gdal.VSIStatL(path).size
    f = gdal.VSIFOpenL(path, "rb")
    data = gdal.VSIFReadL(1, size, f)
    gdal.VSIFCloseL(f)
    for name in gdal.ReadDir("/vsimem/") or []:
        gdal.Unlink("/vsimem/" + name)
    return data


def main():
    out = sys.argv[1]
    f32, i16, u8 = gdal.GDT_Float32, gdal.GDT_Int16, gdal.GDT_Byte
    grd = {
        "kro_uint16.kro": written("KRO", "kro", 4, 7, gdal.GDT_UInt16, "uint16"),
        "pcidsk_float32.pix": written("PCIDSK", "pix", 6, 5, f32, "float32"),
        "gsbg_float32.grd": written("GSBG", "grd", 5, 5, f32, "float32"),
        "gs7bg_float64.grd": written("GS7BG", "grd", 3, 4, gdal.GDT_Float64, "float64"),
        "hfa_int16.img": written("HFA", "img", 8, 8, i16, "int16"),
        "bt_float32.bt": written("BT", "bt", 5, 3, f32, "float32"),
        "gtiff_pixel_3bands.tif": written("GTiff", "tif", 6, 6, i16, "int16", ["INTERLEAVE=PIXEL"], bands=3),
        "gtiff_jpeg_byte.tif": written("GTiff", "tif", 16, 16, u8, "uint8", ["COMPRESS=JPEG"]),
        "gtiff_packbits_nodata.tif": written("GTiff", "tif", 9, 11, f32, "float32", ["COMPRESS=PACKBITS"],
                                             nodata=-1e32),
        "gtiff_bigtiff_tiled.tif": written("GTiff", "tif", 20, 20, i16, "int16",
                                           ["BIGTIFF=YES", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"]),
        "bmp_byte.bmp": written("BMP", "bmp", 5, 8, u8, "uint8"),
    }
    gtx = {
        "gdal_float32.gtx": written("GTX", "gtx", 4, 5, f32, "float32"),
        "gdal_nodata.gtx": written("GTX", "gtx", 3, 3, f32, "float32", nodata=-88.8888),
    }
    any_ = {
        "asc_float.asc": ("asc", written("AAIGrid", "asc", 5, 4, f32, "float32", nodata=-9999.0)),
        "asc_int.asc": ("asc", written("AAIGrid", "asc", 3, 6, i16, "int16")),
        "xyz_float.xyz": ("xyz", written("XYZ", "xyz", 4, 3, f32, "float32")),
        "gsag_float.grd": ("grd", written("GSAG", "grd", 4, 5, f32, "float32")),
        "gsbg_float.grd": ("grd", grd["gsbg_float32.grd"]),
        "gtiff_deflate.tif": ("tif", written("GTiff", "tif", 10, 10, f32, "float32", ["COMPRESS=DEFLATE"])),
        "png_byte.png": ("png", written("PNG", "png", 8, 8, u8, "uint8")),
        "png_rgb.png": ("png", written("PNG", "png", 4, 4, u8, "uint8", bands=3)),
        "hfa.img": ("img", grd["hfa_int16.img"]),
        "bt.bt": ("bt", grd["bt_float32.bt"]),
        "gtx.gtx": ("gtx", gtx["gdal_float32.gtx"]),
    }
    for folder, seeds in (("grdvsimem", grd), ("gtxvsimem", gtx)):
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(out, folder, name), "wb") as f:
                f.write(data)
    os.makedirs(os.path.join(out, "anyvsimem"), exist_ok=True)
    for name, (ext, data) in any_.items():
        with open(os.path.join(out, "anyvsimem", name), "wb") as f:
            f.write(bytes([EXTENSIONS.index(ext)]) + data)


main()
