// The grid drivers over GDAL: "d_grdxgd.dll", the platform's own grid
// format, a GeoTIFF profile (tiled 256 x 256, DEFLATE with predictor by
// default, the stored element type, NoData the type's dummy, the scaling as
// band offset and scale, the location as geotransform, parameters as
// metadata items, the projection as ESRI WKT, a rotated grid's system
// without its rotation warp, the rotation being in the geotransform), which
// reads whatever GDAL opens (an integer grid that may hold its type's dummy
// as a value, having no NoData or another one, is handed out in the next
// wider type, the parameter "FILE_TYPE" naming the file's own and
// "FILE_NODATA" its NoData; set before a grid is created, the two make it
// store that type, with that NoData or none, handed out in the wider type
// it is created with); and the fallback "d_anyxgd.dll", which writes TIF in
// the same profile, reads every other raster GDAL opens, and updates a
// PNG's companion (placement, projection, metadata) without touching its
// pixels.
//
// The library registers both factories with the static module registry
// under those names when the program attaches.  GDAL's messages go to the
// calling thread's error stack (24711 with GDAL's text), never to stderr.
#pragma once
#include <cstdint>

#include "dat/dat.h"

struct AP;

// The two factories (DATFACTORY).
void *hCreatGRD_XGD(AP *ap, const char *type, const char *name, const char *code, const char *options,
                    DATCLOSE *close);
void *hCreatANY_XGD(AP *ap, const char *type, const char *name, const char *code, const char *options,
                    DATCLOSE *close);
