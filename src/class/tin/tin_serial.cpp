// The "TIN" stream, copies, the CRC, the nodes handed back and the
// coordinate system.  Block 1 holds the 44-byte header record (marker, tag,
// version, node range), the nine vectors as vector streams and the boundary
// polygon; block 2 the coordinate system.  Data written without the stream
// framing is the same sequence straight in the file, without a coordinate
// system.  What a stream gives is checked whole before the network is
// handed out: a network that names nodes or triangles it does not have is
// refused.
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "ipj/ipj.h"
#include "ply/ply.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "tin/tin.h"
#include "tin_local.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_bf.h"
#include "vv/vvv.h"
#include "xdr/xdr.h"

namespace {

// Coordinates equal to this value are refused, as are non-finite ones.
constexpr double kDummy = -1.0e32;

// Only a coder whose operation table has a destroy entry is destroyed.
void EndCoder(XDR *xdrs) {
  if (xdrs->x_ops && xdrs->x_ops->x_destroy) xdrs->x_ops->x_destroy(xdrs);
}

// The error is reported as coming from hCreatS_TIN, with the object name as its parameter.
void Refuse(AP *ap, int16_t number) {
  RegistErr_AP(ap, number, "hCreatS_TIN");
  SetParmS_AP(ap, "%1", "TIN");
}

// The nine vectors in stream order.
VV **Slot(TIN *tin, int i) {
  // This order is the order in which the vectors are written, read, type-checked and copied, so
  // the four must agree. i must be 0 to 8.
  VV **slots[9] = {&tin->x,          &tin->y,         &tin->z,         &tin->joins,  &tin->joinCounts,
                   &tin->joinStarts, &tin->joinFlags, &tin->triangles, &tin->voronoi};
  return slots[i];
}

// An empty vector passes.
bool AllFinite(const std::vector<double> &values) {
  for (double v : values)
    if (v == kDummy || !std::isfinite(v)) return false;
  return true;
}

// The vectors of a network read from outside: types, lengths and every
// index they hold.
bool Consistent(TIN *tin) {
  // The expected element type of each slot, in Slot order. Every vector must also have record type
  // -1.
  static const GS_TYPE types[9] = {kDouble_GS, kDouble_GS, kDouble_GS, kLong_GS, kLong_GS,
                                   kLong_GS,   kChar_GS,   -24,        -32};
  for (int i = 0; i < 9; ++i) {
    VV *vv = *Slot(tin, i);
    if (sEType_VV(vv) != types[i] || lRecordType_VV(vv) != -1) return false;
  }
  const int32_t n = Len_VV(tin->x);
  // y must match x in length. z is either empty, for a network without values, or the same length.
  // There is one join count and one join start per node, and one flag per join.
  if (Len_VV(tin->y) != n || (Len_VV(tin->z) != 0 && Len_VV(tin->z) != n)) return false;
  if (Len_VV(tin->joinCounts) != n || Len_VV(tin->joinStarts) != n) return false;
  if (Len_VV(tin->joinFlags) != Len_VV(tin->joins)) return false;
  std::vector<double> x, y, z;
  std::vector<int32_t> joins, counts, starts;
  std::vector<TIN_TRIANGLE> triangles;
  if (tin_local::ReadAll(tin->x, x) || tin_local::ReadAll(tin->y, y) || tin_local::ReadAll(tin->z, z) ||
      tin_local::ReadAll(tin->joins, joins) || tin_local::ReadAll(tin->joinCounts, counts) ||
      tin_local::ReadAll(tin->joinStarts, starts) || tin_local::ReadAll(tin->triangles, triangles))
    return false;
  if (!AllFinite(x) || !AllFinite(y) || !AllFinite(z)) return false;
  // Each corner must name an existing node, and each neighbour must be -1 or an existing triangle.
  const int64_t t = static_cast<int64_t>(triangles.size());
  for (const TIN_TRIANGLE &tr : triangles) {
    for (int k = 0; k < 3; ++k) {
      if (tr.node[k] < 0 || tr.node[k] >= n) return false;
      if (tr.neighbour[k] < -1 || tr.neighbour[k] >= t) return false;
    }
  }
  const int64_t listed = static_cast<int64_t>(joins.size());
  for (int32_t i = 0; i < n; ++i) {
    // Each node's joins, from start to start + count, must lie inside the join list. The sum is
    // taken in 64 bits so that two large 32-bit values cannot wrap.
    if (counts[i] < 0 || starts[i] < 0 || int64_t{starts[i]} + counts[i] > listed) return false;
  }
  for (int32_t j : joins)
    if (j < 0 || j >= n) return false;
  return true;
}

bool OpenCursors(TIN *tin) {
  // Evaluation stops at the first cursor that cannot be created.
  return (tin->xCursor = hCreat_VVV(tin->x, 0)) && (tin->yCursor = hCreat_VVV(tin->y, 0)) &&
         (tin->zCursor = hCreat_VVV(tin->z, 0)) && (tin->triangleCursor = hCreat_VVV(tin->triangles, 0)) &&
         (tin->voronoiCursor = hCreat_VVV(tin->voronoi, 0));
}

}  // namespace

