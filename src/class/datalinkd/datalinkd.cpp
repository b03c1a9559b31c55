// Data links: the class table, reading and writing the "DataLinkD" stream,
// and the base operations that fall back on the snapshot.
#include "datalinkd/datalinkd.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs_string.h"
#include "ipj/ipj_class.h"
#include "mobj/maps_serial.h"
#include "mp/mp.h"
#include "snpsht/snpsht.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace {

// Copies each field across, the eight data4 bytes by memcpy; FromRecord below does the reverse, so
// an identifier written by sSerial compares equal after ipCreate reads it back.
GS_GUID ToRecord(const port::com::GUID &id) {
  GS_GUID out;
  out.data1 = id.data1;
  out.data2 = id.data2;
  out.data3 = id.data3;
  std::memcpy(out.data4, id.data4, 8);
  return out;
}

port::com::GUID FromRecord(const GS_GUID &id) {
  port::com::GUID out;
  out.data1 = id.data1;
  out.data2 = id.data2;
  out.data3 = id.data3;
  std::memcpy(out.data4, id.data4, 8);
  return out;
}

// Registry of concrete makers, holding at most one entry per identifier and guarded by its lock;
// reaching it through the function-local static in Classes means it exists whenever the first
// registration or lookup runs, whatever the static initialisation order.
struct ClassTable {
  std::mutex lock;
  std::vector<std::pair<port::com::GUID, Maker_DATALINKD>> makers;
};

ClassTable &Classes() {
  static ClassTable table;
  return table;
}

// Linear scan under the lock; the maker pointer is returned by value, so ipCreate calls it after
// the lock is released; null when no class registered the identifier.
Maker_DATALINKD FindMaker(const port::com::GUID &id) {
  ClassTable &table = Classes();
  std::lock_guard<std::mutex> hold(table.lock);
  for (const auto &entry : table.makers)
    if (entry.first == id) return entry.second;
  return nullptr;
}

}  // namespace

// Registering a known identifier replaces its maker, or erases it when the maker is null; an
// unknown identifier with a null maker changes nothing. Example: (A,f) adds, then (A,g) replaces
// f, then (A,null) removes A.
void RegisterClass_DATALINKD(const port::com::GUID &id, Maker_DATALINKD maker) {
  ClassTable &table = Classes();
  std::lock_guard<std::mutex> hold(table.lock);
  for (auto it = table.makers.begin(); it != table.makers.end(); ++it)
    if (it->first == id) {
      if (maker) {
        it->second = maker;
      } else {
        table.makers.erase(it);
      }
      return;
    }
  if (maker) table.makers.emplace_back(id, maker);
}

// Reads in the order sSerial writes: the record, then count name bytes, then whatever the maker's
// constructor reads. Every failure path goes through fail(), which seeks the byte file back to
// where it was on entry.
IDataLinkD *IDataLinkD::ipCreate(IBF *bf, MVIEW *view, const char *viewName, const char *groupName) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  MP *mp = hGethMP_AP(ap);
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "DataLinkD");
  DataLinkD *link = nullptr;
  char *name = nullptr;
  XDR xdrs{};
  bool coder = false;
  // Owns only what exists so far: before a maker succeeds the stream is destroyed here; afterwards
  // link->Destroy releases it through the destructor.
  auto fail = [&]() -> IDataLinkD * {
    if (coder) EndCoder_MAPS(&xdrs);
    if (link) {
      link->Destroy();
    } else if (stream) {
      Destr_SR(stream);
    }
    if (name) Free_MP(mp, name);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  // Registers 25301 and then fails; fail() alone serves allocation, read and maker failures, which
  // leave their own error.
  auto bad = [&]() -> IDataLinkD * {
    RegistErr_AP(ap, 25301, "IDataLinkD::ipCreate");
    SetParmS_AP(ap, "%1", "DataLinkD");
    return fail();
  };
  // A payload that does not start with a link stream is no link.
  if (!stream || sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0) return bad();
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, 0);
  coder = true;
  DATALINKD_RECORD record{};
  if (!xdr_DATALINKD_RECORD(&xdrs, &record) || static_cast<uint32_t>(record.a) != kObjectMarker_XDR ||
      !(FromRecord(record.g1) == kClassId_DATALINKD))
    return bad();
  EndCoder_MAPS(&xdrs);
  coder = false;
  // The name count must fit its room and the block before it is read.
  const int32_t count = record.c;
  // count includes the terminating zero, so an empty name has count 1; the 1040 bound matches
  // name_ so SetLinkName's copy fits, and the bytes-left check stops a corrupt count from reading
  // past the block.
  if (count < 1 || count > kNameSize_DATALINKD || count > xBytesLeft_MAPS(stream, bf)) return bad();
  name = static_cast<char *>(IAlloc_MP(mp, count, "IDataLinkD::ipCreate", __FILE__, __LINE__, 0));
  if (!name || bf->sRead(name, count) != 0) return fail();
  // The last byte must be the zero, so the name is a terminated string inside its buffer before it
  // is copied.
  if (name[count - 1] != 0) return bad();
  Maker_DATALINKD maker = FindMaker(FromRecord(record.g2));
  if (!maker) return bad();
  link = maker(stream, bf, view, viewName, groupName);
  if (!link) return fail();
  // Cleared so that fail() cannot destroy the stream a second time; the link, even a failed one,
  // now releases it.
  stream = nullptr;  // the link's from here on
  // A link that did not fail but came back without a snapshot takes one from its source; a refresh
  // returns 0 without a usable source, so such a link may still be returned without a snapshot.
  if (!link->Failed() && !link->ipGetSnapShot() && link->sRefreshSnapShot() != 0) return fail();
  link->SetLinkName(name);
  if (link->Failed() || sEndRead_SR(link->stream_) != 0) return fail();
  Free_MP(mp, name);
  return link;
}

