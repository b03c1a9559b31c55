// The view's persistent form: the "MVIEW" serial stream in the view's main
// stream (a 412-byte header, the clip polygons, the group table and a
// value in block 1; the 3-D matrix, z-order and two values in blocks 2 to
// 5) and the sub-objects in " ViewData ", with the two repairs applied
// after reading: the group order of views without extended attributes and
// the pairing of group records with their streams.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "3dn/3dn.h"
#include "ap/ap.h"
#include "bf/bf.h"
#include "ext/ext.h"
#include "gs/gs_compare.h"
#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "mobj/maps_serial.h"
#include "mobj/mobj.h"
#include "mp/mp.h"
#include "mview/mview_local.h"
#include "mview/attmview.h"
#include "mview/mview_old.h"
#include "mview/planemview.h"
#include "mview/window.h"
#include "pply/pply.h"
#include "reg/reg.h"
#include "sbf/sbf.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_bf.h"
#include "vv/vvv.h"
#include "xdr/xdr.h"
#include "xiua/xiua.h"

namespace {

// Writing always stamps version 1; reading accepts versions 0 to 3.
constexpr int32_t kWrittenVersion = 1, kNewestVersion = 3;
constexpr int32_t kHeaderName = 256;
constexpr const char *kObjectName = "MVIEW";
// Element type of the names of external clip regions.
constexpr GS_TYPE kRegionNameType = -static_cast<GS_TYPE>(kNameSize_MVIEW);

// The 412-byte view header.
struct Header {
  // Coded size: 3 × 4 bytes, 256 bytes of name, 128 bytes of matrix (16 doubles), 8 bytes of real
  // and 2 × 4 bytes of integers, which makes 412 bytes.
  int32_t marker;
  int32_t type;
  int32_t version;
  char name[kHeaderName];
  MATRIX matrix;
  double real;
  int32_t shortValue;
  int32_t clipFlag;
};

// One routine serves both encoding and decoding, following the direction of xdrs. It stops at the
// first field that fails and returns nonzero only when every field was coded.
int32_t CodeHeader(XDR *xdrs, Header *h) {
  return xdr_GS_INT32(xdrs, &h->marker) && xdr_GS_INT32(xdrs, &h->type) && xdr_GS_INT32(xdrs, &h->version) &&
         xdr_vector(xdrs, h->name, kHeaderName, 1, xdr_VOL_STR_PRE_6_2) && xdr_GS_D4MATRIX(xdrs, &h->matrix) &&
         xdr_GS_FLOAT64(xdrs, &h->real) && xdr_GS_INT32(xdrs, &h->shortValue) && xdr_GS_INT32(xdrs, &h->clipFlag);
}

// The extents flag as block 5 holds it.
int32_t ExtentsFlagToStream(int32_t flag) { return flag == 1 ? 1 : flag == 0 ? 2 : 0; }
// The mapping is 1 → 1, 0 → 2 and 2 → 0, and reading bit 0 wins over bit 1. A stored 3 reads as 1,
// and a view flag of 5 is written as 0 and reads back as 2.
int32_t ExtentsFlagFromStream(int32_t coded) { return (coded & 1) ? 1 : (coded & 2) ? 0 : 2; }

// A text field of a stored record, which need not be terminated, into a
// buffer of size bytes.
void CopyField(char *destination, int32_t size, const char *field, size_t fieldSize) {
  // The field is first cut to at most 1039 bytes and terminated. For example, a full 64-byte
  // unterminated field becomes 64 characters and a NUL before the copy into the destination.
  char bounded[kNameSize_MVIEW];
  const size_t n = std::min(fieldSize, sizeof bounded - 1);
  std::memcpy(bounded, field, n);
  bounded[n] = '\0';
  strcpy_GS(destination, bounded, size);
}

// The 17 basic attributes between a group's set and its record.
void AttribToRecord(const MVIEW_ATTRIB &a, GS_TYPE1007 *r) {
  // Colours are moved as their 4 raw bytes. LineSmooth and the pattern fields are not part of the
  // record.
  std::memcpy(r->colour1.b, &a.LineColor, 4);
  r->d1 = a.LineThick;
  r->i1 = a.LineStyle;
  r->d2 = a.LinePitch;
  // The text fields are zeroed first, so the bytes after the name are written as zeros.
  std::memset(r->text1, 0, sizeof r->text1);
  strcpy_GS(r->text1, a.FontName, sizeof r->text1);
  r->d3 = a.FontSize;
  r->d4 = a.FontAngle;
  std::memcpy(r->colour2.b, &a.FontColor, 4);
  r->i2 = a.FontRef;
  std::memset(r->text2, 0, sizeof r->text2);
  strcpy_GS(r->text2, a.SymbName, sizeof r->text2);
  // Only the low 16 bits are kept. For example, 0x1F600 is stored as the short -2560 (0xF600).
  r->s1 = static_cast<int16_t>(static_cast<uint16_t>(a.SymbNumber));
  r->d5 = a.SymbSize;
  r->d6 = a.SymbAngle;
  std::memcpy(r->colour3.b, &a.SymbColor, 4);
  std::memcpy(r->colour4.b, &a.SymbFill, 4);
  std::memcpy(r->colour5.b, &a.FillColor, 4);
  // ClipMode keeps only its low 16 bits as well.
  r->s2 = static_cast<int16_t>(static_cast<uint32_t>(a.ClipMode));
}

void RecordToAttrib(const GS_TYPE1007 &r, MVIEW_ATTRIB *a) {
  std::memcpy(&a->LineColor, r.colour1.b, 4);
  a->LineThick = r.d1;
  a->LineStyle = r.i1;
  a->LinePitch = r.d2;
  CopyField(a->FontName, kFontName_MVIEW, r.text1, sizeof r.text1);
  a->FontSize = r.d3;
  a->FontAngle = r.d4;
  std::memcpy(&a->FontColor, r.colour2.b, 4);
  a->FontRef = r.i2;
  CopyField(a->SymbName, kFontName_MVIEW, r.text2, sizeof r.text2);
  a->SymbNumber = r.s1;
  a->SymbSize = r.d5;
  a->SymbAngle = r.d6;
  std::memcpy(&a->SymbColor, r.colour3.b, 4);
  std::memcpy(&a->SymbFill, r.colour4.b, 4);
  std::memcpy(&a->FillColor, r.colour5.b, 4);
  a->ClipMode = r.s2;
}

// The result of the delete is not checked.
void DeleteIfThere(SBF *storage, const char *name) {
  if (sExistObj_SBF(storage, name)) sDeleteObj_SBF(storage, name);
}

// Writes one sub-object stream of " ViewData " through write.
template <typename Write>
bool WriteStream(SBF *storage, const char *name, Write write) {
  // Mode 1 creates the stream. The writer returns status 0 for success, and the stream is released
  // either way.
  IBF *bf = hCreatStrm_SBF(storage, name, 1);
  if (!bf) return false;
  const bool ok = write(bf) == 0;
  bf->Destroy();
  return ok;
}

template <typename Read>
bool ReadStream(SBF *storage, const char *name, Read read) {
  // Mode 0 opens the stream for reading. Here the reader returns a bool rather than a status.
  IBF *bf = hCreatStrm_SBF(storage, name, 0);
  if (!bf) return false;
  const bool ok = read(bf);
  bf->Destroy();
  return ok;
}

// Writes the region names as one table of fixed 1040-byte elements in "NameList", then each
// region's polygon as its own stream, named after the region, inside "PPLYs".
bool WriteExtClipping(MVIEW *view, SBF *viewData) {
  SBF *clipping = hOpenStorage_SBF(viewData, "EXT_CLIPPING", 1);
  if (!clipping) return false;
  SBF *polygons = nullptr;
  VV *names = hCreat_VV(view->hAP, kRegionNameType, view->lNumExtClip);
  bool ok = names && sMakeMemBased_VV(names) == 0;
  if (ok) {
    auto *memory = static_cast<char *>(pGetMemory_VV(names));
    for (int32_t i = 0; i < view->lNumExtClip; ++i) {
      // Each name has its own fixed slot. For example, region 2 starts at byte 2080, and the slot
      // is zeroed so nothing past the name leaks into the stream.
      char *slot = memory + static_cast<size_t>(i) * kNameSize_MVIEW;
      std::memset(slot, 0, kNameSize_MVIEW);
      strcpy_GS(slot, view->pExtClip[i].szName, kNameSize_MVIEW);
    }
    ok = WriteStream(clipping, "NameList", [&](IBF *bf) { return sSerial_VV(names, bf); });
  }
  if (names) Destr_VV(names);
  // The polygon storage is opened only after the name table was written.
  if (ok) ok = (polygons = hOpenStorage_SBF(clipping, "PPLYs", 1)) != nullptr;
  for (int32_t i = 0; ok && i < view->lNumExtClip; ++i)
    ok = WriteStream(polygons, view->pExtClip[i].szName,
                     [&](IBF *bf) { return sSerial_PPLY(view->pExtClip[i].hPPLY, bf); });
  if (polygons) Destr_SBF(polygons);
  Destr_SBF(clipping);
  return ok;
}

// The external clip regions: names from "NameList", polygons from the
// stream of each name in "PPLYs".
bool ReadExtClipping(MVIEW *view, SBF *viewData) {
  SBF *clipping = hOpenStorage_SBF(viewData, "EXT_CLIPPING", 0);
  if (!clipping) return false;
  SBF *polygons = nullptr;
  VV *names = nullptr;
  // Every exit releases the name table, the polygon storage and the region storage, in that order.
  auto done = [&](bool ok) {
    if (names) Destr_VV(names);
    if (polygons) Destr_SBF(polygons);
    Destr_SBF(clipping);
    return ok;
  };
  // The writer stores the names as it holds them, in UTF-8.
  if (!ReadStream(clipping, "NameList", [&](IBF *bf) { return (names = hCreatSEx_VV(view->hAP, bf, 0)) != nullptr; }))
    return done(false);
  const int32_t count = Len_VV(names);
  const GS_TYPE type = sEType_VV(names);
  // The names must be fixed-size elements with no record type. The count is also bounded so that
  // count × sizeof(MVIEW_EXTCLIP) fits in an int32 for the allocation below.
  if (type >= 0 || lRecordType_VV(names) != -1 ||
      count > std::numeric_limits<int32_t>::max() / static_cast<int32_t>(sizeof(MVIEW_EXTCLIP))) {
    RegistErr_AP(view->hAP, 25301, "hCreatSMVIEW");
    SetParmS_AP(view->hAP, "%1", "EXT_CLIPPING");
    return done(false);
  }
  // With no regions, the "PPLYs" storage is never opened.
  if (count == 0) return done(true);
  if (!(polygons = hOpenStorage_SBF(clipping, "PPLYs", 0))) return done(false);
  auto *regions = static_cast<MVIEW_EXTCLIP *>(IAlloc_MP(
      view->hMP, count * static_cast<int32_t>(sizeof(MVIEW_EXTCLIP)), "hCreatSMVIEW", __FILE__, __LINE__, 0));
  if (!regions) return done(false);
  // The array is zeroed and attached to the view before any polygon is read. After a failure
  // partway through, the later regions hold a null polygon and empty areas.
  std::memset(static_cast<void *>(regions), 0, static_cast<size_t>(count) * sizeof(MVIEW_EXTCLIP));
  view->pExtClip = regions;
  view->lNumExtClip = count;
  std::vector<char> element(static_cast<size_t>(-type));
  for (int32_t i = 0; i < count; ++i) {
    if (GetE_VV(names, i, element.data()) != 0) return done(false);
    // The element need not be terminated, so it is bounded like a record field.
    CopyField(regions[i].szName, kNameSize_MVIEW, element.data(), element.size());
    if (!ReadStream(polygons, regions[i].szName,
                    [&](IBF *bf) { return (regions[i].hPPLY = hCreatS_PPLY(bf)) != nullptr; }) ||
        sSetupClipAreaMVIEW(view, regions[i].hPPLY, &regions[i].Area) != 0)
      return done(false);
  }
  return done(true);
}

}  // namespace

