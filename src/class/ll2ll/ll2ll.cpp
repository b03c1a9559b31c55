// Datum-shift grids: the "LL2LL" stream reader, the file opener and the
// cached bilinear corrections.
#include "ll2ll/ll2ll.h"

#include <cmath>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "gs/gs_platform.h"
#include "ipj/ipj.h"
#include "mp/mp.h"
#include "pg/pg.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace {

constexpr double kDummy = -1.0e32;
constexpr int32_t kLongDummy = -2147483647;
constexpr int32_t kVersion = 1;
// The user's "etc" folder, then the installation's.
constexpr int16_t kFindEtc = 18;
constexpr int16_t kFindNotAsGiven = 1;
constexpr size_t kNameBytes = 1040;

void AssertLL2LL(const LL2LL *ll2ll) { AssertTag_SYS(ll2ll, kTag_LL2LL); }

void BadHeader(AP *ap) {
  RegistErr_AP(ap, 25301, "hCreatS_LL2LL");
  SetParmS_AP(ap, "%1", "LL2LL");
}

// A grid name from a datum transform must name a file of the "etc" folders
// and nothing else: no folder separator, no "..", no drive or root.
bool BareFileName(const std::string &name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

void EndCoder(XDR *xdrs) {
  if (xdrs->x_ops && xdrs->x_ops->x_destroy) xdrs->x_ops->x_destroy(xdrs);
}

float Node(LL2LL *ll2ll, int32_t row, int32_t pagerColumn) {
  if (ll2ll->nodes) return ll2ll->nodes[static_cast<int64_t>(row) * 2 * ll2ll->columns + pagerColumn];
  const void *at = pPtr_PPG(ll2ll->grid->pointerPager, row, pagerColumn);
  if (!at) return GS_R4DM;  // a block that cannot be locked has no correction
  float value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Copies the values of a grid that fits kNodeCopyBytes_LL2LL out of the
// pager, row by row (each row's values lie together in the pager's blocks),
// so that loading a cell does not go through the pager's locks.  A grid
// without the copy reads the pager.
void CopyNodes(LL2LL *ll2ll) {
  const int64_t values = static_cast<int64_t>(ll2ll->rows) * 2 * ll2ll->columns;
  if (values * static_cast<int64_t>(sizeof(float)) > kNodeCopyBytes_LL2LL) return;
  auto *nodes = static_cast<float *>(IAlloc_MP(hGethMP_AP(ll2ll->ap), static_cast<int32_t>(values * sizeof(float)),
                                               "hCreatS_LL2LL", __FILE__, __LINE__, 0));
  if (!nodes) return;
  for (int32_t r = 0; r < ll2ll->rows; ++r)
    for (int32_t k = 0; k < 2 * ll2ll->columns; ++k)
      nodes[static_cast<int64_t>(r) * 2 * ll2ll->columns + k] = Node(ll2ll, r, k);
  ll2ll->nodes = nodes;
}

// Loads the coefficients of cell (c, r) into the cache; false when one of
// its nodes has no correction.
bool LoadCell(LL2LL *ll2ll, int32_t c, int32_t r) {
  ll2ll->cachedColumn = c;
  ll2ll->cachedRow = r;
  ll2ll->cachedInvalid = 1;
  const int32_t k = 2 * c;
  // The cell after the last column of a grid that closes the circle has
  // the first column as its far side.
  const int32_t n = c + 1 < ll2ll->columns ? k + 2 : 0;
  // A(c,r), A(c,r+1), B(c,r), B(c,r+1), A(c+1,r), A(c+1,r+1), B(c+1,r),
  // B(c+1,r+1).
  const float nodes[8] = {Node(ll2ll, r, k),         Node(ll2ll, r + 1, k),    Node(ll2ll, r, k + 1),
                          Node(ll2ll, r + 1, k + 1), Node(ll2ll, r, n),        Node(ll2ll, r + 1, n),
                          Node(ll2ll, r, n + 1),     Node(ll2ll, r + 1, n + 1)};
  for (float node : nodes) {
    // A value that is not a number would turn every point of the cell into
    // one; such a node counts as missing, like the dummy.
    if (node == GS_R4DM || !std::isfinite(node)) return false;
  }
  const double a0 = nodes[0], a1 = nodes[1], b0 = nodes[2], b1 = nodes[3];
  const double a0n = nodes[4], a1n = nodes[5], b0n = nodes[6], b1n = nodes[7];
  double *q = ll2ll->coefficients;
  q[0] = a0;
  q[1] = (a0n - a0) / ll2ll->spacingX;
  q[2] = a1;
  q[3] = (a1n - a1) / ll2ll->spacingX;
  q[4] = b0;
  q[5] = (b0n - b0) / ll2ll->spacingX;
  q[6] = b1;
  q[7] = (b1n - b1) / ll2ll->spacingX;
  ll2ll->cellOriginX = c * ll2ll->spacingX + ll2ll->originX;
  ll2ll->cellOriginY = r * ll2ll->spacingY + ll2ll->originY;
  ll2ll->cachedInvalid = 0;
  return true;
}

// Moves the correction (sign +1 in, -1 out) onto the point.
void Convert(LL2LL *ll2ll, double *x, double *y, double *z, double sign) {
  AssertLL2LL(ll2ll);
  Assert_SYS(x != nullptr && y != nullptr && z != nullptr);
  if (*x == kDummy || *y == kDummy) {
    *x = *y = kDummy;
    return;
  }
  double dx = kDummy, dy = kDummy;
  if (*z == kDummy) {
    Correction_LL2LL(ll2ll, *x, *y, &dx, &dy);
  } else {
    // A grid shift carries no height.
    Correction2_LL2LL(ll2ll, *x, *y, &dx, &dy, z);
  }
  if (dx == kDummy) return;
  *x += sign * dx;
  *y += sign * dy;
}

}  // namespace

LL2LL *hCreatLL2LL(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  auto *ll2ll = static_cast<LL2LL *>(
      IAlloc_MP(hGethMP_AP(ap), static_cast<int32_t>(sizeof(LL2LL)), "hCreatLL2LL", __FILE__, __LINE__, 0));
  if (!ll2ll) return nullptr;
  std::memset(ll2ll, 0, sizeof *ll2ll);
  ll2ll->ap = ap;
  ll2ll->originX = ll2ll->spacingX = ll2ll->originY = ll2ll->spacingY = kDummy;
  ll2ll->columns = ll2ll->rows = kLongDummy;
  ll2ll->cachedColumn = ll2ll->cachedRow = -1;
  ll2ll->cellOriginX = ll2ll->cellOriginY = kDummy;
  for (double &q : ll2ll->coefficients) q = kDummy;
  ll2ll->tag = kTag_LL2LL;
  return ll2ll;
}

void Destr_LL2LL(LL2LL *ll2ll) {
  TRACE_FRAME();
  AssertLL2LL(ll2ll);
  if (ll2ll->nodes) Free_MP(hGethMP_AP(ll2ll->ap), ll2ll->nodes);
  if (ll2ll->keptStream) Destr_SR(ll2ll->keptStream);
  if (ll2ll->grid) Destr_PG(ll2ll->grid);
  if (ll2ll->input) Destr_IPJ(ll2ll->input);
  if (ll2ll->output) Destr_IPJ(ll2ll->output);
  ll2ll->tag = 0;
  Free_MP(hGethMP_AP(ll2ll->ap), ll2ll);
}

LL2LL *hCreatS_LL2LL(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "LL2LL");
  LL2LL *ll2ll = nullptr;
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> LL2LL * {
    if (coder) EndCoder(&xdrs);
    if (stream) Destr_SR(stream);
    if (ll2ll) Destr_LL2LL(ll2ll);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  // Data without the wrapper is read with the legacy strings, as is a
  // stream whose flags word is not exactly 1.
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, stream && lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;
  GS_HEADER3EXT header{};
  if (!xdr_GS_HEADER3EXT(&xdrs, &header) || header.v[0] != static_cast<int32_t>(kObjectMarker_XDR) ||
      header.v[1] != static_cast<int32_t>(kTag_LL2LL) || header.v[2] != kVersion) {
    BadHeader(ap);
    return fail();
  }
  // A lattice without a positive, finite spacing on both axes cannot be
  // evaluated.
  const double spacingX = header.d[1], spacingY = header.d[3];
  if (!(std::isfinite(spacingX) && spacingX > 0.0 && std::isfinite(spacingY) && spacingY > 0.0)) {
    BadHeader(ap);
    return fail();
  }
  ll2ll = hCreatLL2LL(ap);
  if (!ll2ll) return fail();
  ll2ll->grid = hCreatS_PG(bf);
  if (!ll2ll->grid) return fail();
  // Nodes are float32 pairs, and an interpolation needs at least one cell.
  if (sEType_PG(ll2ll->grid) != kFloat_GS || lNcols_PG(ll2ll->grid) / 2 < 2 || lNrows_PG(ll2ll->grid) < 2) {
    BadHeader(ap);
    return fail();
  }
  ll2ll->input = hCreatS_IPJ(bf);
  if (!ll2ll->input) return fail();
  ll2ll->output = hCreatS_IPJ(bf);
  if (!ll2ll->output) return fail();
  ll2ll->originX = header.d[0];
  ll2ll->spacingX = spacingX;
  ll2ll->originY = header.d[2];
  ll2ll->spacingY = spacingY;
  ll2ll->columns = lNcols_PG(ll2ll->grid) / 2;
  ll2ll->rows = lNrows_PG(ll2ll->grid);
  if (eProjType_IPJ(ll2ll->input) == 1) ll2ll->longitudeWrap = LongitudeWrap_LL2LL(ll2ll->columns, spacingX);
  CopyNodes(ll2ll);
  if (stream && (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0)) return fail();
  EndCoder(&xdrs);
  ll2ll->keptStream = stream;
  return ll2ll;
}

LL2LL *hCreat_LL2LL(AP *ap, const char *name) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr);
  std::string file(name, strnlen(name, kNameBytes - 1));
  file = file.substr(0, file.find(':'));
  const bool bare = BareFileName(file);
  file += ".ll2";
  char found[kNameBytes] = {};
  if (!bare || sFindG_GS(file.c_str(), "", kFindNotAsGiven, kFindEtc, 0, found, sizeof found) != 0) {
    RegistErr_AP(ap, 21749, "hCreat_LL2LL");
    SetParmS_AP(ap, "%1", file.c_str());
    return nullptr;
  }
  IBF *bf = IBF::ipCreateFile(ap, found, kReadOnly_BF);
  if (!bf) return nullptr;
  LL2LL *ll2ll = hCreatS_LL2LL(bf);
  bf->Destroy();
  return ll2ll;
}

