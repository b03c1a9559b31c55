// pjimg_compute: the per-type resampling of the projected image.  For a run
// of positions in the source's coordinate system (X and Y runs of doubles,
// the dummy -1.0e32 where a cell has no position) each function samples the
// source pager and writes the value, in the source's element type, to the
// output run.  They are call-backs of sFastProcessEx3_VV with the projected
// image as user data; the two trailing arguments are not used.
//
// Two families, one member per element type: the bilinear family
// sCompute<T>PJIMG (the nearest of the four nodes for a render image), and
// the 4 x 4 family sQSCompute<T>PJIMG (a piecewise-quintic kernel over the
// sixteen nodes around the position, falling back to the bilinear value
// near missing data).  Only positions with 0 <= u < nx - 1 and
// 0 <= v < ny - 1 (u, v in source cells) are sampled; every other position,
// NaN included, gives the dummy.  Integer results are truncated toward zero.
// No result lands on the type's dummy: a bilinear value equal to it steps
// one unit (or to the next float or double) inward, a 4 x 4 value is clamped
// to the type's ordinary range.
#pragma once
#include <cstdint>

#include "pjimg/pjimg.h"

// The bilinear family: status 0.
int16_t sComputeCPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sComputeUSPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sComputeSPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sComputeLPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sComputeFPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sComputeDPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sComputeUCPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sComputeULPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sComputeXLPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sComputeUXLPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);

// The 4 x 4 family: status 0, or 1 when the window reader cannot be made
// (the run's outputs then stay untouched).
int16_t sQSComputeCPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sQSComputeUSPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sQSComputeSPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sQSComputeLPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sQSComputeFPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sQSComputeDPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sQSComputeUCPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sQSComputeULPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sQSComputeXLPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
int16_t sQSComputeUXLPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);

// The member of a family for an element type code 0 to 9 (fatal otherwise).
using PJIMG_COMPUTE = int16_t (*)(void *, void *, void *, void *, int32_t, int32_t, int32_t);
PJIMG_COMPUTE pComputeFunc_PJIMG(int32_t method, int16_t type);
