// Snapshots: the object, its "SnapShot" stream, its temporary PNG and its
// XML report.
#include "snpsht/snpsht.h"

#include <cmath>
#include <cstring>

#include "agg/agg.h"
#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs_convert.h"
#include "gs/gs_format.h"
#include "gs/gs_string.h"
#include "img/img.h"
#include "ipj/ipj_class.h"
#include "mobj/maps_serial.h"
#include "snpsht/snpsht_local.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"
#include "xml/xml.h"

namespace snpsht {

namespace {

constexpr GS_GUID kGuid = {0xC36D1E22, 0x3DF7, 0x4270, {0xA2, 0x33, 0x5E, 0x42, 0x58, 0x48, 0xCD, 0x75}};

bool SameGuid(const GS_GUID &a, const GS_GUID &b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && std::memcmp(a.data4, b.data4, 8) == 0;
}

// Sizes and extents a picture can be placed by: at least one pixel each
// way, finite extents with each minimum below its maximum.
bool Placeable(const SNAPSHOT_RECORD &record) {
  double e[4];
  std::memcpy(e, &record.range, sizeof e);
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(e[i])) return false;
  return record.b >= 1 && record.c >= 1 && e[0] < e[2] && e[1] < e[3];
}

}  // namespace

SnapShot::SnapShot(IBF *bf) : ZovBase(bf->hGethAP(), "SnapShot") {
  TRACE_FRAME();
  std::memcpy(classId_, kClassId_SNPSHT, sizeof classId_);
  word_ = Read(bf) == 0 ? 0 : 1;
}

SnapShot::~SnapShot() {
  TRACE_FRAME();
  Check();
  // The aggregate's layer reads the picture: it goes first.
  if (agg_) Destr_AGG(agg_);
  if (image_[0]) {
    char file[kNameSize_SNPSHT];
    PngFile(file);
    RemovePicture(file);
  }
  if (ipj_) ipj_->Destroy();
  if (stream_) Destr_SR(stream_);
  std::memset(classId_, 0, sizeof classId_);
}

// The picture with its companions and the auxiliary file in which the grid
// driver keeps a picture's georeference.
void SnapShot::RemovePicture(const char *file) {
  if (sFileExist_SYS(file)) RemoveFile_SYS(file);
  char aux[kNameSize_SNPSHT + 16];
  snprintf_GS(aux, static_cast<int32_t>(sizeof aux), "%s.aux.xml", file);
  if (sFileExist_SYS(aux)) RemoveFile_SYS(aux);
}

void SnapShot::PngFile(char *file) const {
  strcpy_GS(file, image_, kNameSize_SNPSHT);
  if (char *decoration = std::strstr(file, kImageDecoration_SNPSHT)) *decoration = 0;
}

void SnapShot::Check() const { Assert_SYS(std::memcmp(classId_, kClassId_SNPSHT, sizeof classId_) == 0); }

void SnapShot::Destroy() {
  Check();
  delete this;
}

IIPJ *SnapShot::ipGetIPJ() { return ipj_; }

int16_t SnapShot::sGetExtents(double *extents) {
  Check();
  Assert_SYS(extents != nullptr);
  std::memcpy(extents, extents_, sizeof extents_);
  return 0;
}

const char *SnapShot::pcGetImageName() {
  Check();
  return image_;
}

void SnapShot::GetPixels(int32_t *pixelsX, int32_t *pixelsY) {
  Check();
  Assert_SYS(pixelsX != nullptr && pixelsY != nullptr);
  *pixelsX = pixelsX_;
  *pixelsY = pixelsY_;
}

int16_t SnapShot::Read(IBF *bf) {
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "SnapShot");
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    if (stream) Destr_SR(stream);
    // No half-written PNG stays behind, nor the georeference a failed
    // placement may have written beside it (the name may carry the
    // picture's decoration by now).
    if (image_[0]) {
      char file[kNameSize_SNPSHT];
      PngFile(file);
      RemovePicture(file);
    }
    image_[0] = 0;
    bf->xSeek(origin, 0);
    return 1;
  };
  auto bad = [&]() -> int16_t {
    RegistErr_AP(ap_, 25301, "ISnapShot::ipCreate");
    SetParmS_AP(ap_, "%1", "SnapShot");
    return fail();
  };
  if (!stream) return bad();
  if (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, 0);
  coder = true;
  SNAPSHOT_RECORD record{};
  if (!xdr_SNAPSHOT_RECORD(&xdrs, &record) || static_cast<uint32_t>(record.a) != kObjectMarker_XDR ||
      !SameGuid(record.g, kGuid) || !Placeable(record))
    return bad();
  if (!(ipj_ = IIPJ::ipCreateS(bf))) return fail();
  // The PNG byte count must fit what the block still holds before a file
  // is made for it.
  const int64_t left = xBytesLeft_MAPS(stream, bf);
  if (record.d < 0 || record.d > left) return bad();
  pixelsX_ = record.b;
  pixelsY_ = record.c;
  std::memcpy(extents_, &record.range, sizeof extents_);
  if (sMakeTempName_SYS(image_, kNameSize_SNPSHT, "png") != 0) {
    image_[0] = 0;
    return fail();
  }
  IBF *png = IBF::ipCreateFile(ap_, image_, kWriteNew_BF);
  if (!png) return fail();
  const int16_t copied = bf->sCopy(png, record.d);
  png->Destroy();
  if (copied != 0) return fail();
  if (sSetupIMG() != 0) return fail();
  if (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0) return fail();
  EndCoder_MAPS(&xdrs);
  stream_ = stream;
  return 0;
}

