// The map's identification ("INFO") and its map-wide state: the "MAP"
// drawing-object stream with the "REG" and "META" streams written with it,
// and the metadata exchange.
#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gfn/gfn.h"
#include "lpt/lpt.h"
#include "map/map.h"
#include "meta/meta.h"
#include "mobj/maps_serial.h"
#include "mobj/mobj.h"
#include "pat/pat.h"
#include "reg/reg.h"
#include "sbf/sbf.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace {

// Asserts that the handle carries the map tag before any field is used.
void Check(const MAP *map) { AssertTag_SYS(map, kTag_MAP); }

// These three words open the "INFO" stream in this order. The version must match exactly, while a
// different revision is only reported to the caller.
constexpr int32_t kMagic = 0x1A50414D;  // "MAP" and 0x1A
constexpr int32_t kVersion = 1000001;
constexpr int32_t kRevision = 1;

// Error 24900, filed under sReadInfo_MAP with the map's name. It is used both for a wrong magic
// word and for a revision word cut short.
void NotAMap(AP *ap, const char *name) {
  RegistErr_AP(ap, 24900, "sReadInfo_MAP");
  SetParmS_AP(ap, "%1", name);
}

// Reads one object that the map keeps in a stream of its own: from the
// stream when the file holds it, else a new empty one.  Null on failure.
template <typename T, typename Read, typename Make>
T *ReadOwnStream(MAP *map, const char *stream, Read read, Make make) {
  // A stream the file lacks is not an error: the object is made empty. A stream that exists but
  // does not open gives null.
  if (!sExistObj_SBF(map->file, stream)) return make(map->ap);
  IBF *bf = hCreatStrm_SBF(map->file, stream, 0);
  if (!bf) return nullptr;
  T *object = read(bf);
  // The buffer is destroyed whatever the read returned, so a null object leaks nothing here.
  bf->Destroy();
  return object;
}

// Writes one such stream.
template <typename T, typename Write>
int16_t WriteOwnStream(MAP *map, const char *stream, T *object, Write write) {
  // Mode 1 opens the stream for writing. A failure to open it counts as a write failure.
  IBF *bf = hCreatStrm_SBF(map->file, stream, 1);
  if (!bf) return 1;
  const int16_t status = write(object, bf);
  bf->Destroy();
  return status;
}

// One serialised object as a long record of the type.
template <typename T, typename Write>
int16_t WriteObjectRecord(MOBJ *mobj, int16_t type, T *object, Write write) {
  // An absent object writes no record and succeeds, so a map without GFN, LPT or PAT still saves.
  if (!object) return 0;
  IBF *bf = ipStartSerialObj_MOBJ(mobj, type);
  // If the object's own write fails, the serial record is left unfinished and 1 is returned.
  if (!bf || write(object, bf) != 0) return 1;
  return sEndSerialObj_MOBJ(mobj);
}

// Replaces what a slot holds with a new object, destroying the old one.
template <typename T, typename Destroy>
void Replace(T **slot, T *object, Destroy destroy) {
  // Callers make the new object before calling this, so a failed read leaves the old object in
  // place.
  if (*slot) destroy(*slot);
  *slot = object;
}

}  // namespace

// Reads the magic word, the version and then the revision if any bytes remain. Both flags are
// cleared first. With no revision word, the revision stays 0, which is below 1, so noRevision is
// set and the call succeeds. A revision of 2 sets later.
int16_t sReadInfo_MAP(AP *ap, const char *name, SBF *file, int16_t *later, int16_t *noRevision) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && file != nullptr && later != nullptr && noRevision != nullptr);
  *later = *noRevision = 0;
  IBF *bf = hCreatStrm_SBF(file, "INFO", 0);
  if (!bf) return 1;
  XDR xdrs{};
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, 0);
  int16_t status = 1;
  int32_t magic = 0, version = 0, revision = 0;
  if (!xdr_GS_INT32(&xdrs, &magic) || magic != kMagic) {
    NotAMap(ap, name);
  } else if (!xdr_GS_INT32(&xdrs, &version) || version != kVersion) {
    RegistErr_AP(ap, 24901, "sReadInfo_MAP");
    SetParmS_AP(ap, "%1", name);
    // Versions are shown as reals: 1000001 becomes about 1.000001.
    SetParmR_AP(ap, "%2", version * 0.000001);
    SetParmR_AP(ap, "%3", kVersion * 0.000001);
  } else {
    const int64_t left = xBytesLeft_MAPS(nullptr, bf);
    // Status stays 1 here, and no error is registered by this function.
    if (left < 0) {
      // The stream cannot be measured: its own records say why.
    } else if (left > 0 && !xdr_GS_INT32(&xdrs, &revision)) {
      NotAMap(ap, name);  // a revision word cut short
    } else {
      if (revision > kRevision) *later = 1;
      if (revision < kRevision) *noRevision = 1;
      status = 0;
    }
  }
  // There is no early return after the coder is made, so it is ended and the buffer destroyed on
  // every path.
  EndCoder_MAPS(&xdrs);
  bf->Destroy();
  return status;
}