// The snapshot is read from the byte file right after the name; when it cannot be read, word_
// becomes 1, which Failed() reports to ipCreate.
DataLinkD::DataLinkD(const char *className, SR *stream, IBF *bf, MVIEW *view)
    : ZovBase(bf->hGethAP(), className), stream_(stream), view_(view), classId_(kClassId_DATALINKD) {
  TRACE_FRAME();
  if (!(snapshot_ = ISnapShot::ipCreate(bf))) word_ = 1;
}

// Zeroing classId_ last makes Check assert if this memory is used again through a stale pointer
// while it is unchanged.
DataLinkD::~DataLinkD() {
  TRACE_FRAME();
  Check();
  if (snapshot_) snapshot_->Destroy();
  if (stream_) Destr_SR(stream_);
  std::memset(&classId_, 0, sizeof classId_);
}

void DataLinkD::Check() const { Assert_SYS(classId_ == kClassId_DATALINKD); }

// delete this: links must come from new, which makers are expected to use.
void DataLinkD::Destroy() {
  Check();
  delete this;
}

int16_t DataLinkD::bIsValid() {
  Check();
  return bSubIsValid();
}

const char *DataLinkD::pcGetLinkName() {
  Check();
  return name_;
}

void DataLinkD::SetLinkName(const char *name) {
  Check();
  Assert_SYS(name != nullptr);
  strcpy_GS(name_, name, kNameSize_DATALINKD);
}

// Writes what ipCreate reads: record (marker, base identifier, 0, name count, concrete
// identifier), name with its zero, snapshot, then the concrete part. On failure the file position
// is restored and the stream cleaned.
int16_t DataLinkD::sSerial(IBF *bf) {
  TRACE_FRAME();
  Check();
  Assert_SYS(bf != nullptr);
  const int64_t origin = bf->xTell();
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    bf->xSeek(origin, 0);
    if (stream_) Clean_SR(stream_);
    return 1;
  };
  // Without a snapshot the record could not be read back: the link is not
  // written rather than written unreadable.
  if (!snapshot_) sRefreshSnapShot();
  if (!snapshot_) {
    RegistErr_AP(ap_, 10000, "IDataLinkD::sSerial");
    SetParmS_AP(ap_, "%1", "Writing a data link");
    SetParmS_AP(ap_, "%2", "it has no snapshot of its source");
    return 1;
  }
  // The stream kept from reading is reused; a new one is made only for a link that has none.
  if (!stream_ && !(stream_ = hCreat_SR(ap_, "DataLinkD"))) return 1;
  if (sStartWrite_SR(stream_, bf) != 0 || sStartWriteBlock_SR(stream_) != 0) return fail();
  // strlen plus the zero, e.g. "ab" gives 3, inside the 1 to 1040 range ipCreate accepts.
  const int32_t count = static_cast<int32_t>(std::strlen(name_) + 1);
  port::com::GUID concrete{};
  GetClassID(&concrete);
  DATALINKD_RECORD record{static_cast<int32_t>(kObjectMarker_XDR), ToRecord(kClassId_DATALINKD), 0, count,
                          ToRecord(concrete)};
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  if (!xdr_DATALINKD_RECORD(&xdrs, &record)) return fail();
  EndCoder_MAPS(&xdrs);
  coder = false;
  if (bf->sWrite(name_, count) != 0 || snapshot_->sSerial(bf) != 0 || sSubSerial(bf) != 0 ||
      sEndWrite_SR(stream_) != 0)
    return fail();
  return 0;
}

// A usable source answers itself; otherwise the snapshot's coordinate system is copied into ipj.
int16_t DataLinkD::sGetIPJ(IIPJ *ipj) {
  TRACE_FRAME();
  Check();
  Assert_SYS(ipj != nullptr);
  if (bSubIsValid()) return sSubGetIPJ(ipj);
  Assert_SYS(snapshot_ != nullptr);
  return sCopy_IPJ(ipj->hIPJ(), snapshot_->ipGetIPJ()->hIPJ());
}

int16_t DataLinkD::sGetAOI(double *extent, IIPJ *ipj) {
  TRACE_FRAME();
  Check();
  Assert_SYS(extent != nullptr && ipj != nullptr);
  if (bSubIsValid()) return sSubGetAOI(extent, ipj);
  Assert_SYS(snapshot_ != nullptr);
  return snapshot_->sGetExtents(extent);
}

int16_t DataLinkD::sRenderXPD(port::draw::Xpd *target, IIPJ *ipj, double resolution) {
  TRACE_FRAME();
  Check();
  Assert_SYS(target != nullptr && ipj != nullptr);
  if (bSubIsValid()) return sSubRenderXPD(target, ipj, resolution);
  Assert_SYS(snapshot_ != nullptr);
  return snapshot_->sRenderXPD(target, ipj);
}

// The new snapshot is taken before the old one is destroyed, so a source that gives none leaves
// the old snapshot in place.
int16_t DataLinkD::sRefreshSnapShot() {
  TRACE_FRAME();
  Check();
  if (!bSubIsValid()) return 0;
  ISnapShot *fresh = ipSubGetSnapShot();
  if (!fresh) return 1;
  if (snapshot_) snapshot_->Destroy();
  snapshot_ = fresh;
  return 0;
}
