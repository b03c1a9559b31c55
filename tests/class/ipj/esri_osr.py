"""GDAL's osr as the reader of ESRI strings, and PROJ as the projection.

Input (the file named by the first argument): a first line naming the task,
then one "code<TAB>ESRI string" per line (the string may be empty).  The
point of each line is the centre of the area of use that EPSG gives the
system of that code.  Every projection is osr's own reading of a system,
exported as PROJ parameters, with the system's figure of the earth and
prime meridian; results are in metres.

  compare  "code x y X Y": (x, y) by EPSG's definition of the code, (X, Y)
           by osr's reading of the string; "code refused" for an empty
           string; "code error <why>" when a side cannot be projected.
  point    "code lon lat X Y": the point in degrees east of Greenwich and
           (X, Y) by osr's reading of the string.
"""
import math
import sys

from osgeo import osr
from pyproj import Transformer

osr.UseExceptions()
DROP = ('+no_defs', '+type=crs', '+wktext')
FIGURE = ('+datum=', '+ellps=', '+a=', '+b=', '+rf=', '+f=', '+R=', '+towgs84=', '+nadgrids=', '+geoidgrids=')


def forward(srs, lon, lat):
    words = [w for w in srs.ExportToProj4().split() if w not in DROP and not w.startswith(FIGURE)]
    a, rf = srs.GetSemiMajor(), srs.GetInvFlattening()
    words += ['+a=%.17g' % a, ('+rf=%.17g' % rf) if rf > 0 else '+b=%.17g' % a]
    pipeline = '+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step ' + ' '.join(words)
    x, y = Transformer.from_pipeline(pipeline).transform(lon, lat)
    if not (math.isfinite(x) and math.isfinite(y)):
        raise ValueError('not projected: ' + pipeline)
    factor = srs.GetLinearUnits()
    return x * factor, y * factor


def epsg(code):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(int(code))
    return srs


def centre(srs):
    area = srs.GetAreaOfUse()
    west, east = area.west_lon_degree, area.east_lon_degree
    if east < west:
        east += 360.0
    lon = (west + east) / 2.0
    if lon > 180.0:
        lon -= 360.0
    return lon, (area.south_lat_degree + area.north_lat_degree) / 2.0


def esri(text):
    srs = osr.SpatialReference()
    srs.ImportFromESRI([text])
    return srs


def main():
    lines = open(sys.argv[1]).read().split('\n')
    task = lines[0]
    for line in lines[1:]:
        if not line:
            continue
        code, _, text = line.partition('\t')
        try:
            reference = epsg(code)
            lon, lat = centre(reference)
            if task == 'compare':
                if not text:
                    print(code, 'refused')
                    continue
                x, y = forward(reference, lon, lat)
                X, Y = forward(esri(text), lon, lat)
                print(code, repr(x), repr(y), repr(X), repr(Y))
            else:
                X, Y = forward(esri(text), lon, lat)
                print(code, repr(lon), repr(lat), repr(X), repr(Y))
        except Exception as e:  # reported per line, the test decides
            print(code, 'error', str(e).replace('\n', ' '))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
