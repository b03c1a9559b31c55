// imu: utilities over whole grid images, read vector by vector: statistics
// of a grid (sampled sparsely when large), a shaded-relief grid lit from a
// given inclination and declination, and the typical gradient of a grid
// from which shading takes its vertical scale; and the destructor of a map
// layer's shading object.
//
// Statuses are 16-bit: 0 success, 1 failure with the failing service's
// records on the calling thread's error stack.  Null images or statistics
// objects and foreign handles are fatal assertions.
#pragma once
#include <cstdint>

#include "handle_tag.h"

struct AP;
struct IMG;
struct ITR;
struct ST;
struct VV;

constexpr uint32_t kTag_SHD = MakeTag_SYS("SHD ");

// The shading object of a map layer: its colour transform is owned.
struct SHD {
  AP *ap;
  ITR *itr;
  uint32_t tag;
};

// Adds the grid's values to st; with maxPoints > 0 only every step-th
// vector and every step-th element of it, the step chosen so that about
// maxPoints values are taken.
int16_t sStat_IMU(IMG *img, ST *st, int32_t maxPoints);
// Writes into out (same number of vectors and elements as source) the
// cosine of the angle between the surface normal of each cell and the light
// coming from *inclination degrees above the horizon out of *declination
// degrees; the vertical exaggeration is *scale.  A dummy inclination or
// declination becomes 45; a dummy, non-positive or non-finite scale is
// computed from the grid's typical gradient (2.5 / sStdDiff_IMU, 1 when
// that is 0 or the dummy).  The inclination is limited to 90.  The three
// values are replaced by those used.  Dummy cells give dummies.
int16_t sShad_IMU(IMG *source, IMG *out, double *inclination, double *declination, double *scale);
// The root mean square of the grid's first differences per unit distance
// along and across its vectors, over about 100000 sampled points; the dummy
// when no difference could be formed.
int16_t sStdDiff_IMU(IMG *img, double *result);

// Row kernels of the shading, on Float vectors of at least n elements.
// Slopes are differences per cell: (right - left) / k over the k present
// neighbours (a missing one counts as the cell itself), 0 without any, the
// dummy for a dummy cell.
int16_t sSlopeX(VV *row, VV *slope, int32_t n);
int16_t sSlopeY(VV *previous, VV *current, VV *next, VV *slope, int32_t n);
// result = (l3 - l1 dx - l2 dy) / sqrt(dx^2 + dy^2 + k2); the dummy where a
// slope is.
int16_t sReflectanceIMU(VV *slopeX, VV *slopeY, VV *result, int32_t n, float l1, float l2, float l3, float k2);
// Their run workers for the vector module's walkers (user data: null for
// the slope, the four coefficients for the reflectance).
int16_t sFastSlopeY(void *user, void *previous, void *current, void *next, void *slope, int32_t n, int32_t first,
                    int32_t type);
int16_t sFastRelectanceIMU(void *user, void *slopeX, void *slopeY, void *result, int32_t n, int32_t first,
                           int32_t type);

// Destroys a shading object with its colour transform.
void Destr_SHD(SHD *shd);
