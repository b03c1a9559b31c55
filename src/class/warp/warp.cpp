// Warps: the handle, the creators that need no fit, clearing, control
// points, checksum and comparison.
#include <bit>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ipj/ipj_digits.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "tin/tin.h"
#include "trace.h"
#include "warp/warp_local.h"

using namespace warp_local;

// Creates, clears and frees warp handles in the application's pool, and reads back their control
// points, checksum and equality. Each creator starts from hCreatWARP, which zeroes and tags the
// block and lets ClearWARP put it in the NONE state before the type and record are filled in.
// Destr_WARP runs the same clear before freeing. The type code decides what describes a warp: the
// multipoint types are read through their networks, and every other type through the coefficient
// record, which is checksummed as raw bytes.
static_assert(std::endian::native == std::endian::little, "the record is checksummed as it lies in memory");

WARP *hCreatWARP(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *pool = hGethMP_AP(ap);
  auto *warp = static_cast<WARP *>(IAlloc_MP(pool, static_cast<int32_t>(sizeof(WARP)), "hCreatWARP", __FILE__,
                                             __LINE__, 0));
  if (!warp) return nullptr;
  // The zeroing leaves the stream and network pointers null, so the ClearWARP below has nothing to
  // destroy.
  std::memset(static_cast<void *>(warp), 0, sizeof(WARP));
  warp->ap = ap;
  warp->pool = pool;
  // The tag is set before ClearWARP, which starts by asserting the warp.
  warp->tag = kTag_WARP;
  ClearWARP(warp);
  return warp;
}

WARP *hCreatMatrix_WARP(AP *ap, const MATRIX *matrix) {
  TRACE_FRAME();
  Assert_SYS(matrix != nullptr);
  WARP *warp = hCreatWARP(ap);
  if (!warp) return nullptr;
  warp->Type = warp_type::MATRIX;
  warp->record.Matrix = *matrix;
  // The transform is chosen from the warp's own copy of the matrix, not from the caller's.
  warp->matrixTransform = pGet_3D_3D_MATRIX(&warp->record.Matrix);
  return warp;
}

WARP *hCreatLog_WARP(AP *ap, int16_t logX, int16_t logY) {
  TRACE_FRAME();
  WARP *warp = hCreatWARP(ap);
  if (!warp) return nullptr;
  warp->Type = warp_type::LOG;
  // The log flags are kept as doubles in the first input slots; a nonzero flag means that axis is
  // converted.
  warp->record.Xi[0] = logX;
  warp->record.Yi[0] = logY;
  SetLogLimits(warp);
  return warp;
}

void Destr_WARP(WARP *warp) {
  TRACE_FRAME();
  AssertWarp(warp);
  ClearWARP(warp);
  warp->tag = 0;
  Free_MP(warp->pool, warp);
}

void ClearWARP(WARP *warp) {
  TRACE_FRAME();
  AssertWarp(warp);
  warp->Type = warp_type::NONE;
  DestroyNetworks(warp);
  double *coefficients = warp->record.Xcoef;
  for (int32_t i = 0; i < kCoefficientDoubles_WARP; ++i) coefficients[i] = kDummy;
  SetEmpty_MATRIX(&warp->record.Matrix);
  warp->matrixTransform = nullptr;
  // The pointer is nulled so that clearing an already cleared warp, as Destr_WARP may, destroys
  // nothing twice.
  if (warp->stream) {
    Destr_SR(warp->stream);
    warp->stream = nullptr;
  }
}

int32_t eType_WARP(WARP *warp) {
  AssertWarp(warp);
  return warp->Type;
}

int32_t lPoints_WARP(WARP *warp) {
  AssertWarp(warp);
  switch (warp->Type) {
  case warp_type::TRANS1:
  case warp_type::TRANS2:
  case warp_type::TRANS3:
  case warp_type::QUAD:
    // The code of these types is their point count: TRANS2 stores 2 points, QUAD 4.
    return warp->Type;
  case warp_type::MULTIPOINT:
    return warp->xNetwork ? lNodes_TIN(warp->xNetwork) : 0;
  case warp_type::MULTIPOINT_Y:
    return warp->yNetwork ? lNodes_TIN(warp->yNetwork) : 0;
  default:  // MATRIX, NONE, LOG
    return 0;
  }
}

