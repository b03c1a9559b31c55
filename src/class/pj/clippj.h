// Projected bounding rectangles and volumes: the output-system box of the
// part of an input rectangle that converts reliably, found from samples on
// lines through the rectangle's centre and through the extreme points, each
// tested by a forward and a reverse conversion.
//
// Rectangles are four doubles by address (minimum X, minimum Y, maximum X,
// maximum Y), replaced by the result.  A tolerance is the largest accepted
// round-trip difference in input units; the dummy or a value <= 0 asks for
// 5e-5 of the smaller side.  With report 0 the rectangle functions leave no
// 21752 or 21754 record (the status still tells).  Statuses: 0 success, 1
// failure.  A null or foreign transform, or a null rectangle pointer, is a
// broken precondition.
#pragma once
#include <cstdint>

struct PJ;

int16_t sProjBoundingRect_PJ(PJ *pj, double *minX, double *minY, double *maxX, double *maxY, double tolerance,
                             uint8_t report);
int16_t sProjBoundingRect3_PJ(PJ *pj, double *minX, double *minY, double *maxX, double *maxY, double tolerance,
                              uint8_t report);
// The rectangle as above, and the resolution (a cell size in input units,
// or the dummy for none) becomes the mean projected cell width and height
// for the same number of cells; 21753 for a resolution neither > 0 nor the
// dummy.
int16_t sProjBoundingRectRes_PJ(PJ *pj, double *minX, double *minY, double *maxX, double *maxY, double *resolution,
                                double tolerance, uint8_t report);
// Six doubles (minimum X, Y, Z, maximum X, Y, Z) replaced by the box of the
// eight converted corners that have no dummy coordinate.  A failed
// conversion leaves the volume unchanged; when no corner is usable the
// volume holds 1e32 minima and -9e31 maxima and the status is 1 with 21754.
int16_t sProjBoundingVolume_PJ(PJ *pj, double volume[6]);
// The sample test: the point converted forward and back; accepted (1) when
// both conversions succeed, the forward point has no dummy or non-finite
// coordinate and neither round-trip difference exceeds the tolerance; then
// x and y hold the projected point.  Records pushed by a failed conversion
// are removed.
int16_t fAcceptPointPJ(PJ *forward, PJ *reverse, double tolerance, double *x, double *y);
