// pjimg: the projected image.  An implementation put in front of an image's
// current implementation (img.h) so that the same handle presents the image
// resampled onto a regular grid of another coordinate system.  Its values,
// system and geometry cannot be changed (24607); reading a line computes it
// from the source on demand (pjimg_read.cpp), and the whole image is
// computed once into an output pager when it is wanted as a pager or read
// across the source's natural direction.
//
// Operation slots of its table: 0, 5, 6, 9 to 14, 18, 20, 24 to 29, 37 to
// 46, 48 and 49 are its own; the others are the source's operations with
// the source's objects, copied at creation.
//
// Statuses are 16-bit: 0 success, 1 failure with records on the error
// stack.  A null object, a wrong tag, a null pointer argument and indices
// outside the output grid are fatal assertions.
#pragma once
#include <cstdint>

#include "gs/gs_types.h"
#include "handle_tag.h"
#include "img/img.h"

struct AP;
struct IMG;
struct IPJ;
struct MP;
struct PG;
struct PJ;
struct VV;

// The tag bytes "IMG" and 0x97.
constexpr uint32_t kTag_PJIMG = 0x97474D49;

// Location record of an image: point separations, origin (centre of the
// first cell) and rotation in degrees; the layout of IMG_INFO.
struct PJIMG_GEOMETRY {
  double dx, dy;
  double x0, y0;
  double rotation;
};
static_assert(sizeof(PJIMG_GEOMETRY) == sizeof(IMG_INFO), "the geometry is an image location record");

struct PJIMG {
  IMG_IMPL impl;     // first: the table's address is the object's
  IMG_IMPL *next;    // the source implementation, returned by destruction
  AP *ap;
  MP *mp;
  PJ *forward;       // source system to target, owned
  PJ *inverse;       // target to source, owned
  IPJ *target;       // owned copy of the target system
  int16_t kx;        // current orientation: 1 (or 0) rows, -1 columns
  int16_t sourceKx;  // the source's orientation at creation
  GS_TYPE elementType;  // the type the source hands values out in
  int16_t sourcePagerFetched;
  PG *sourcePager;   // the source's pager, owned by the source
  int32_t sourceColumns;
  int32_t sourceRows;
  PJIMG_GEOMETRY sourceGeometry;
  int32_t nx;        // output size
  int32_t ny;
  PG *outputPager;   // the whole projected image, owned; null until wanted
  VV *x, *y, *z;     // work coordinates (Double), memory based
  VV *data;          // work values (element type), memory based
  PJIMG_GEOMETRY outputGeometry;  // rotation always 0
  int16_t renderFlag;   // non-zero: take the nearest node instead of blending
  int16_t colourData;   // 32-bit values are packed colours
  int16_t mmx;          // the packed-integer colour blend is used
  int32_t method;       // 0 the bilinear family, 1 the 4 x 4 family
  uint32_t tag;
};

// ---------------------------------------------------------------- creation (pjimg.cpp)
// sInheritXY_PJIMG with the same cell size in X and Y.
int16_t sInherit_PJIMG(IMG *img, IPJ *target, double cell, double margin);
// Puts a projected image into target in front of the image's current
// implementation.  cellX and cellY are both the dummy (chosen from the
// projected extent) or both > 0; margin is a percentage of the projected
// extent added on each side (dummy: 1 %).  With the image's own system and
// dummy cells nothing is done.  On failure the handle is unchanged; a grid
// that cannot be chosen is 24610 unless another error is on the stack.
int16_t sInheritXY_PJIMG(IMG *img, IPJ *target, double cellX, double cellY, double margin);
// The object and its table over the image's current implementation, not yet
// inserted; null when memory, the source's location or a work vector cannot
// be had.  Transforms and target are set by the caller.
PJIMG *hCreatePJIMG(IMG *img);
// Chooses the output grid (forward, inverse transforms set); 1 on failure.
int16_t sInitProjectedIMG(PJIMG *pj, IMG *img, double cellX, double cellY, double margin);

