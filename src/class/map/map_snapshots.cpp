// The snapshot list and its "Snapshots" stream: a serial stream
// "SNAPSHOTS" of one block holding a header of four words (marker, type,
// version, count), then per entry its record and its two texts as raw
// bytes with their zeros.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs_string.h"
#include "map/map.h"
#include "mobj/maps_serial.h"
#include "sbf/sbf.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "xdr/xdr.h"

namespace {

void Check(const MAP *map) { AssertTag_SYS(map, kTag_MAP); }

constexpr int32_t kWrittenVersion = 0, kNewestVersion = 1;
// Stored size of a snapshot record.
constexpr int64_t kRecordBytes = 40;

void Refuse(AP *ap, const char *function) {
  RegistErr_AP(ap, 25321, function);
  SetParmS_AP(ap, "%1", "Snapshots");
}

// The stored length of a text field, its zero included.
uint32_t StoredLength(const char *field) { return static_cast<uint32_t>(strnlen(field, kSnapshotText_MAP - 1)) + 1; }

// Entries read from a stream, for the list from index start on.
struct PlacedEntries {
  const SNAPSHOT_MAP *entries;
  int32_t start;
};

// Copies the entries of a run of the list into place.
int16_t PlaceEntries(void *user, void *run, int32_t n, int32_t first, int32_t) {
  const auto *placed = static_cast<const PlacedEntries *>(user);
  std::memcpy(run, placed->entries + (first - placed->start), static_cast<size_t>(n) * sizeof(SNAPSHOT_MAP));
  return 0;
}

}  // namespace

int32_t xdr_SNAPSHOT_MAP(XDR *xdrs, void *record) {
  static_assert(offsetof(SNAPSHOT_RECORD_MAP, secondLength) == offsetof(SNAPSHOT_RECORD_MAP, firstLength) + 4);
  auto *r = static_cast<SNAPSHOT_RECORD_MAP *>(record);
  // The two lengths, then the four doubles, as the coder moves a vector of
  // them (one transfer each on a byte file): the same bytes as field by
  // field.
  return xdr_vector(xdrs, &r->firstLength, 2, sizeof(uint32_t), xdr_GS_UINT32) &&
                 xdr_vector(xdrs, r->rectangle, 4, sizeof(double), xdr_GS_FLOAT64)
             ? 1
             : 0;
}

int16_t sAddSnapshot_MAP(MAP *map, const char *first, const char *second, const double rectangle[4]) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(first != nullptr && second != nullptr && rectangle != nullptr && map->snapshots != nullptr);
  SNAPSHOT_MAP entry{};
  strcpy_GS(entry.first, first, kSnapshotText_MAP);
  strcpy_GS(entry.second, second, kSnapshotText_MAP);
  std::memcpy(entry.rectangle, rectangle, sizeof entry.rectangle);
  return SetE_VV(map->snapshots, Len_VV(map->snapshots), &entry);
}

