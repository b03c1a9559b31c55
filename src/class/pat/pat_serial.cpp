// The "PAT" stream of a fill-pattern table: one block holding the object
// header (marker, tag, version 1) and the ten vectors as "VV" streams, in
// the table's order.  Without its stream container the header and the
// vectors follow directly.
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "mobj/maps_serial.h"
#include "pat/pat.h"
#include "pat/pat_local.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_bf.h"
#include "vv/vvv.h"
#include "xdr/xdr.h"

namespace {

constexpr int32_t kVersion = 1;

// What the walk over the patterns' first points and point counts knows.
struct PointWalk {
  int64_t points;  // the length of the point vector
  bool outside;    // a pattern's points leave it
};

// A run of first points and point counts, in place in their vectors' blocks.
int16_t CheckPointRun(void *user, void *firsts, void *counts, int32_t n, int32_t, int32_t) {
  auto *walk = static_cast<PointWalk *>(user);
  const auto *f = static_cast<const char *>(firsts), *c = static_cast<const char *>(counts);
  for (int32_t i = 0; i < n; ++i) {
    int32_t first, count;
    std::memcpy(&first, f + sizeof(int32_t) * i, sizeof first);
    std::memcpy(&count, c + sizeof(int32_t) * i, sizeof count);
    if (first < 0 || count < 0 || int64_t{first} + count > walk->points) {
      walk->outside = true;
      return 1;
    }
  }
  return 0;
}

enum class Check { kSound, kInconsistent, kFailed };

// Vectors of one group share their length, and every pattern's points lie
// inside the point vector, so that no reader indexes outside a vector.  The
// first points and counts are walked a block's run at a time; a block the
// memory manager cannot give fails (its error record stands).
Check Consistent(PAT *pat) {
  const int32_t classes = Len_VV(pat->vv[kClassNumbers_PAT]);
  if (Len_VV(pat->vv[kClassNames_PAT]) != classes) return Check::kInconsistent;
  const int32_t patterns = Len_VV(pat->vv[kNumbers_PAT]);
  for (int32_t v = kFirstPoints_PAT; v < kVectors_PAT; ++v)
    if (v != kPoints_PAT && Len_VV(pat->vv[v]) != patterns) return Check::kInconsistent;
  PointWalk walk{Len_VV(pat->vv[kPoints_PAT]), false};
  if (patterns > 0 &&
      sFastProcessEx2_VV(pat->vv[kFirstPoints_PAT], pat->vv[kPointCounts_PAT], &walk, CheckPointRun, 0, -1, 0, 0) != 0)
    return walk.outside ? Check::kInconsistent : Check::kFailed;
  return Check::kSound;
}

}  // namespace

int16_t sSerial_PAT(PAT *pat, IBF *bf) {
  TRACE_FRAME();
  AssertTag_SYS(pat, kTag_PAT);
  Assert_SYS(bf != nullptr);
  if (!pat->stream && !(pat->stream = hCreat_SR(pat->ap, "PAT"))) return 1;
  if (sStartWrite_SR(pat->stream, bf) != 0 || sStartWriteBlock_SR(pat->stream) != 0) {
    Clean_SR(pat->stream);
    return 1;
  }
  const int64_t origin = bf->xTell();
  XDR xdrs{};
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  GS_HEADER3 header = {{static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kPAT, kVersion}};
  bool written = xdr_GS_HEADER3(&xdrs, &header) != 0;
  EndCoder_MAPS(&xdrs);
  FreeLocksPAT(pat);
  for (int32_t v = 0; written && v < kVectors_PAT; ++v) written = sSerial_VV(pat->vv[v], bf) == 0;
  if (!written || sEndWriteBlock_SR(pat->stream) != 0 || sEndWrite_SR(pat->stream) != 0) {
    bf->xSeek(origin, 0);
    Clean_SR(pat->stream);
    return 1;
  }
  return 0;
}

PAT *hCreatS_PAT(AP *ap, IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && bf != nullptr);
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "PAT");
  PAT *pat = nullptr;
  VV *read = nullptr;
  auto fail = [&]() -> PAT * {
    if (read) Destr_VV(read);
    if (stream) Destr_SR(stream);
    if (pat) Destr_PAT(pat);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  auto bad = [&]() -> PAT * {
    RegistErr_AP(ap, 25301, "hCreatS_PAT");
    SetParmS_AP(ap, "%1", "Pattern");
    return fail();
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  XDR xdrs{};
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, 0);
  GS_HEADER3 header;
  const bool decoded = xdr_GS_HEADER3(&xdrs, &header) != 0;
  EndCoder_MAPS(&xdrs);
  if (!decoded || static_cast<uint32_t>(header.v[0]) != kObjectMarker_XDR || header.v[1] != xdr_type::kPAT ||
      header.v[2] != kVersion)
    return bad();
  // The table holds exactly the stream's content: it starts without
  // vectors, and each vector read takes its place.
  if (!(pat = hCreatBarePAT(ap))) return fail();
  for (int32_t v = 0; v < kVectors_PAT; ++v) {
    if (!(read = hCreatS_VV(ap, bf))) return bad();
    // Stored vectors of another plain element type are converted; vectors
    // of records are no pattern table's.
    if (lRecordType_VV(read) != -1) return bad();
    if (sEType_VV(read) == kTypes_PAT[v]) {
      // The vector read is the table's as it stands rather than being
      // copied into one of its own.
      if (!(pat->vvv[v] = hCreat_VVV(read, 1))) return fail();
      pat->vv[v] = read;
    } else {
      if (sMakeVectorPAT(pat, v) != 0) return fail();
      if (Len_VV(read) > 0 ? Copy_VV(pat->vv[v], read) != 0 : SetLn_VV(pat->vv[v], 0) != 0) return fail();
      Destr_VV(read);
    }
    read = nullptr;
  }
  if (const Check check = Consistent(pat); check != Check::kSound) return check == Check::kFailed ? fail() : bad();
  if (stream && (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0)) return fail();
  pat->stream = stream;
  FreeLocksPAT(pat);
  return pat;
}