int16_t sSetIPJ_TIN(TIN *tin, IPJ *ipj) {
  TRACE_FRAME();
  AssertTag_SYS(tin, kTag_TIN);
  Assert_SYS(ipj != nullptr);
  // An empty coordinate system is created on first use, then overwritten with the copy.
  if (!tin->ipj && !(tin->ipj = hCreat_IPJ(tin->ap))) return 1;
  return sCopy_IPJ(tin->ipj, ipj);
}

uint32_t ulCRC_TIN(TIN *tin, uint32_t crc) {
  TRACE_FRAME();
  AssertTag_SYS(tin, kTag_TIN);
  // Only node coordinates, and values when the network has them, go into the CRC. The triangles do
  // not.
  crc = ulCRC_VV(tin->x, crc, 0, 7, 10);
  crc = ulCRC_VV(tin->y, crc, 0, 7, 10);
  if (fIsZValued_TIN(tin)) crc = ulCRC_VV(tin->z, crc, 0, 7, 10);
  return crc;
}

int16_t sGetNodes_TIN(TIN *tin, VV *x, VV *y, VV *z) {
  TRACE_FRAME();
  AssertTag_SYS(tin, kTag_TIN);
  Assert_SYS(x && y && z);
  if (Copy_VV(x, tin->x) || Copy_VV(y, tin->y)) return 1;
  if (fIsZValued_TIN(tin)) return Copy_VV(z, tin->z);
  const int32_t n = Len_VV(tin->x);
  // Without values, z is grown to the node count when it is shorter, never shrunk, and its first n
  // elements are set to the dummy.
  if (Len_VV(z) < n && SetLn_VV(z, n)) return 1;
  return n > 0 ? sDummyN_VV(z, 0, n) : 0;
}

int16_t sCopy_TIN(TIN *destination, TIN *source) {
  TRACE_FRAME();
  AssertTag_SYS(destination, kTag_TIN);
  AssertTag_SYS(source, kTag_TIN);
  if (destination == source) return 0;
  // The copy is made aside and swapped in whole, so that a failure leaves
  // the destination as it was.
  TIN *copy = hCreatEmpty_TIN(destination->ap);
  if (!copy) return 1;
  bool ok = true;
  for (int i = 0; i < 9 && ok; ++i) ok = Copy_VV(*Slot(copy, i), *Slot(source, i)) == 0;
  ok = ok && (!source->ipj || sSetIPJ_TIN(copy, source->ipj) == 0);
  ok = ok && sCopy_PLY(copy->boundary, source->boundary) == 0;
  ok = ok && sExtCopy_SR(&copy->stream, &source->stream) == 0;
  if (!ok) {
    Destr_TIN(copy);
    return 1;
  }
  copy->xmin = source->xmin;
  copy->ymin = source->ymin;
  copy->xmax = source->xmax;
  copy->ymax = source->ymax;
  // The result keeps the destination's AP.
  copy->ap = destination->ap;
  // After the swap, `copy` holds the destination's old contents, which Destr_TIN then releases.
  std::swap(*copy, *destination);
  Destr_TIN(copy);
  return 0;
}

