"""GDAL's side of the re-projected snapshot check.

Reads one request per line from the file named by argv[1] and prints one
answer per line.

  picture <png> <width> <height> <seed>
      writes an RGB PNG of smooth colours (a few sinusoids of random phase
      and wavelength per channel, every byte within 16..239, so no pixel is
      white or black); prints "ok"
  warp <png> <ulx> <uly> <lrx> <lry> <s_srs> <t_srs> <xmin> <ymin> <xmax>
       <ymax> <width> <height> <drawn>
      places the PNG with gdal_translate -a_ullr -a_srs, warps it with
      gdalwarp -r bilinear onto the target grid (with an alpha band), and
      compares it with <drawn>: width x height pixels of red, green, blue,
      covered (0 or 1) bytes, top row first; prints "<largest channel
      difference where both cover> <pixels both cover> <pixels only drawn>
      <pixels only warped>"
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy


def picture(path, width, height, seed):
    rng = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:height, 0:width].astype(float)
    channels = []
    for _ in range(3):
        field = numpy.zeros((height, width))
        for _ in range(3):
            wavelength = rng.uniform(600.0, 1200.0)
            angle = rng.uniform(0.0, numpy.pi)
            phase = rng.uniform(0.0, 2 * numpy.pi)
            field += numpy.sin((x * numpy.cos(angle) + y * numpy.sin(angle)) * 2 * numpy.pi / wavelength + phase)
        channels.append(numpy.rint(127.5 + field / 3.0 * 111.0).clip(16, 239).astype(numpy.uint8))
    pixels = numpy.stack(channels, axis=2)
    # An 8-bit RGB PNG with filter 0 on every row (struct and zlib only,
    # without GDAL's start-up time).
    rows = b"".join(b"\0" + pixels[row].tobytes() for row in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) +
                  chunk(b"IEND", b""))
    return "ok"


def warp(args):
    png, ulx, uly, lrx, lry, s_srs, t_srs, xmin, ymin, xmax, ymax, width, height, drawn = args
    width, height = int(width), int(height)
    from osgeo import gdal
    with tempfile.TemporaryDirectory() as folder:
        placed = os.path.join(folder, "placed.tif")
        warped = os.path.join(folder, "warped.tif")
        subprocess.run(["gdal_translate", "-q", "-a_ullr", ulx, uly, lrx, lry, "-a_srs", s_srs, png, placed],
                       check=True)
        subprocess.run(["gdalwarp", "-q", "-r", "bilinear", "-dstalpha", "-t_srs", t_srs, "-te", xmin, ymin, xmax,
                        ymax, "-ts", str(width), str(height), placed, warped], check=True)
        ds = gdal.Open(warped)
        gdal_rgba = ds.ReadAsArray().astype(int)
        ds = None
    ours = numpy.fromfile(drawn, dtype=numpy.uint8).reshape(height, width, 4).astype(int)
    ours_covered = ours[:, :, 3] != 0
    gdal_covered = gdal_rgba[3] == 255
    both = ours_covered & gdal_covered
    largest = 0
    for band in range(3):
        difference = numpy.abs(ours[:, :, band] - gdal_rgba[band])[both]
        if difference.size:
            largest = max(largest, int(difference.max()))
    return "%d %d %d %d" % (largest, int(both.sum()), int((ours_covered & ~gdal_covered).sum()),
                            int((gdal_covered & ~ours_covered).sum()))


def main():
    answers = []
    with open(sys.argv[1]) as requests:
        for line in requests:
            words = line.split()
            if not words:
                continue
            if words[0] == "picture":
                answers.append(picture(words[1], int(words[2]), int(words[3]), int(words[4])))
            elif words[0] == "warp":
                answers.append(warp(words[1:]))
    print("\n".join(answers))


if __name__ == "__main__":
    main()