int16_t sWriteInfo_MAP(AP *ap, const char *name, SBF *file) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && file != nullptr);
  IBF *bf = hCreatStrm_SBF(file, "INFO", 1);
  if (!bf) return 1;
  XDR xdrs{};
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  int32_t words[3] = {kMagic, kVersion, kRevision};
  const int16_t status = HeaderWords_MAPS(&xdrs, words, 3) ? 0 : 1;
  EndCoder_MAPS(&xdrs);
  bf->Destroy();
  return status;
}

namespace {

// Declared ahead because ReadRecords calls it.
int16_t ReadEachRecord(MAP *map, MOBJ *mobj);

// The records of a "MAP" stream up to its End into the map.  A payload cut
// short by the end of the stream says nothing of its own: the stream is
// then reported as invalid.
int16_t ReadRecords(MAP *map, MOBJ *mobj) {
  // The error count is taken before reading, so a failure that registered nothing of its own gets
  // the generic error 24954 naming "MAP".
  const int16_t before = sNumErrors_AP(map->ap);
  if (ReadEachRecord(map, mobj) == 0) return 0;
  if (sNumErrors_AP(map->ap) == before) {
    RegistErr_AP(map->ap, 24954, "sReadMap_MAP");
    SetParmS_AP(map->ap, "%1", "MAP");
  }
  return 1;
}

int16_t ReadEachRecord(MAP *map, MOBJ *mobj) {
  constexpr const char *kFunction = "sReadMap_MAP";
  // These flags catch a second Name, MinExt or MaxExt record and show whether each required record
  // appeared.
  bool name = false, minExt = false, maxExt = false;
  auto duplicated = [&](int16_t type) -> int16_t {
    ErrObjMAP(map, type, 24903, kFunction, "MAP");
    return 1;
  };
  for (;;) {
    int16_t type = 0;
    int32_t length = 0;
    // A failed record read is reported as error 24902, with the Name type as its parameter.
    if (sReadObj_MOBJ(mobj, &type, &length) != 0) {
      ErrObjMAP(map, kName_MOBJ, 24902, kFunction, "MAP");
      return 1;
    }
    if (type == kEnd_MOBJ) break;
    switch (type) {
      case kName_MOBJ: {
        if (name) return duplicated(type);
        name = true;
        char text[kNameSize_MAP] = {};
        // The name is cut to kNameSize_MAP - 1 bytes. The zero-filled buffer leaves it terminated.
        // A length of 0 reads nothing and stores an empty name.
        const int32_t n = std::min<int32_t>(length, kNameSize_MAP - 1);
        if (n > 0 && sReadData_MOBJ(mobj, pObjDesc_MVIEW(kName_MOBJ), text, n) != 0) return 1;
        std::memcpy(map->localName, text, sizeof text);
        break;
      }
      case kMinExt_MOBJ:
      case kMaxExt_MOBJ: {
        bool &seen = type == kMinExt_MOBJ ? minExt : maxExt;
        if (seen) return duplicated(type);
        seen = true;
        // MinExt fills size[0..1] and MaxExt fills size[2..3], with one element read each.
        if (sReadData_MOBJ(mobj, pObjDesc_MVIEW(type), map->size + (type == kMinExt_MOBJ ? 0 : 2), 1) != 0)
          return 1;
        break;
      }
      case kGFN_MOBJ: {
        GFN *gfn = hCreatS_GFN(ipGetReadBF_MOBJ(mobj));
        if (!gfn) return 1;
        // GFN, LPT and PAT have no duplicate check: a later record replaces the earlier object.
        Replace(&map->gfn, gfn, Destr_GFN);
        break;
      }
      case kLPT_MOBJ: {
        LPT *lpt = hCreatS_LPT(ipGetReadBF_MOBJ(mobj));
        if (!lpt) return 1;
        Replace(&map->lpt, lpt, Destr_LPT);
        break;
      }
      case kPAT_MOBJ: {
        PAT *pat = hCreatS_PAT(map->ap, ipGetReadBF_MOBJ(mobj));
        if (!pat) return 1;
        Replace(&map->pat, pat, Destr_PAT);
        break;
      }
      default:
        break;  // records of other writers are skipped
    }
  }
  // The first missing record in the order Name, MinExt, MaxExt is reported; kEnd_MOBJ stands for
  // none missing. For example, Name and MinExt without MaxExt reports MaxExt.
  const int16_t missing = !name ? kName_MOBJ : !minExt ? kMinExt_MOBJ : !maxExt ? kMaxExt_MOBJ : kEnd_MOBJ;
  if (missing != kEnd_MOBJ) {
    ErrObjMAP(map, missing, 24902, kFunction, "MAP");
    return 1;
  }
  return 0;
}

}  // namespace