// ---------------------------------------------------------------- writing
int16_t sSerialMVIEW(MVIEW *view, IBF *stream, SBF *viewData) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  Assert_SYS(stream != nullptr && viewData != nullptr && view->hGroupVV != nullptr);
  // Every failure seeks back to this position, so a failed write leaves the stream where it was.
  const int64_t origin = stream->xTell();
  Header header{};
  header.marker = static_cast<int32_t>(kObjectMarker_XDR);
  header.type = static_cast<int32_t>(kTag_MVIEW);
  header.version = kWrittenVersion;
  strcpy_GS(header.name, view->szName, kHeaderName);
  header.matrix = view->mViewToPlot;
  header.real = view->dHeaderReal;
  header.shortValue = view->sHeaderShort;
  // The flag tells the reader whether a clip polygon follows the header. It is read back at 993.
  header.clipFlag = view->hClipPPLY ? 1 : 0;
  // The serial stream is made on the first write and then kept with the view.
  if (!view->hSR && !(view->hSR = hCreat_SR(view->hAP, kObjectName))) return 1;
  SR *sr = view->hSR;
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    stream->xSeek(origin, 0);
    Clean_SR(sr);
    return 1;
  };
  if (sStartWrite_SR(sr, stream) != 0 || sStartWriteBlock_SR(sr) != 0) return fail();
  xdrBF_create(&xdrs, stream, XDR_ENCODE_GS, 0);
  coder = true;
  if (!CodeHeader(&xdrs, &header)) return fail();
  // The clip polygon goes straight into the stream between the header and the group table, the
  // same order the reader expects.
  if (view->hClipPPLY && sSerial_PPLY(view->hClipPPLY, stream) != 0) return fail();
  const int32_t groups = Len_VV(view->hGroupVV);
  // Each group's record is refreshed from its working set before the table is written. That is how
  // attribute changes reach the stream.
  for (int32_t i = 0; i < groups; ++i) {
    auto *group = static_cast<MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, i));
    const auto *attrib = static_cast<const MVIEW_ATTRIB *>(pPtr_VVV(view->hAttribVVV, i));
    if (!group || !attrib) return fail();
    AttribToRecord(*attrib, &group->style);
  }
  // The cursor locks are released before the table itself is serialised.
  FreeLock_VVV(view->hGroupVVV);
  FreeLock_VVV(view->hAttribVVV);
  if (sSerial_VV(view->hGroupVV, stream) != 0 || !xdr_GS_FLOAT64(&xdrs, &view->dBlockOneReal) ||
      sEndWriteBlock_SR(sr) != 0)
    return fail();
  // The values are copied into locals because the coders take pointers. The extents flag is also
  // recoded first.
  int16_t blockThree = view->sBlockThreeShort, blockFour = view->sBlockFourShort;
  int32_t zOrder = view->lZOrder, extents = ExtentsFlagToStream(view->lExtentsFlag);
  // Blocks 2 to 5 in order: the 3-D matrix; the short and the z-order; the second short; the
  // extents flag.
  if (sStartWriteBlock_SR(sr) != 0 || !xdr_GS_D4MATRIX(&xdrs, &view->mViewToPlot3D) || sEndWriteBlock_SR(sr) != 0 ||
      sStartWriteBlock_SR(sr) != 0 || !xdr_GS_INT16(&xdrs, &blockThree) || !xdr_GS_INT32(&xdrs, &zOrder) ||
      sEndWriteBlock_SR(sr) != 0 || sStartWriteBlock_SR(sr) != 0 || !xdr_GS_INT16(&xdrs, &blockFour) ||
      sEndWriteBlock_SR(sr) != 0 || sStartWriteBlock_SR(sr) != 0 || !xdr_GS_INT32(&xdrs, &extents) ||
      sEndWriteBlock_SR(sr) != 0 || sEndWrite_SR(sr) != 0)
    return fail();
  // The coder is closed before the sub-objects are written. A sub-object failure leaves the main
  // stream written.
  EndCoder_MAPS(&xdrs);
  coder = false;

  // The sub-objects; those written before a failure stay written.
  if (!WriteStream(viewData, "IPJ", [&](IBF *bf) { return sSerial_IPJ(view->Proj.hIPJ, bf); }) ||
      !WriteStream(viewData, "UserIPJ", [&](IBF *bf) { return sSerial_IPJ(view->Proj.hUserIPJ, bf); }) ||
      !WriteStream(viewData, "REG", [&](IBF *bf) { return sSerial_REG(view->hREG, bf); }))
    return 1;
  if (view->h3DN) {
    if (!WriteStream(viewData, "_3DN", [&](IBF *bf) { return sSerial_3DN(view->h3DN, bf, ""); })) return 1;
  } else {
    // An absent navigation record, plane list, region set or extension store is deleted, so a
    // stale copy from an earlier write is never read back.
    DeleteIfThere(viewData, "_3DN");
  }
  if (view->lNumPlanes > 0) {
    if (!WriteStream(viewData, "PLANES", [&](IBF *bf) { return sSavePlanesMVIEW(view, bf); })) return 1;
  } else {
    DeleteIfThere(viewData, "PLANES");
  }
  if (view->lNumExtClip >= 1) {
    // Half a region storage would keep the view from being read again: a
    // failed one goes, and only the regions are lost.
    if (!WriteExtClipping(view, viewData)) {
      DeleteIfThere(viewData, "EXT_CLIPPING");
      return 1;
    }
  } else {
    DeleteIfThere(viewData, "EXT_CLIPPING");
  }
  // Extension entries are keyed by the view's address. Once written they are removed from the
  // table.
  EXT *ext = view->hAP->ext;
  const auto owner = reinterpret_cast<uintptr_t>(view);
  if (ext && bExist_EXT(ext, owner)) {
    if (!WriteStream(viewData, "EXT", [&](IBF *bf) { return sSerial_EXT(ext, bf, owner); })) return 1;
    RemoveByFilter_EXT(ext, owner);
  } else {
    DeleteIfThere(viewData, "EXT");
  }
  // "Extended_Attributes" is always rewritten. Its presence is what stops a reader from applying
  // sKeepOldOrderMVIEW.
  MOBJ *attributes = hCreatExt_MOBJ(viewData, "Extended_Attributes", 1);
  if (!attributes) return 1;
  const int16_t status = sSaveAtt_MVIEW(view, attributes);
  Destr_MOBJ(attributes);
  return status;
}