// ---------------------------------------------------------------- own slots (pjimg.cpp)
IMG_IMPL *hDestr_PJIMG(PJIMG *pj);
int16_t sGetIPJ_PJIMG(PJIMG *pj, IPJ *ipj);
int16_t sSetIPJ_PJIMG(PJIMG *pj, IPJ *ipj);
int16_t sGetInfo_PJIMG(PJIMG *pj, IMG_INFO *info);
int16_t sSetInfo_PJIMG(PJIMG *pj, const IMG_INFO *info);
double dQueryComp_PJIMG(PJIMG *pj);
int16_t sOptKX_PJIMG(PJIMG *pj, int16_t kx);
int16_t sQueryKX_PJIMG(PJIMG *pj);
int16_t sQueryWrite_PJIMG(PJIMG *pj);
int16_t sQueryWritePG_PJIMG(PJIMG *pj);
int16_t sQueryPG_PJIMG(PJIMG *pj);
int16_t sSetE_PJIMG(PJIMG *pj, int32_t row, int32_t col, const void *value);
// The source's value at the target-system point (x, y); dummy when the
// point does not convert.
double dGetZ_PJIMG(PJIMG *pj, double x, double y);
// z[i] = the source's value at target-system point (x[i], y[i]); the
// caller's arrays are left as they are.
int16_t sGetZArray_PJIMG(PJIMG *pj, const double *x, const double *y, double *z, int32_t n);
// Where the source's element (col, row) lies in the target system.
int16_t sGetXY_PJIMG(PJIMG *pj, int32_t col, int32_t row, double *x, double *y);
int32_t lNX_PJIMG(PJIMG *pj);
int32_t lNY_PJIMG(PJIMG *pj);
int32_t lNV_PJIMG(PJIMG *pj);
int32_t lNE_PJIMG(PJIMG *pj);
int16_t sWrite_PJIMG(PJIMG *pj, int32_t line, int32_t first, int32_t n, VV *vv);
int16_t sPGToGrid_PJIMG(PJIMG *pj, PG *pg);

// ---------------------------------------------------------------- reading (pjimg_read.cpp)
// n values of output line `line` (a column in orientation -1, else a row)
// from element first, computed from the source, into out.
int16_t sReadPJIMG(PJIMG *pj, int32_t line, int32_t first, int32_t n, VV *out);
// The output coordinates of a line: one point in k (and the last) exact,
// the others dummy when k > 1; zOut all 0.
int16_t sComputeLinePJIMG(PJIMG *pj, int32_t line, int32_t first, int32_t n, int32_t k, double fixedOrigin,
                          double alongOrigin, double fixedStep, double alongStep, VV *fixedOut, VV *alongOut,
                          VV *zOut);
// The control step of a line of n elements: n / 32 within 1..10.
int32_t lControlStep_PJIMG(int32_t n);
// Makes the longitudes of x continuous along the vector (each within 180
// degrees of the previous valid one); answers whether any changed.
int16_t sCorrLongWrapPJIMG(VV *x, bool *changed);
// Brings each valid longitude above hi down by 360, below lo up by 360.
int16_t sRecoverLongPJIMG(VV *x, double lo, double hi);
// Packed-colour resampling of a run (call-back of sFastProcessEx3_VV with
// the projected image as user data): four zero bytes where the position
// has no four valid, non-transparent neighbours.
int16_t sComputeColPJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t first, int32_t type);
// Slots 41 to 43: n = 0 reads to the end of the line.
int16_t sReadX_PJIMG(PJIMG *pj, int32_t col, int32_t firstRow, int32_t n, VV *out);
int16_t sReadY_PJIMG(PJIMG *pj, int32_t row, int32_t firstCol, int32_t n, VV *out);
int16_t sReadV_PJIMG(PJIMG *pj, int32_t line, int32_t first, int32_t n, VV *out);
// The output pager, made on first use; null when it cannot be made.
PG *hGethPG_PJIMG(PJIMG *pj);
int16_t sMakePGPJIMG(PJIMG *pj);
// Computes every line into pg (NY rows, NX columns); 1 on failure or when
// the user stops it (no error record then).
int16_t sGridToPG_PJIMG(PJIMG *pj, PG *pg);
// One element of the output grid, through the output pager.
int16_t sGetE_PJIMG(PJIMG *pj, int32_t row, int32_t col, void *value);
