// The layer-document data link: its part of the "DataLinkD" stream with the
// copy of the layer file, the choice of the file it opens, and the
// operations that go to the open layer document.
#include "arcobjects/arcdatalinkd.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "ap/ap.h"
#include "arcobjects/arclyr.h"
#include "bf/bf.h"
#include "gs/gs_filename.h"
#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "ipj/ipj_class.h"
#include "mobj/maps_serial.h"
#include "mp/mp.h"
#include "mview/mview_old.h"
#include "port/draw/draw_bitmap.h"
#include "port/draw/draw_xpd.h"
#include "snpsht/snpsht.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"
#include "xml/xml.h"

namespace {

constexpr int32_t kVersion = 1;
// The pixels of a new snapshot on the side that gets them whole.
constexpr int32_t kSnapShotPixels = 1024;

// A new temporary layer file beside the given file (in the temporary
// folder when the name has no folder) into name (kNameSize_DATALINKD
// bytes); 1, with name empty, when none can be made.
int16_t TempLayerBeside(const char *file, char *name) {
  strcpy_GS(name, file ? file : "", kNameSize_DATALINKD);
  *pcFileName_GS(name) = 0;
  const int16_t status = name[0] ? sMakeTempNameDir_SYS(name, kNameSize_DATALINKD, "lyr")
                                 : sMakeTempName_SYS(name, kNameSize_DATALINKD, "lyr");
  if (status != 0) name[0] = 0;
  return status;
}

// Layer copies go between byte files in blocks of up to kCopyBlock bytes,
// each one read and one write down the files' layers.
constexpr int64_t kCopyBlock = int64_t{1} << 20;

// Copies count bytes from the position of one byte file to that of
// another; a short read or write is 20658 or 20659 (the bytes of the block,
// the file's position and name) as the byte files' own copy reports it.
int16_t CopyLayer(AP *ap, IBF *from, IBF *to, int64_t count, const char *function) {
  if (count == 0) return 0;
  const int32_t size = static_cast<int32_t>(std::min(count, kCopyBlock));
  std::unique_ptr<char[]> block(new (std::nothrow) char[static_cast<size_t>(size)]);
  if (!block) return from->sCopy(to, count);
  to->sEnlarge(count);
  auto failed = [&](int16_t number, int32_t bytes, IBF *file) -> int16_t {
    RegistErr_AP(ap, number, function);
    SetParmL_AP(ap, "%1", bytes);
    SetParmX_AP(ap, "%2", file->xTell());
    SetParmS_AP(ap, "%3", file->pcName());
    return 1;
  };
  for (int64_t left = count; left > 0;) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(left, size));
    if (from->lRead(block.get(), chunk) != chunk) return failed(20658, chunk, from);
    if (to->lWrite(block.get(), chunk) != chunk) return failed(20659, chunk, to);
    left -= chunk;
  }
  return 0;
}

bool Temporary(const char *name) { return std::strstr(pcFileName_GS(name), "_zovtmp.") != nullptr; }

DataLinkD *Make(SR *stream, IBF *bf, MVIEW *view, const char *viewName, const char *groupName) {
  return new (std::nothrow) ArcDataLinkD(stream, bf, view, viewName, groupName);
}

