"""Pictures of red, green and blue (and alpha) Byte bands written by GDAL,
and the packed colours a colour grid of them holds.

Reads one request per line from the file named by argv[1] and prints one
answer per line.

  make <path> <driver> <bands> <width> <height> <seed> <dummy>
      writes random pixels with the driver (GTiff as PHOTOMETRIC=RGB, with
      an alpha band for 4), some of them of the dummy colour ("r,g,b", or
      "-" for none) and, with 4 bands, some transparent; reads the file
      back and prints its rows, top row first, separated by "|": each
      pixel red + 256 green + 65536 blue + 2^24, or "D" where alpha is 0 or
      the colour is the dummy
"""
import sys

import numpy
from osgeo import gdal


def make(path, driver, bands, width, height, seed, dummy):
    rng = numpy.random.default_rng(seed)
    pixels = rng.integers(0, 256, size=(bands, height, width), dtype=numpy.uint8)
    rgb = None if dummy == "-" else [int(v) for v in dummy.split(",")]
    if rgb:
        mask = rng.random((height, width)) < 0.2
        for band in range(3):
            pixels[band][mask] = rgb[band]
    if bands == 4:
        pixels[3] = rng.choice(numpy.array([0, 128, 255], dtype=numpy.uint8), size=(height, width))
    memory = gdal.GetDriverByName("MEM").Create("", width, height, bands, gdal.GDT_Byte)
    interps = [gdal.GCI_RedBand, gdal.GCI_GreenBand, gdal.GCI_BlueBand, gdal.GCI_AlphaBand]
    for band in range(bands):
        memory.GetRasterBand(band + 1).WriteArray(pixels[band])
        memory.GetRasterBand(band + 1).SetColorInterpretation(interps[band])
    options = ["PHOTOMETRIC=RGB"] + (["ALPHA=YES"] if bands == 4 else []) if driver == "GTiff" else []
    gdal.GetDriverByName(driver).CreateCopy(path, memory, options=options)
    back = gdal.Open(path).ReadAsArray().astype(numpy.int64)
    words = back[0] + 256 * back[1] + 65536 * back[2] + (1 << 24)
    clear = numpy.zeros((height, width), dtype=bool)
    if bands == 4:
        clear |= back[3] == 0
    if rgb:
        clear |= (back[0] == rgb[0]) & (back[1] == rgb[1]) & (back[2] == rgb[2])
    rows = []
    for y in range(height):
        rows.append(" ".join("D" if clear[y, x] else str(words[y, x]) for x in range(width)))
    return "|".join(rows)


def main():
    answers = []
    with open(sys.argv[1]) as requests:
        for line in requests:
            words = line.split()
            if words and words[0] == "make":
                answers.append(make(words[1], words[2], int(words[3]), int(words[4]), int(words[5]), int(words[6]),
                                    words[7]))
    print("\n".join(answers))


if __name__ == "__main__":
    main()
