// Statistics and range of a file-backed image read line by line through
// its driver (baseimg_stat.cpp); an image that holds a pager is served by
// the pager's own loops (statpg.h, pg.h).
#pragma once
#include <cstdint>

struct BASEIMG;
struct ST;

// Adds every valid value of the image's lines (its vectors, so a direction
// must be chosen) to the accumulator, which is not reset; an accumulator
// without a base gets 0.  0, or 1 on a line that cannot be read, a value
// the accumulator refuses or a stop request (the accumulator then holds
// the lines done).  Pushes no record of its own.
int16_t sStatistics_BASEIMG(BASEIMG *b, ST *target);
// The smallest and largest value of the image as doubles: the kept
// parameters "ZMIN" and "ZMAX" when the image has a driver and both are
// set, else from its pager or a scan of the driver's lines, then kept in
// those parameters.  Limited to -9.0e31 .. 1.0e32; a range narrower than
// 1.0e-30 is widened to minimum + 1.  0, or 1 on a failure or a stop
// request (nothing kept then).
int16_t sRange_BASEIMG(BASEIMG *b, double *minimum, double *maximum);