int16_t LongitudeWrap_LL2LL(int32_t columns, double spacing) {
  const double tolerance = 360.0 * 1e-9;
  if (!(spacing > 0.0) || columns < 2) return 0;
  if ((columns - 1.0) * spacing >= 360.0 - tolerance) return 1;
  return std::fabs(columns * spacing - 360.0) <= tolerance ? 2 : 0;
}

double WrapLongitude_LL2LL(double longitude, double origin) {
  if (!std::isfinite(longitude) || !std::isfinite(origin)) return longitude;
  double offset = std::fmod(longitude - origin, 360.0);
  if (offset < 0.0) offset += 360.0;
  // A small negative offset rounds up to a whole turn.
  if (offset >= 360.0) offset = 0.0;
  return origin + offset;
}

void Correction_LL2LL(LL2LL *ll2ll, double x, double y, double *dx, double *dy) {
  AssertLL2LL(ll2ll);
  Assert_SYS(dx != nullptr && dy != nullptr);
  Assert_SYS(ll2ll->spacingX > 0.0);
  *dx = *dy = kDummy;
  if (ll2ll->longitudeWrap) x = WrapLongitude_LL2LL(x, ll2ll->originX);
  // The cell is found and range-checked in double, so a point far away or
  // not a number never reaches an integer conversion.  A grid that closes
  // the circle has one more cell, after its last column.
  const double cells = ll2ll->columns - (ll2ll->longitudeWrap == 2 ? 0.0 : 1.0);
  const double fc = std::trunc((x - ll2ll->originX) / ll2ll->spacingX);
  const double fr = std::trunc((y - ll2ll->originY) * (1.0 / ll2ll->spacingY));
  if (!(fc >= 0.0 && fc < cells && fr >= 0.0 && fr < ll2ll->rows - 1.0)) return;
  const auto c = static_cast<int32_t>(fc), r = static_cast<int32_t>(fr);
  if (c != ll2ll->cachedColumn || r != ll2ll->cachedRow) {
    if (!LoadCell(ll2ll, c, r)) return;
  } else if (ll2ll->cachedInvalid) {
    return;
  }
  const double *q = ll2ll->coefficients;
  const double u = x - ll2ll->cellOriginX;
  const double v = (y - ll2ll->cellOriginY) / ll2ll->spacingY;
  const double a0 = q[0] + q[1] * u, a1 = q[2] + q[3] * u;
  const double b0 = q[4] + q[5] * u, b1 = q[6] + q[7] * u;
  *dx = a0 + (a1 - a0) * v;
  *dy = b0 + (b1 - b0) * v;
}

void Correction2_LL2LL(LL2LL *ll2ll, double x, double y, double *dx, double *dy, double *dz) {
  Assert_SYS(dz != nullptr);
  Correction_LL2LL(ll2ll, x, y, dx, dy);
  *dz = kDummy;
}

void ConvertInXYZ_LL2LL(LL2LL *ll2ll, double *x, double *y, double *z) { Convert(ll2ll, x, y, z, 1.0); }

void ConvertOutXYZ_LL2LL(LL2LL *ll2ll, double *x, double *y, double *z) { Convert(ll2ll, x, y, z, -1.0); }

IPJ *hGetInIPJ_LL2LL(LL2LL *ll2ll) { return ll2ll ? ll2ll->input : nullptr; }

IPJ *hGetOutIPJ_LL2LL(LL2LL *ll2ll) { return ll2ll ? ll2ll->output : nullptr; }