int16_t SnapShot::sSetupIMG() {
  TRACE_FRAME();
  strcat_GS(image_, kImageDecoration_SNPSHT, kNameSize_SNPSHT);
  // A name cut short by its room would name another file.
  if (!std::strstr(image_, kImageDecoration_SNPSHT)) return 1;
  IMG *img = hCreatFile_IMG(ap_, kFileType_IMG, image_, 3);
  if (!img) return 1;
  // Place the picture: the snapshot's projection, square cells across its
  // width, the origin at the centre of the first cell.  Destroying the
  // handle writes the georeference beside the PNG file.
  int16_t status = ipj_ && ipj_->hGetIPJ() ? sSetIPJ_IMG(img, ipj_->hGetIPJ()) : 1;
  const double cell = (extents_[2] - extents_[0]) / pixelsX_;
  const IMG_INFO info{cell, cell, extents_[0] + cell / 2, extents_[1] + cell / 2, 0};
  if (sSetInfo_IMG(img, &info) != 0) status = 1;
  Destr_IMG(img);
  return status;
}

int16_t SnapShot::sSerial(IBF *bf) {
  TRACE_FRAME();
  Check();
  Assert_SYS(bf != nullptr);
  const int64_t origin = bf->xTell();
  char file[kNameSize_SNPSHT];
  PngFile(file);
  IBF *png = IBF::ipCreateFile(ap_, file, kReadOnly_BF);
  if (!png) return 1;
  const int64_t size = png->xSeek(static_cast<int64_t>(0), 2);
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    png->Destroy();
    bf->xSeek(origin, 0);
    if (stream_) Clean_SR(stream_);
    return 1;
  };
  // The record counts the PNG bytes in 32 bits.
  if (size < 0 || size > INT32_MAX || png->xSeek(static_cast<int64_t>(0), 0) != 0) return fail();
  if (!stream_ && !(stream_ = hCreat_SR(ap_, "SnapShot"))) return fail();
  if (sStartWrite_SR(stream_, bf) != 0 || sStartWriteBlock_SR(stream_) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  SNAPSHOT_RECORD record{static_cast<int32_t>(kObjectMarker_XDR), kGuid, pixelsX_, pixelsY_, {}, static_cast<int32_t>(size)};
  std::memcpy(&record.range, extents_, sizeof extents_);
  if (!xdr_SNAPSHOT_RECORD(&xdrs, &record) || ipj_->sSerial(bf) != 0 || png->sCopy(bf, size) != 0) return fail();
  if (sEndWriteBlock_SR(stream_) != 0 || sEndWrite_SR(stream_) != 0) return fail();
  EndCoder_MAPS(&xdrs);
  png->Destroy();
  return 0;
}

int16_t SnapShot::sWriteXML(XML *xml) {
  TRACE_FRAME();
  Check();
  Assert_SYS(xml != nullptr);
  WriteFullStartTag_XML(xml, "SnapShot");
  static const char *const kNames[4] = {"MinX", "MinY", "MaxX", "MaxY"};
  for (int i = 0; i < 4; ++i) WriteItemDouble_XML(xml, kNames[i], extents_[i]);
  WriteItemLong_XML(xml, "PixelsX", pixelsX_);
  WriteItemLong_XML(xml, "PixelsY", pixelsY_);
  if (sWriteXML_IPJ(ipj_->hIPJ(), xml) != 0) return 1;
  if (sMakeAggregate() != 0 || sWriteXML_AGG(agg_, xml) != 0) return 1;
  WriteEndTag_XML(xml, "SnapShot");
  return 0;
}

}  // namespace snpsht

ISnapShot *ISnapShot::ipCreate(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  auto *snapshot = new snpsht::SnapShot(bf);
  if (snapshot->Failed()) {
    snapshot->Destroy();
    return nullptr;
  }
  return snapshot;
}

void SnapShotPixels_SNPSHT(double dx, double dy, int32_t n, int32_t *pixelsX, int32_t *pixelsY) {
  Assert_SYS(dx > 0 && dy > 0 && n >= 1 && pixelsX != nullptr && pixelsY != nullptr);
  if (dy < dx && dx < 2 * dy) {
    *pixelsY = n;
    *pixelsX = std::max(1, lDoubletoLong_GS(n * dx / dy));
  } else {
    *pixelsX = n;
    *pixelsY = std::max(1, lDoubletoLong_GS(n * dy / dx));
  }
}

int64_t xRowBytes24_SNPSHT(int32_t pixelsX) { return 3 * (static_cast<int64_t>(pixelsX) + 1) / 4 * 4; }