// ---------------------------------------------------------------- reading
MVIEW *hCreatSMVIEW(AP *ap, IBF *stream, SBF *viewSBF, SBF *viewData, const char *name, MAP *map) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && stream != nullptr && viewSBF != nullptr && viewData != nullptr && name != nullptr &&
             map != nullptr);
  const int64_t origin = stream->xTell();
  // fail uses this count to add a generic record only when no reader left one.
  const int16_t errors = sNumErrors_AP(ap);
  // sr may be null. In that case the data is read as a bare stream with no blocks, and legacy
  // strings are used at 981.
  SR *sr = hCreatBF_SR(stream, kObjectName);
  MVIEW *view = nullptr;
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> MVIEW * {
    // Some readers of embedded objects refuse a damaged block without a
    // record of their own: the refusal names the view then.
    if (sNumErrors_AP(ap) <= errors) {
      RegistErr_AP(ap, 25301, "hCreatSMVIEW");
      SetParmS_AP(ap, "%1", "View");
    }
    if (coder) EndCoder_MAPS(&xdrs);
    if (view) {
      // The view storage stays the caller's; the half-made view is not
      // writable, so nothing is written.
      view->hViewSBF = nullptr;
      // hSR is set to sr only at 1062. This check keeps the serial stream from being destroyed
      // twice.
      if (view->hSR == sr) view->hSR = nullptr;
      Destr_MVIEW(view);
    }
    if (sr) Destr_SR(sr);
    stream->xSeek(origin, 0);
    return nullptr;
  };
  auto refuse = [&](const char *what) -> MVIEW * {
    RegistErr_AP(ap, 25301, "hCreatSMVIEW");
    SetParmS_AP(ap, "%1", what);
    return fail();
  };
  // The bytes a field needs must be there: in the block being read, or to
  // the end of a bare stream.
  auto has = [&](int64_t bytes) { return xBytesLeft_SR(sr, stream) >= bytes; };
  if (sr && (sStartRead_SR(sr, stream) != 0 || sStartReadBlock_SR(sr) != 0)) return fail();
  xdrBF_create(&xdrs, stream, XDR_DECODE_GS, !sr || lGetFlags_SR(sr) != 1 ? XDR_LEGACY_STRINGS_GS : 0);
  coder = true;
  Header header{};
  // The marker and tag must match, and only versions 0 to 3 are accepted.
  if (!CodeHeader(&xdrs, &header) || static_cast<uint32_t>(header.marker) != kObjectMarker_XDR ||
      static_cast<uint32_t>(header.type) != kTag_MVIEW || header.version < 0 || header.version > kNewestVersion)
    return refuse("View");
  // The view gets the caller's name; the header's name is read but never used.
  if (!(view = hCreatMVIEW(ap, name))) return fail();
  view->hMAP = map;
  view->hViewSBF = viewSBF;
  view->mViewToPlot = header.matrix;
  view->dHeaderReal = header.real;
  view->sHeaderShort = static_cast<int16_t>(static_cast<uint32_t>(header.shortValue));
  if (header.clipFlag) {
    PPLY *clip = hCreatS_PPLY(stream);
    if (!clip) return fail();
    // Replaces whatever clip polygon the empty view was created with.
    Destr_PPLY(view->hClipPPLY);
    view->hClipPPLY = clip;
  }
  // The group table is read with the same legacy-string choice as the coder.
  if (!(view->hGroupVV = hCreatSEx_VV(ap, stream, (xdrs.flags & XDR_LEGACY_STRINGS_GS) ? 1 : 0))) return fail();
  // The table must hold records of type 1008 whose size matches this build's MVIEW_GROUP.
  if (lRecordType_VV(view->hGroupVV) != 1008 || sESize_VV(view->hGroupVV) != static_cast<int16_t>(sizeof(MVIEW_GROUP)))
    return refuse("View");
  const int32_t groups = Len_VV(view->hGroupVV);
  const MVIEW_CACHE empty{};
  // Every group starts with an empty cache entry.
  if (Fill_VV(view->hCacheVV, groups, &empty) != 0 || sMakeTablesMVIEW(view) != 0) return fail();
  // Every group's set starts from the same defaults, read from the
  // settings once.
  MVIEW_ATTRIB defaults;
  // The defaults use scale 2.5. With no groups, the settings are never read.
  if (groups > 0 && sInitAttrib_MVIEW(view, &defaults, 2.5) != 0) return fail();
  for (int32_t i = 0; i < groups; ++i) {
    auto *group = static_cast<MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, i));
    if (!group) return fail();
    // A stored name need not be terminated; the group's stream name is
    // its first 31 bytes.
    group->name[kGroupName_MVIEW - 1] = '\0';
    // Only the 17 basic fields come from the record. The rest keep the defaults unless
    // "Extended_Attributes" loads them.
    MVIEW_ATTRIB attrib = defaults;
    RecordToAttrib(group->style, &attrib);
    if (SetE_VV(view->hAttribVV, i, &attrib) != 0) return fail();
  }
  FreeLock_VVV(view->hGroupVVV);
  // The clip area can only be built once the clip polygon and the view exist.
  if (header.clipFlag && sSetupClipAreaMVIEW(view, view->hClipPPLY, &view->ClipArea) != 0) return fail();
  // Versions 1 to 3 carry the 8-byte block-1 real after the group table.
  if (header.version >= 1 && (!has(8) || !xdr_GS_FLOAT64(&xdrs, &view->dBlockOneReal))) return refuse("View");
  // Only version 2 embeds a coordinate system in block 1, and it is copied into the view's
  // projection.
  if (header.version == 2) {
    IPJ *ipj = hCreatS_IPJ(stream);
    if (!ipj) return fail();
    const int16_t copied = sCopy_IPJ(view->Proj.hIPJ, ipj);
    Destr_IPJ(ipj);
    if (copied != 0) return fail();
  }
  bool blockFourRead = false;
  if (sr) {
    if (sEndReadBlock_SR(sr) != 0) return fail();
    // Blocks 2 to 5 are optional, and reading stops at the first one that is absent. Their sizes
    // are 128, 6, 2 and 4 bytes.
    for (int block = 2; block <= 5 && bQueryMoreBlocks_SR(sr); ++block) {
      if (sStartReadBlock_SR(sr) != 0) return fail();
      switch (block) {
        case 2:
          if (!has(128) || !xdr_GS_D4MATRIX(&xdrs, &view->mViewToPlot3D)) {
            RegistErr_AP(ap, 25321, "hCreatSMVIEW");
            SetParmS_AP(ap, "%1", "ViewToPlot3D");
            return fail();
          }
          break;
        case 3:
          if (!has(6) || !xdr_GS_INT16(&xdrs, &view->sBlockThreeShort) || !xdr_GS_INT32(&xdrs, &view->lZOrder))
            return refuse("View");
          break;
        case 4:
          if (!has(2) || !xdr_GS_INT16(&xdrs, &view->sBlockFourShort)) return refuse("View");
          blockFourRead = true;
          break;
        default: {
          int32_t coded = 0;
          if (!has(4) || !xdr_GS_INT32(&xdrs, &coded)) return refuse("ViewExtentsFlag");
          view->lExtentsFlag = ExtentsFlagFromStream(coded);
        }
      }
      if (sEndReadBlock_SR(sr) != 0) return fail();
    }
    if (sEndRead_SR(sr) != 0) return fail();
  }
  EndCoder_MAPS(&xdrs);
  coder = false;
  // The serial stream is kept for later writes only after a complete read.
  view->hSR = sr;

  // The sub-objects of " ViewData ", each when it is there.
  auto exists = [&](const char *object) { return sExistObj_SBF(viewData, object) != 0; };
  // "IPJ" sets both the view and the user coordinate system. "UserIPJ" is read afterwards so that
  // it can override the user one.
  if (exists("IPJ") && !ReadStream(viewData, "IPJ", [&](IBF *bf) {
        IPJ *ipj = hCreatS_IPJ(bf);
        const bool ok = ipj && sCopy_IPJ(view->Proj.hIPJ, ipj) == 0 && sCopy_IPJ(view->Proj.hUserIPJ, ipj) == 0;
        if (ipj) Destr_IPJ(ipj);
        return ok;
      }))
    return fail();
  if (exists("EXT_CLIPPING") && !ReadExtClipping(view, viewData)) return fail();
  if (exists("UserIPJ") && !ReadStream(viewData, "UserIPJ", [&](IBF *bf) {
        IPJ *ipj = hCreatS_IPJ(bf);
        const bool ok = ipj && sCopy_IPJ(view->Proj.hUserIPJ, ipj) == 0;
        if (ipj) Destr_IPJ(ipj);
        return ok;
      }))
    return fail();
  if (exists("REG") && !ReadStream(viewData, "REG", [&](IBF *bf) {
        REG *reg = hCreatS_REG(bf);
        const bool ok = reg && sCopy_REG(view->hREG, reg) == 0;
        if (reg) Destr_REG(reg);
        return ok;
      }))
    return fail();
  if (exists("_3DN")) {
    if (!ReadStream(viewData, "_3DN", [&](IBF *bf) {
          NAV_3DN *nav = hCreatS_3DN(bf, "");
          if (!nav) return false;
          // The navigation record is adopted when the view has none; otherwise it is copied into
          // the existing one and released.
          if (!view->h3DN) {
            view->h3DN = nav;
            return true;
          }
          const bool ok = sCopy_3DN(view->h3DN, nav) == 0;
          Destr_3DN(nav);
          return ok;
        }))
      return fail();
    // A view that has a navigation record but no block 4 gets 1 for the second short.
    if (!blockFourRead) view->sBlockFourShort = 1;
  }
  if (exists("PLANES") && !ReadStream(viewData, "PLANES", [&](IBF *bf) { return sLoadPlanesMVIEW(view, bf) == 0; }))
    return fail();
  if (exists("EXT")) {
    // The extension entries are registered under the view's address, the same key the writer uses.
    EXT *ext = hGethEXT_AP(ap);
    if (!ext || !ReadStream(viewData, "EXT", [&](IBF *bf) {
          return sCreatS_EXT(ext, bf, reinterpret_cast<uintptr_t>(view)) == 0;
        }))
      return fail();
  }
  if (exists("Extended_Attributes")) {
    MOBJ *attributes = hCreatExt_MOBJ(viewData, "Extended_Attributes", 0);
    if (!attributes) return fail();
    const int16_t status = sLoadAtt_MVIEW(view, attributes);
    Destr_MOBJ(attributes);
    if (status != 0) return fail();
  } else if (sKeepOldOrderMVIEW(view) != 0) {
    return fail();
  }
  // The pairing repair runs on every view that is read.
  FixGroupNamesFor62Bug(view);
  return view;
}

