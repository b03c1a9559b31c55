// WMS coordinate-system strings (part of the ipj module's interface).
#pragma once
#include <cstdint>

struct IPJ;

// Sets the system from "EPSG:code" (a geographic code 4000-4999 of the
// "datum" table, a projected code 2000-3999 or from 20000 on of "ipj_pcs")
// or "AUTO:id,unit,lon,lat" (42001 UTM, 42002 transverse Mercator, 42003
// oblique stereographic, centred on the point, on WGS 84 in metres): 0, or
// 1 with 21975 for a string that names nothing, 21976 for an unknown AUTO
// unit, or the tables' errors.  box (minimum X, minimum Y, maximum X,
// maximum Y, in the AUTO unit: 9001 metres, 9102 degrees on WGS 84, or a
// "units" code) may be null; otherwise it is replaced by its projected
// bounding rectangle in the system's metres (a box that does not convert
// fails with the rectangle's errors, the system set).
int16_t sScanWMSCoordString_IPJ(IPJ *ipj, const char *text, double *box);
