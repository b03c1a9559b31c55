// Snapshots painted from a layer document: the layer's extent in its own
// coordinate system, drawn over white into a 24-bit picture and saved as a
// temporary PNG placed by that extent and system.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "ap/ap.h"
#include "arcobjects/arclyr.h"
#include "gs/gs_filename.h"
#include "ipj/ipj_class.h"
#include "mp/mp.h"
#include "port/draw/draw_bitmap.h"
#include "port/draw/draw_codec.h"
#include "snpsht/snpsht_local.h"
#include "sys/sys.h"
#include "trace.h"

namespace snpsht {

namespace {

constexpr const char *kFunction = "ISnapShot::ipCreateFromArcLYR";
// The screen's horizontal resolution: the drawing layer's pixels are 96 to
// the inch.
constexpr double kScreenDotsPerInch = 96.0;

// A drawing call that failed: 27308 when it ran out of memory, else 24798
// with the line before which it failed, this file and the status's name.
void DrawingFailed(AP *ap, port::draw::Status status, int32_t line) {
  if (status == port::draw::Status::OutOfMemory) {
    RegistErr_AP(ap, 27308, kFunction);
    return;
  }
  RegistErr_AP(ap, 24798, kFunction);
  SetParmL_AP(ap, "%1", line);
  SetParmS_AP(ap, "%2", pcFileName_GS(__FILE__));
  SetParmS_AP(ap, "%3", port::draw::StatusName(static_cast<int32_t>(status)));
}

}  // namespace

SnapShot::SnapShot(IArcLYR *layer, int32_t n) : ZovBase("SnapShot") {
  TRACE_FRAME();
  std::memcpy(classId_, kClassId_SNPSHT, sizeof classId_);
  Assert_SYS(layer != nullptr && n >= 1);
  sProgress_AP(ap_, 1);
  ProgName_AP(ap_, TraceFrame::lTop(), "Creating ArcGIS LYR Snapshot...", 2);
  word_ = FromLayer(layer, n) == 0 ? 0 : 1;
  sProgress_AP(ap_, 0);
}

// What a failure leaves (the coordinate system, a PNG written or begun)
// goes with the object.
int16_t SnapShot::FromLayer(IArcLYR *layer, int32_t n) {
  if (!(ipj_ = IIPJ::ipCreate())) return 1;
  if (layer->sGetIPJ(ipj_) != 0 || layer->sGetAOI(extents_, ipj_) != 0) return 1;
  const double dx = extents_[2] - extents_[0], dy = extents_[3] - extents_[1];
  if (!std::isfinite(dx) || !std::isfinite(dy)) {
    RegistErr_AP(ap_, 10000, kFunction);
    SetParmS_AP(ap_, "%1", "Creating a snapshot of a layer");
    SetParmS_AP(ap_, "%2", "the layer's extent is not finite");
    return 1;
  }
  // A layer without width or height has no picture (and no error).
  if (!(dx > 0) || !(dy > 0)) return 1;
  // A picture must fit one buffer: its longer side in pixels is n times
  // the ratio of the sides.
  if (!(n * std::max(dx / dy, dy / dx) < INT32_MAX)) {
    RegistErr_AP(ap_, 27308, kFunction);
    return 1;
  }
  SnapShotPixels_SNPSHT(dx, dy, n, &pixelsX_, &pixelsY_);
  const int64_t stride = xRowBytes24_SNPSHT(pixelsX_);
  const int64_t bytes = stride * pixelsY_;
  if (bytes > INT32_MAX) {
    RegistErr_AP(ap_, 27308, kFunction);
    return 1;
  }
  auto *pixels = static_cast<uint8_t *>(IAlloc_MP(mp_, static_cast<int32_t>(bytes), kFunction, __FILE__, __LINE__, kNoFill_MP));
  if (!pixels) {
    RegistErr_AP(ap_, 27308, kFunction);
    return 1;
  }
  // White where the layer leaves the picture alone: white is the picture's
  // dummy colour.
  std::memset(pixels, 0xFF, static_cast<size_t>(bytes));
  port::draw::Status status = port::draw::Status::Ok;
  std::unique_ptr<port::draw::Bitmap> bitmap = port::draw::Bitmap::Wrap(
      pixelsX_, pixelsY_, static_cast<int32_t>(stride), port::draw::PixelFormat::Rgb24, pixels, &status);
  int16_t failed = 0;
  if (!bitmap || status != port::draw::Status::Ok) {
    DrawingFailed(ap_, bitmap ? status : port::draw::Status::OutOfMemory, __LINE__);
    failed = 1;
  } else if (layer->sPaint(bitmap.get(), extents_, ipj_, kScreenDotsPerInch) != 0) {
    failed = 1;
  } else if (sMakeTempName_SYS(image_, kNameSize_SNPSHT, "png") != 0) {
    image_[0] = 0;
    failed = 1;
  } else if ((status = port::draw::SaveImageFile(*bitmap, image_, "image/png")) != port::draw::Status::Ok) {
    DrawingFailed(ap_, status, __LINE__);
    failed = 1;
  }
  bitmap.reset();
  Free_MP(mp_, pixels);
  if (failed) return 1;
  return sSetupIMG();
}

}  // namespace snpsht

ISnapShot *ISnapShot::ipCreateFromArcLYR(IArcLYR *layer, int32_t n) {
  TRACE_FRAME();
  Assert_SYS(layer != nullptr && n >= 1);
  auto *snapshot = new snpsht::SnapShot(layer, n);
  if (snapshot->Failed()) {
    snapshot->Destroy();
    return nullptr;
  }
  return snapshot;
}