int16_t sSerial_TIN(TIN *tin, IBF *bf) {
  TRACE_FRAME();
  AssertTag_SYS(tin, kTag_TIN);
  Assert_SYS(bf != nullptr);
  // On any failure the file is put back at this position.
  const int64_t origin = bf->xTell();
  // The coordinate system and the stream record are created here if missing, so that both blocks
  // can always be written.
  if (!tin->ipj && !(tin->ipj = hCreat_IPJ(tin->ap))) return 1;
  if (!tin->stream && !(tin->stream = hCreat_SR(tin->ap, "TIN"))) return 1;
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder(&xdrs);
    bf->xSeek(origin, 0);
    Clean_SR(tin->stream);
    return 1;
  };
  if (sStartWrite_SR(tin->stream, bf) || sStartWriteBlock_SR(tin->stream)) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  // Three 32-bit words (marker, tag and version 1) and four doubles make up the 44-byte header.
  int32_t header[3] = {static_cast<int32_t>(kObjectMarker_XDR), static_cast<int32_t>(kTag_TIN), 1};
  double range[4] = {tin->xmin, tin->ymin, tin->xmax, tin->ymax};
  for (int32_t &word : header)
    if (!xdr_GS_INT32(&xdrs, &word)) return fail();
  for (double &value : range)
    if (!xdr_GS_FLOAT64(&xdrs, &value)) return fail();
  for (int i = 0; i < 9; ++i)
    if (sSerial_VV(*Slot(tin, i), bf)) return fail();
  if (sSerial_PLY(tin->boundary, bf)) return fail();
  // Block 1 is closed and block 2, which holds only the coordinate system, is written.
  if (sEndWriteBlock_SR(tin->stream) || sStartWriteBlock_SR(tin->stream) || sSerial_IPJ(tin->ipj, bf) ||
      sEndWriteBlock_SR(tin->stream) || sEndWrite_SR(tin->stream))
    return fail();
  EndCoder(&xdrs);
  return 0;
}

TIN *hCreatS_TIN(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  const int64_t origin = bf->xTell();
  // With no stream framing found, `stream` is null and the block steps below are skipped.
  SR *stream = hCreatBF_SR(bf, "TIN");
  TIN *tin = nullptr;
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> TIN * {
    if (coder) EndCoder(&xdrs);
    if (stream) Destr_SR(stream);
    if (tin) Destr_TIN(tin);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  if (stream && (sStartRead_SR(stream, bf) || sStartReadBlock_SR(stream))) return fail();
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;
  int32_t header[3] = {};
  double range[4] = {};
  bool decoded = true;
  // Once a value fails, the later ones are not decoded.
  for (int32_t &word : header) decoded = decoded && xdr_GS_INT32(&xdrs, &word);
  for (double &value : range) decoded = decoded && xdr_GS_FLOAT64(&xdrs, &value);
  if (!decoded) {
    Refuse(ap, 23412);
    return fail();
  }
  // Any non-negative version is accepted.
  if (header[0] != static_cast<int32_t>(kObjectMarker_XDR) || header[1] != static_cast<int32_t>(kTag_TIN) ||
      header[2] < 0) {
    Refuse(ap, 25321);
    return fail();
  }
  tin = new (std::nothrow) TIN{};
  if (!tin) {
    RegistErr_AP(ap, 12005, "hCreatS_TIN");
    return fail();
  }
  tin->ap = ap;
  tin->tag = kTag_TIN;
  tin->xmin = range[0];
  tin->ymin = range[1];
  tin->xmax = range[2];
  tin->ymax = range[3];
  // The vectors are read in the same slot order as they are written.
  for (int i = 0; i < 9; ++i)
    if (!(*Slot(tin, i) = hCreatS_VV(ap, bf))) return fail();
  if (!(tin->boundary = hCreatS_PLY(ap, bf))) return fail();
  // The check runs before the cursors are opened, so a refused network is destroyed without ever
  // being used.
  if (!Consistent(tin)) {
    Refuse(ap, 25321);
    return fail();
  }
  if (!OpenCursors(tin)) return fail();
  if (stream) {
    if (sEndReadBlock_SR(stream)) return fail();
    if (bQueryMoreBlocks_SR(stream)) {
      if (sStartReadBlock_SR(stream)) return fail();
      if (!(tin->ipj = hCreatS_IPJ(bf))) return fail();
      if (sEndReadBlock_SR(stream)) return fail();
    }
    if (sEndRead_SR(stream)) return fail();
    // Ownership of the stream record passes to the network. `stream` is cleared so that the
    // failure path below destroys it only once, through Destr_TIN.
    tin->stream = stream;
    stream = nullptr;
  }
  // Without a coordinate-system block the network gets the cleared system.
  if (!tin->ipj && !(tin->ipj = hCreat_IPJ(ap))) return fail();
  EndCoder(&xdrs);
  return tin;
}