int16_t sGet_WARP(WARP *warp, int32_t *type, int32_t *count, WARP_POINT *points, int32_t capacity) {
  TRACE_FRAME();
  AssertWarp(warp);
  Assert_SYS(type != nullptr && count != nullptr && capacity >= 0);
  Assert_SYS(points != nullptr || capacity == 0);
  *type = warp->Type;
  int32_t n = lPoints_WARP(warp);
  // The count is cut to the caller's room: a QUAD warp asked with capacity 2 gives its first 2
  // points.
  if (n > capacity) n = capacity;
  *count = 0;
  if (IsMultipoint(warp->Type)) {
    // The networks' nodes, the six boundary points among them.
    if (NetworkPoints(warp, n, points) != 0) return 1;
    *count = n;
    return 0;
  }
  const WARP_RECORD &r = warp->record;
  for (int32_t k = 0; k < n; ++k) points[k] = {r.Xi[k], r.Yi[k], r.Xo[k], r.Yo[k]};
  *count = n;
  return 0;
}

uint32_t ulCRC_WARP(WARP *warp, uint32_t start) {
  TRACE_FRAME();
  AssertWarp(warp);
  // The type is hashed first so that equal records under different types give different checksums.
  uint32_t crc = ulCRCBuff_GS(start, &warp->Type, static_cast<int32_t>(sizeof warp->Type));
  if (warp->Type == warp_type::NONE) return crc;
  if (IsMultipoint(warp->Type)) {
    // MULTIPOINT_Y adds only its Y network.
    if (warp->Type == warp_type::MULTIPOINT && warp->xNetwork) crc = ulCRC_TIN(warp->xNetwork, crc);
    return warp->yNetwork ? ulCRC_TIN(warp->yNetwork, crc) : crc;
  }
  // The whole record, matrix included, goes in as raw bytes, which is why the byte order is
  // asserted above.
  return ulCRCBuff_GS(crc, &warp->record, static_cast<int32_t>(sizeof warp->record));
}

int16_t fCompare_WARP(WARP *a, WARP *b, int32_t digits) {
  TRACE_FRAME();
  AssertWarp(a);
  AssertWarp(b);
  if (a->Type != b->Type) return 0;
  // Two warps of no type both leave points where they are, whatever their
  // records hold (the reader may leave coefficients there): as their CRCs,
  // they are the same warp.
  if (a->Type == warp_type::NONE) return 1;
  const WARP_RECORD &x = a->record, &y = b->record;
  auto same = [digits](double p, double q) { return fCompDouble_IPJ(p, q, digits); };
  if (IsMultipoint(a->Type)) {
    // The networks, and the trend that points outside them follow: a trend
    // read as coefficients need not be the networks' fit.
    // The networks' checksum leaves out the last bits of every value.
    if (digits == 0 ? !SameNetworks(a, b) : ulCRC_WARP(a, 0) != ulCRC_WARP(b, 0)) return 0;
    for (int i = 0; i < 3; ++i)
      if (!same(x.Xcoef[i], y.Xcoef[i]) || !same(x.Ycoef[i], y.Ycoef[i])) return 0;
    return 1;
  }
  // Every other type compares the six trend coefficients and then, for each index k, sixteen
  // values; with 4 x 16 = 64 of them, the 70 doubles of the record are all covered.
  for (int i = 0; i < 3; ++i)
    if (!same(x.Xcoef[i], y.Xcoef[i]) || !same(x.Ycoef[i], y.Ycoef[i])) return 0;
  for (int k = 0; k < 4; ++k) {
    const double pairs[][2] = {{x.Xi[k], y.Xi[k]},   {x.Yi[k], y.Yi[k]},   {x.Xo[k], y.Xo[k]},
                               {x.Yo[k], y.Yo[k]},   {x.Ai[k], y.Ai[k]},   {x.Bi[k], y.Bi[k]},
                               {x.Ci[k], y.Ci[k]},   {x.Ao[k], y.Ao[k]},   {x.Bo[k], y.Bo[k]},
                               {x.Co[k], y.Co[k]},   {x.ABi[k], y.ABi[k]}, {x.ABo[k], y.ABo[k]},
                               {x.Matrix.m[0][k], y.Matrix.m[0][k]}, {x.Matrix.m[1][k], y.Matrix.m[1][k]},
                               {x.Matrix.m[2][k], y.Matrix.m[2][k]}, {x.Matrix.m[3][k], y.Matrix.m[3][k]}};
    for (const auto &pair : pairs)
      if (!same(pair[0], pair[1])) return 0;
  }
  return 1;
}