// Every program that links the maps library reads layer-document links.
struct Registrar {
  Registrar() { RegisterClass_DATALINKD(kClassId_ARCDATALINKD, &Make); }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that
// links it keeps the registrar.
extern "C" void ZovLinkArcDataLink() {}

ArcDataLinkD::ArcDataLinkD(SR *stream, IBF *bf, MVIEW *view, const char *viewName, const char *groupName)
    : DataLinkD("ArcDataLinkD", stream, bf, view) {
  TRACE_FRAME();
  if (Failed()) return;
  if (ReadPart(bf) != 0) {
    word_ = 1;
    return;
  }
  // The named file, else the name taken from the map's folder, else (with
  // no copy to fall back on) the file the host's locate call-back finds,
  // else the copy.
  char chosen[kNameSize_DATALINKD];
  strcpy_GS(chosen, layerName_, kNameSize_DATALINKD);
  if (!sFileExist_SYS(chosen)) {
    char full[kNameSize_DATALINKD];
    GetFullPathNameToFile_GS(layerName_, bf->pcCoreName(), full, kNameSize_DATALINKD);
    if (!sFileExist_SYS(full) && !copy_[0] && layerName_[0]) LocateFile_SYS(layerName_, full, kNameSize_DATALINKD);
    strcpy_GS(chosen, sFileExist_SYS(full) ? full : copy_, kNameSize_DATALINKD);
  }
  sInit(chosen, Temporary(chosen) ? 1 : 0, viewName, groupName);
  // A layer that opens but is not usable: 31907 with the file (none for a
  // temporary copy), the view and the group, the link working from its
  // snapshot.
  if (layer_ && !layer_->bIsValid()) {
    char viewShown[kViewNameSize_ARCLYR], groupShown[kGroupNameSize_ARCLYR], fileShown[kFileNameSize_ARCLYR];
    MessageNames_ARCLYR(chosen, view_ ? szGetName_MVIEW(view_) : nullptr, nullptr, viewName, groupName, viewShown,
                        groupShown, fileShown);
    RegistErr_AP(ap_, 31907, "ArcDataLinkD::ArcDataLinkD");
    SetParmS_AP(ap_, "%1", fileShown);
    SetParmS_AP(ap_, "%2", viewShown);
    SetParmS_AP(ap_, "%3", groupShown);
  }
}

ArcDataLinkD::~ArcDataLinkD() {
  TRACE_FRAME();
  CheckArc();
  DropCache();
  if (layer_) layer_->Destroy();
  if (copy_[0]) RemoveFile_SYS(copy_);
  std::memset(&arcClassId_, 0, sizeof arcClassId_);
}

void ArcDataLinkD::CheckArc() const { Assert_SYS(arcClassId_ == kClassId_ARCDATALINKD); }

void ArcDataLinkD::DropCache() {
  bitmap_.reset();
  if (pixels_) Free_MP(mp_, pixels_);
  pixels_ = nullptr;
  cacheValid_ = false;
}

int16_t ArcDataLinkD::ReadPart(IBF *bf) {
  XDR xdrs{};
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, 0);
  IBF *copy = nullptr;
  auto fail = [&]() -> int16_t {
    EndCoder_MAPS(&xdrs);
    if (copy) copy->Destroy();
    if (copy_[0]) RemoveFile_SYS(copy_);
    copy_[0] = 0;
    return 1;
  };
  auto bad = [&]() -> int16_t {
    RegistErr_AP(ap_, 25301, "ArcDataLinkD::ArcDataLinkD");
    SetParmS_AP(ap_, "%1", "ArcDataLinkD");
    return fail();
  };
  int32_t words[2] = {};
  if (!HeaderWords_MAPS(&xdrs, words, 2)) return bad();
  // The name must fit its room and the block, and end in its zero.
  const int32_t count = words[1];
  if (count < 1 || count > kNameSize_DATALINKD || count > xBytesLeft_MAPS(stream_, bf)) return bad();
  if (bf->sRead(layerName_, count) != 0) return fail();
  if (layerName_[count - 1] != 0) return bad();
  if (sEndReadBlock_SR(stream_) != 0) return fail();
  if (!bQueryMoreBlocks_SR(stream_)) {
    EndCoder_MAPS(&xdrs);
    return 0;
  }
  int64_t size = 0;
  if (sStartReadBlock_SR(stream_) != 0) return fail();
  if (!xdr_GS_INT64(&xdrs, &size) || size < 0 || size > xBytesLeft_MAPS(stream_, bf)) return bad();
  if (TempLayerBeside(bf->pcCoreName(), copy_) != 0) return fail();
  if (!(copy = IBF::ipCreateFile(ap_, copy_, kWriteNew_BF)) ||
      CopyLayer(ap_, bf, copy, size, "ArcDataLinkD::ArcDataLinkD") != 0)
    return fail();
  copy->Destroy();
  copy = nullptr;
  if (sEndReadBlock_SR(stream_) != 0) return fail();
  sMakeFileHidden_SYS(copy_);
  EndCoder_MAPS(&xdrs);
  return 0;
}

int16_t ArcDataLinkD::sInit(const char *fileName, int16_t temporary, const char *viewName, const char *groupName) {
  TRACE_FRAME();
  CheckArc();
  Assert_SYS(fileName != nullptr);
  strcpy_GS(layerName_, temporary ? "" : fileName, kNameSize_DATALINKD);
  const int16_t first = sNumErrors_AP(ap_);
  layer_ = IArcLYR::ipCreate(fileName, this, view_, viewName, groupName);
  if (layer_) return 0;
  if (!copy_[0] || !sFileExist_SYS(copy_)) return 1;
  // The copy stands in; when it opens, the named file's failure is no
  // longer news.
  const int16_t second = sNumErrors_AP(ap_);
  layer_ = IArcLYR::ipCreate(copy_, this, view_, viewName, groupName);
  sClearErrTo_AP(ap_, layer_ ? first : second);
  return layer_ ? 0 : 1;
}