// ---------------------------------------------------------------- repairs
int16_t sKeepOldOrderMVIEW(MVIEW *view) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  const int32_t groups = Len_VV(view->hGroupVV);
  // With fewer than two groups there is nothing to reorder.
  if (groups < 2) return 0;
  std::vector<int32_t> order;
  order.reserve(static_cast<size_t>(groups));
  // Pass 0 collects the flagged groups and pass 1 the rest. For example, flags 0, 1, 0, 1 give the
  // order 1, 3, 0, 2.
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t i = 0; i < groups; ++i) {
      const auto *group = static_cast<const MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, i));
      if (!group) return 1;
      if (((group->i1 & kGroupFirst_MVIEW) != 0) == (pass == 0)) order.push_back(i);
    }
  FreeLock_VVV(view->hGroupVVV);
  // An open group's pointers would refer to records that are about to move, so the group is closed
  // first.
  if (view->lCurGroup >= 0) CloseGroupMVIEW(view);
  VV *index = hCreat_VV(view->hAP, kLong_GS, groups);
  if (!index) return 1;
  int16_t status = Setr_VV(index, 0, groups, order.data(), kLong_GS);
  // The same index order is applied to the group table and to the attribute table, keeping them
  // paired.
  if (status == 0) status = sIndexOrder_VV(index, view->hGroupVV);
  if (status == 0) status = sIndexOrder_VV(index, view->hAttribVV);
  Destr_VV(index);
  // The per-group plane list follows its groups.
  if (status == 0 && view->plGroupPlane) {
    std::vector<int32_t> planes(view->plGroupPlane, view->plGroupPlane + groups);
    // Entry i takes the plane of old group order[i]. With the order above, new entry 0 gets old
    // entry 1's plane.
    for (int32_t i = 0; i < groups; ++i) view->plGroupPlane[i] = planes[static_cast<size_t>(order[i])];
  }
  return status != 0 ? 1 : 0;
}

