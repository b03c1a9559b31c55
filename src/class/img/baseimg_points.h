// Values of the file-backed image at points: the position of a node, the
// grid's value at one point and along a path of points (operation slots 29,
// 27 and 28 of the implementation table), and the file-age test of the
// image's companions.
#pragma once
#include <cstdint>

struct BASEIMG;

// The position of node (column, row), through the projection's forward
// warp when it has one; 1 when the warp fails.
int16_t sGetXY_BASEIMG(BASEIMG *b, int32_t column, int32_t row, double *x, double *y);
// The value at (x, y) in the image's unwarped coordinates, interpolated or
// of the nearest node by the rendering mode; -1.0e32 off the grid, for a
// dummy or NaN coordinate, and when an element cannot be read.
double dGetZ_BASEIMG(BASEIMG *b, double x, double y);
// z[i] for every (x[i], y[i]) as dGetZ_BASEIMG gives it, reading whole
// lines; 1 when a line cannot be read or the line buffers cannot be made.
int16_t sGetZArray_BASEIMG(BASEIMG *b, const double *x, const double *y, double *z, int32_t n);
// 1 when file a was written after file b (or b does not exist); 0 when a
// does not exist, is older or has the same time.
int16_t bFileNewer_IMG(const char *a, const char *b);