void ArcDataLinkD::ipGetLinkedObject(port::com::IUnknown **out) {
  CheckArc();
  Assert_SYS(out != nullptr);
  *out = layer_ ? layer_->ipGetLayer() : nullptr;
}

int16_t ArcDataLinkD::sReplaceContents(port::com::IUnknown *layer) {
  TRACE_FRAME();
  CheckArc();
  Assert_SYS(layer != nullptr && layer_ != nullptr);
  if (layer_->sReplaceContents(layer) != 0) return 1;
  DropCache();
  layerName_[0] = 0;
  return 0;
}

int16_t ArcDataLinkD::bSupportGetFeatureAttributes() {
  CheckArc();
  return layer_ && layer_->bSupportIdentify() ? 1 : 0;
}

void ArcDataLinkD::GetFeatureAttributesFromPoint(const double *point, IIPJ *ipj, double radius,
                                                 FeatureList_DATALINKD *list) {
  CheckArc();
  Assert_SYS(point != nullptr && ipj != nullptr && list != nullptr);
  list->clear();
  if (layer_) layer_->Identify(point, ipj, radius, list);
}

void ArcDataLinkD::GetFeatureAttributesFromExtents(const double *extent, IIPJ *ipj, FeatureList_DATALINKD *list) {
  CheckArc();
  Assert_SYS(extent != nullptr && ipj != nullptr && list != nullptr);
  list->clear();
  if (layer_) layer_->Identify(extent, ipj, list);
}

void ArcDataLinkD::GetClassID(port::com::GUID *id) {
  CheckArc();
  *id = kClassId_ARCDATALINKD;
}

int16_t ArcDataLinkD::bSubIsValid() {
  CheckArc();
  return layer_ && layer_->bIsValid() ? 1 : 0;
}

int16_t ArcDataLinkD::sSubSerial(IBF *bf) {
  TRACE_FRAME();
  CheckArc();
  Assert_SYS(bf != nullptr);
  const int32_t count = static_cast<int32_t>(std::strlen(layerName_) + 1);
  int32_t words[2] = {kVersion, count};
  XDR xdrs{};
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  char saved[kNameSize_DATALINKD] = "";
  IBF *source = nullptr;
  auto finish = [&](int16_t status) -> int16_t {
    EndCoder_MAPS(&xdrs);
    if (source) source->Destroy();
    if (saved[0]) RemoveFile_SYS(saved);
    return status;
  };
  if (!HeaderWords_MAPS(&xdrs, words, 2) || bf->sWrite(layerName_, count) != 0 || sEndWriteBlock_SR(stream_) != 0 ||
      sStartWriteBlock_SR(stream_) != 0)
    return finish(1);
  // An open layer is saved afresh; otherwise the copy read goes out again.
  const char *from = copy_;
  if (bSubIsValid()) {
    if (TempLayerBeside(bf->pcCoreName(), saved) != 0 || layer_->sSaveAs(saved) != 0) return finish(1);
    from = saved;
  }
  if (!from[0] || !(source = IBF::ipCreateFile(ap_, from, kReadOnly_BF))) return finish(1);
  int64_t size = source->xSeek(static_cast<int64_t>(0), 2);
  if (size < 0 || source->xSeek(static_cast<int64_t>(0), 0) != 0 || !xdr_GS_INT64(&xdrs, &size) ||
      CopyLayer(ap_, source, bf, size, "ArcDataLinkD::sSubSerial") != 0 || sEndWriteBlock_SR(stream_) != 0)
    return finish(1);
  return finish(0);
}

int16_t ArcDataLinkD::sSubGetIPJ(IIPJ *ipj) {
  CheckArc();
  Assert_SYS(layer_ != nullptr && ipj != nullptr);
  return layer_->sGetIPJ(ipj);
}

int16_t ArcDataLinkD::sSubGetAOI(double *extent, IIPJ *ipj) {
  CheckArc();
  Assert_SYS(layer_ != nullptr && extent != nullptr && ipj != nullptr);
  return layer_->sGetAOI(extent, ipj);
}