void FixGroupNamesFor62Bug(MVIEW *view) {
  CheckMVIEW(view);
  TRACE_FRAME_LOCK(view->hSYNC);
  // Without the view storage or a group table there is nothing to pair.
  if (!view->hViewSBF || !view->hGroupVV) return;
  const int16_t errors = sNumErrors_AP(view->hAP);
  VV *listing = hCreat_VV(view->hAP, -static_cast<GS_TYPE>(sizeof(OBJINFO_SBF)), 0);
  VVV *cursor = nullptr;
  auto done = [&]() {
    if (cursor) Destr_VVV(cursor);
    if (listing) Destr_VV(listing);
    // A repair that cannot run is skipped without a trace.
    sClearErrTo_AP(view->hAP, errors);
  };
  if (!listing || sListObj_SBF(view->hViewSBF, listing) != 0 || !(cursor = hCreat_VVV(listing, 1))) return done();
  const int32_t objects = Len_VV(listing);
  // Free (-1), paired (the group's index), or not to be paired: -2 not a
  // stream, -3 the view's main stream, -4 the name table, -5 a temporary.
  std::vector<int32_t> state(static_cast<size_t>(objects), -1);
  // The names are taken out of the listing once: the matching below reads
  // them many times, and a listing element costs a locked look-up.
  std::vector<std::string> names(static_cast<size_t>(objects));
  // Equal but for ASCII letter case: such names have one length, so the
  // comparison runs only on names of the asked one's.
  auto same = [](const std::string &held, const char *name, size_t length) {
    return held.size() == length && stricmp_SYS(held.c_str(), name) == 0;
  };
  const size_t viewLength = std::strlen(view->szName), tableLength = std::strlen(kNameTable_OLESBF);
  for (int32_t i = 0; i < objects; ++i) {
    auto *info = static_cast<OBJINFO_SBF *>(pPtr_VVV(cursor, i));
    if (!info) return done();
    // A listed name need not be terminated, so it is cut at the field's end.
    info->longName[sizeof info->longName - 1] = '\0';
    const std::string &n = names[static_cast<size_t>(i)] = info->longName;
    if (info->kind != 1)
      state[i] = -2;
    else if (same(n, view->szName, viewLength))
      state[i] = -3;
    else if (same(n, kNameTable_OLESBF, tableLength))
      state[i] = -4;
    else if (same(n, "___temp1", 8) || same(n, "_____Temp1", 10))
      state[i] = -5;
  }
  // The first listed object with the name, ignoring case, or -1.
  auto find = [&](const char *name) -> int32_t {
    const size_t length = std::strlen(name);
    for (int32_t i = 0; i < objects; ++i)
      if (same(names[static_cast<size_t>(i)], name, length)) return i;
    return -1;
  };
  const int32_t groups = Len_VV(view->hGroupVV);
  std::vector<char> paired(static_cast<size_t>(groups), 0);
  bool anyUnpaired = false;
  for (int32_t g = 0; g < groups; ++g) {
    auto *group = static_cast<MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, g));
    if (!group) return done();
    group->name[kGroupName_MVIEW - 1] = '\0';
    // First try: a stream of the same name, ignoring case. A stream already taken by an earlier
    // group leaves this group unpaired, and no conversion is tried.
    int32_t found = find(group->name);
    if (found >= 0) {
      if (state[found] == -1) {
        state[found] = g;
        paired[g] = 1;
      }
    } else if (xiu8_ValidateStr(group->name) >= 0) {
      char converted[kNameSize_MVIEW];
      ACP2strcpy_GS(converted, group->name, kNameSize_MVIEW);
      found = find(converted);
      if (found >= 0 && state[found] == -1) {
        strcpy_GS(group->name, converted, kGroupName_MVIEW);
        state[found] = g;
        paired[g] = 1;
      }
    }
    if (!paired[g]) anyUnpaired = true;
  }
  // Second pass, in table order: each unpaired group takes the free stream with the highest
  // non-negative score. A tie keeps the earlier stream, and a group with no free stream keeps its
  // name.
  for (int32_t g = 0; anyUnpaired && g < groups; ++g) {
    if (paired[g]) continue;
    auto *group = static_cast<MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, g));
    if (!group) return done();
    int32_t best = -1, bestScore = 0;
    for (int32_t i = 0; i < objects; ++i) {
      if (state[i] != -1) continue;
      const int32_t score = lFindMatchMVIEW(group->name, names[static_cast<size_t>(i)].c_str());
      if (score >= 0 && (best < 0 || score > bestScore)) {
        best = i;
        bestScore = score;
      }
    }
    if (best < 0) continue;
    char name[kGroupName_MVIEW];
    // The record is renamed to the chosen stream's name, cut to 31 bytes.
    strcpy_GS(name, names[static_cast<size_t>(best)].c_str(), kGroupName_MVIEW);
    group = static_cast<MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, g));
    if (!group) return done();
    std::memcpy(group->name, name, sizeof name);
    state[best] = g;
    paired[g] = 1;
  }
  FreeLock_VVV(view->hGroupVVV);
  // The repair returns nothing. Failures anywhere leave the records changed so far and no error
  // records.
  done();
}