// Reads "MAP" records from a buffer the caller gives. Unlike sReadMap_MAP, it does not load REG or
// META.
int16_t sReadMapRecords_MAP(MAP *map, IBF *bf) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(bf != nullptr);
  MOBJ *mobj = hCreat_MOBJ(bf);
  if (!mobj) return 1;
  const int16_t status = ReadRecords(map, mobj);
  Destr_MOBJ(mobj);
  return status;
}

// The order is MAP records, then REG, then META. A later failure leaves the map holding what the
// earlier steps already stored.
int16_t sReadMap_MAP(MAP *map) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(map->file != nullptr);
  MOBJ *mobj = hCreatExt_MOBJ(map->file, "MAP", 0);
  if (!mobj) return 1;
  const int16_t status = ReadRecords(map, mobj);
  Destr_MOBJ(mobj);
  if (status != 0) return 1;
  REG *reg = ReadOwnStream<REG>(map, "REG", hCreatS_REG, hCreat_REG);
  if (!reg) return 1;
  Replace(&map->reg, reg, Destr_REG);
  // hCreat_META is wrapped so that the maker is called with the AP alone.
  META *meta = ReadOwnStream<META>(map, "META", hCreatS_META, [](AP *ap) { return hCreat_META(ap); });
  if (!meta) return 1;
  Replace(&map->meta, meta, Destr_META);
  return 0;
}

int16_t sWriteMap_MAP(MAP *map) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(map->file != nullptr && map->reg != nullptr && map->meta != nullptr);
  // If sViewsExtent_MAP fails, nothing is written.
  if (sViewsExtent_MAP(map) != 0) return 1;
  MOBJ *mobj = hCreatExt_MOBJ(map->file, "MAP", 1);
  if (!mobj) return 1;
  // The name is written with its zero, so it takes at most kNameSize_MAP bytes.
  const auto nameLength = static_cast<int32_t>(strnlen(map->localName, kNameSize_MAP - 1)) + 1;
  int16_t status = 0;
  // The first failing write skips the rest. sRewind_MOBJ is the last step and runs only after
  // every record is written.
  if (sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kName_MOBJ), map->localName, nameLength) != 0 ||
      sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kMinExt_MOBJ), map->size, 1) != 0 ||
      sWriteObj_MOBJ(mobj, pObjDesc_MVIEW(kMaxExt_MOBJ), map->size + 2, 1) != 0 ||
      WriteObjectRecord(mobj, kGFN_MOBJ, map->gfn, sSerial_GFN) != 0 ||
      WriteObjectRecord(mobj, kLPT_MOBJ, map->lpt, sSerial_LPT) != 0 ||
      WriteObjectRecord(mobj, kPAT_MOBJ, map->pat, sSerial_PAT) != 0 || sRewind_MOBJ(mobj) != 0)
    status = 1;
  // The MAP stream is closed before REG and META are written, on success and on failure.
  Destr_MOBJ(mobj);
  if (status != 0) return 1;
  if (WriteOwnStream(map, "REG", map->reg, sSerial_REG) != 0 ||
      WriteOwnStream(map, "META", map->meta, sSerial_META) != 0)
    return 1;
  // The map counts as saved only once all three streams are written.
  map->modified = 0;
  return 0;
}

int16_t sSetMETA_MAP(MAP *map, META *meta) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(meta != nullptr && map->meta != nullptr);
  // Copies into the map's own META; the caller keeps its object.
  if (sCopy_META(map->meta, meta) != 0) return 1;
  map->modified = 1;
  return 0;
}

int16_t sGetMETA_MAP(MAP *map, META *meta) {
  TRACE_FRAME();
  Check(map);
  Assert_SYS(meta != nullptr && map->meta != nullptr);
  // Fills the caller's META from the map's; the map is not marked modified.
  return sCopy_META(meta, map->meta) != 0 ? 1 : 0;
}