int16_t ArcDataLinkD::sSubRenderXPD(port::draw::Xpd *target, IIPJ *ipj, double resolution) {
  TRACE_FRAME();
  CheckArc();
  Assert_SYS(target != nullptr && ipj != nullptr && layer_ != nullptr);
  if (!target->bDrawNow()) return 0;
  double extent[4];
  if (layer_->sGetAOI(extent, ipj) != 0 || target->sClipRect(extent) != 0) return 1;
  if (!(extent[0] < extent[2]) || !(extent[1] < extent[3])) return 0;
  int32_t width = 0, height = 0;
  if (target->sImageSize(extent, &width, &height, 0) != 0) return 1;
  if (width <= 0 || height <= 0) return 0;
  if (bitmap_ && (bitmap_->Width() != width || bitmap_->Height() != height)) DropCache();
  // Without a resolution the device's, else the screen's (96 dots per inch).
  if (resolution == -1.0e32) {
    const double unit = target->UnitMillimetres();
    resolution = unit == -1.0e32 || !(unit > 0) ? 96.0 : 25.4 / unit;
  }
  cacheValid_ = cacheValid_ && bitmap_ && cachedResolution_ == resolution &&
                std::memcmp(cachedExtent_, extent, sizeof extent) == 0;
  // Large renders are drawn and then let go rather than kept.
  const int64_t bytes = static_cast<int64_t>(width) * height * 4;
  const bool drop = bytes > 16000000;
  int16_t status = 0;
  if (!bitmap_) {
    if (bytes > INT32_MAX ||
        !(pixels_ = static_cast<uint8_t *>(IAlloc_MP(mp_, static_cast<int32_t>(bytes), "ArcDataLinkD::sSubRenderXPD",
                                                     __FILE__, __LINE__, 0)))) {
      RegistErr_AP(ap_, 27308, "ArcDataLinkD::sSubRenderXPD");
      DropCache();
      return 1;
    }
    port::draw::Status made = port::draw::Status::Ok;
    bitmap_ = port::draw::Bitmap::Wrap(width, height, width * 4, port::draw::PixelFormat::Argb32, pixels_, &made);
    if (!bitmap_ || made != port::draw::Status::Ok) {
      if (!bitmap_ || made == port::draw::Status::OutOfMemory) {
        RegistErr_AP(ap_, 27308, "ArcDataLinkD::sSubRenderXPD");
      } else {
        RegistErr_AP(ap_, 24798, "ArcDataLinkD::sSubRenderXPD");
        SetParmL_AP(ap_, "%1", __LINE__);
        SetParmS_AP(ap_, "%2", pcFileName_GS(__FILE__));
        SetParmS_AP(ap_, "%3", port::draw::StatusName(static_cast<int32_t>(made)));
      }
      DropCache();
      return 1;
    }
    cacheValid_ = false;
  }
  if (!cacheValid_) {
    std::memset(pixels_, 0, static_cast<size_t>(bytes));
    status = layer_->sPaint(bitmap_.get(), extent, ipj, resolution);
    cacheValid_ = status == 0;
    cachedResolution_ = resolution;
    std::memcpy(cachedExtent_, extent, sizeof extent);
  }
  if (status == 0) {
    const uint8_t options[4] = {0, 0, 0, 0};
    status = target->sDrawBitmap(extent, *bitmap_, 3, 1.0, options) == 0 ? 0 : 1;
  }
  if (drop) DropCache();
  return status;
}

ISnapShot *ArcDataLinkD::ipSubGetSnapShot() {
  TRACE_FRAME();
  CheckArc();
  return bSubIsValid() ? ISnapShot::ipCreateFromArcLYR(layer_, kSnapShotPixels) : nullptr;
}

int16_t ArcDataLinkD::sSubWriteXML(XML *xml) {
  TRACE_FRAME();
  CheckArc();
  Assert_SYS(xml != nullptr);
  WriteFullStartTag_XML(xml, "ArcDataLinkD");
  IIPJ *ipj = IIPJ::ipCreate();
  if (!ipj) return 1;
  double extent[4];
  int16_t status = sSubGetIPJ(ipj) != 0 || sSubGetAOI(extent, ipj) != 0 ? 1 : 0;
  if (status == 0) {
    static const char *const kNames[4] = {"MinX", "MinY", "MaxX", "MaxY"};
    for (int i = 0; i < 4; ++i) WriteItemDouble_XML(xml, kNames[i], extent[i]);
    status = sWriteXML_IPJ(ipj->hIPJ(), xml) != 0 ? 1 : 0;
  }
  ipj->Destroy();
  if (status == 0) WriteEndTag_XML(xml, "ArcDataLinkD");
  return status;
}