int16_t sReadSnapshots_MAP(MAP *map, IBF *bf) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(bf != nullptr && map->snapshots != nullptr);
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "SNAPSHOTS");
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    if (stream) Destr_SR(stream);
    bf->xSeek(origin, 0);
    return 1;
  };
  auto bad = [&]() -> int16_t {
    Refuse(map->ap, "sLoadSnapshotsMAP");
    return fail();
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, !stream || lGetFlags_SR(stream) != 1 ? XDR_LEGACY_STRINGS_GS : 0);
  coder = true;
  int32_t header[4] = {};
  if (!HeaderWords_MAPS(&xdrs, header, 4) || static_cast<uint32_t>(header[0]) != kObjectMarker_XDR ||
      header[1] != xdr_type::kSnapshots || header[2] < 0 || header[2] > kNewestVersion || header[3] < 0)
    return bad();
  // Every entry takes at least its record: a count the bytes left cannot
  // hold is refused before anything is kept for it.
  int64_t left = xBytesLeft_SR(stream, bf);
  if (left < 0 || header[3] > left / kRecordBytes) return bad();
  // The end of the entries is fixed while they are read; it is found once,
  // as finding it moves the file to its end and back, which makes a
  // buffered file read its buffer again.
  const int64_t end = bf->xTell() + left;
  std::vector<SNAPSHOT_MAP> entries(static_cast<size_t>(header[3]));
  for (SNAPSHOT_MAP &entry : entries) {
    SNAPSHOT_RECORD_MAP record{};
    if (!xdr_SNAPSHOT_MAP(&xdrs, &record)) return bad();
    const int64_t here = bf->xTell();
    left = here < 0 ? -1 : end - here;
    if (left < 0 || static_cast<int64_t>(record.firstLength) + record.secondLength > left) return bad();
    // Each text keeps its first 239 bytes; it ends at its first zero, or at
    // its length when it holds none, and the field is zero after it, as a
    // text copied in by sAddSnapshot_MAP is.
    char *fields[2] = {entry.first, entry.second};
    const uint32_t lengths[2] = {record.firstLength, record.secondLength};
    for (int i = 0; i < 2; ++i) {
      const uint32_t kept = std::min<uint32_t>(lengths[i], kSnapshotText_MAP - 1);
      if (kept > 0 && bf->sRead(fields[i], static_cast<int32_t>(kept)) != 0) return fail();
      if (lengths[i] > kept && bf->xSeek(static_cast<int64_t>(lengths[i] - kept), 1) < 0) return fail();
      if (xdrs.flags & XDR_LEGACY_STRINGS_GS) LegacyFieldToUTF8_XDR(fields[i], kSnapshotText_MAP);
      const size_t length = strnlen(fields[i], kSnapshotText_MAP - 1);
      std::memset(fields[i] + length, 0, kSnapshotText_MAP - length);
    }
    std::memcpy(entry.rectangle, record.rectangle, sizeof entry.rectangle);
  }
  if (stream && (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0)) return fail();
  EndCoder_MAPS(&xdrs);
  coder = false;
  // The list grows once to its new length and takes the entries a block
  // at a time, instead of one lock of the list per entry.
  const int32_t before = Len_VV(map->snapshots);
  if (int64_t{before} + header[3] > INT32_MAX) return bad();
  PlacedEntries placed{entries.data(), before};
  if (SetLn_VV(map->snapshots, before + header[3]) != 0 ||
      (header[3] > 0 && sFastProcess_VV(map->snapshots, &placed, PlaceEntries, before, header[3], 1) != 0)) {
    SetLn_VV(map->snapshots, before);
    return fail();
  }
  if (map->snapshotStream) Destr_SR(map->snapshotStream);
  map->snapshotStream = stream;
  return 0;
}

int16_t sWriteSnapshots_MAP(MAP *map, IBF *bf) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(bf != nullptr);
  const int64_t origin = bf->xTell();
  if (!map->snapshotStream && !(map->snapshotStream = hCreat_SR(map->ap, "SNAPSHOTS"))) return 1;
  SR *stream = map->snapshotStream;
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    bf->xSeek(origin, 0);
    Clean_SR(stream);
    return 1;
  };
  const int32_t count = map->snapshots ? Len_VV(map->snapshots) : 0;
  int32_t header[4] = {static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kSnapshots, kWrittenVersion, count};
  if (sStartWrite_SR(stream, bf) != 0 || sStartWriteBlock_SR(stream) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  if (!HeaderWords_MAPS(&xdrs, header, 4)) return fail();
  SNAPSHOT_MAP entry;
  for (int32_t i = 0; i < count; ++i) {
    if (GetE_VV(map->snapshots, i, &entry) != 0) return fail();
    SNAPSHOT_RECORD_MAP record{StoredLength(entry.first), StoredLength(entry.second), {}};
    std::memcpy(record.rectangle, entry.rectangle, sizeof record.rectangle);
    if (!xdr_SNAPSHOT_MAP(&xdrs, &record)) return fail();
    // Each text goes with its closing zero in one write.
    for (auto &[text, length] : {std::pair{entry.first, record.firstLength}, {entry.second, record.secondLength}}) {
      text[length - 1] = '\0';
      if (bf->sWrite(text, static_cast<int32_t>(length)) != 0) return fail();
    }
  }
  if (sEndWriteBlock_SR(stream) != 0 || sEndWrite_SR(stream) != 0) return fail();
  EndCoder_MAPS(&xdrs);
  return 0;
}

int16_t sLoadSnapshotsMAP(MAP *map) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(map->file != nullptr);
  if (!sExistObj_SBF(map->file, "Snapshots")) return 0;
  IBF *bf = hCreatStrm_SBF(map->file, "Snapshots", 0);
  if (!bf) return 1;
  const int16_t status = sReadSnapshots_MAP(map, bf);
  bf->Destroy();
  return status;
}

int16_t sSaveSnapshotsMAP(MAP *map) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(map->file != nullptr);
  IBF *bf = hCreatStrm_SBF(map->file, "Snapshots", 1);
  if (!bf) return 1;
  const int16_t status = sWriteSnapshots_MAP(map, bf);
  bf->Destroy();
  return status;
}
