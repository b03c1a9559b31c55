// The drawing utility: creation, bitmaps and graphics over colour buffers,
// transparent drawing and the re-projection of colour buffers.
#include <cmath>
#include <cstring>
#include <memory>

#include "ap/ap.h"
#include "drawutil/drawutil_local.h"
#include "mp/mp.h"
#include "rectpj/rectpj.h"
#include "sys/sys.h"
#include "trace.h"

using namespace port::draw;

// Returns null when allocation fails, or when the new utility reports Failed(), in which case it
// is deleted first.
IDrawUtil *IDrawUtil::ipCreate() {
  TRACE_FRAME();
  auto *util = new (std::nothrow) DrawUtil();
  if (util == nullptr) return nullptr;
  if (util->Failed()) {
    delete util;
    return nullptr;
  }
  return util;
}

void DrawUtil::Destroy() { delete this; }

bool ColourBytes_DrawUtil(AP *ap, int64_t width, int64_t height, int64_t bytesPerPixel, int32_t *bytes,
                          const char *function) {
  size_t total = 0;
  // CheckedPixelBytes rejects a product that overflows, and a total above 0x7FFFFFF0 is refused
  // too, so the count fits the pool's int32 size. Error 27308 is recorded either way; 10000 ×
  // 10000 × 4 = 400000000 passes.
  if (!CheckedPixelBytes(width, height, bytesPerPixel, &total) || total > 0x7FFFFFF0u) {
    RegistErr_AP(ap, 27308, function);
    return false;
  }
  *bytes = static_cast<int32_t>(total);
  return true;
}

Bitmap *DrawUtil::oCreateBitmap(int32_t width, int32_t height, void *pixels) {
  if (width <= 0 || width > 0x1FFFFFFF) return nullptr;  // the stride 4 × width must fit
  Status status;
  // The bitmap wraps the caller's pixels with a row stride of 4 × width; the status is not read,
  // and a failed wrap returns null.
  return Bitmap::Wrap(width, height, width * 4, PixelFormat::Argb32, pixels, &status).release();
}

Graphics *DrawUtil::oCreateGraphics(Bitmap *bitmap) { return Graphics::FromBitmap(bitmap).release(); }

void DrawUtil::DestroyBitmap(Bitmap *bitmap) { delete bitmap; }

void DrawUtil::DestroyGraphics(Graphics *graphics) { delete graphics; }

int16_t DrawUtil::sDrawTransparentBitmapSurface(cairo_surface_t *surface, int32_t surfaceWidth, int32_t surfaceHeight,
                                                double viewX, double viewY, double viewDx, double viewDy,
                                                int32_t viewWidth, int32_t viewHeight, double x0, double y0,
                                                double dx, double dy, int32_t width, int32_t height,
                                                const void *pixels, double opacity) {
  auto graphics = Graphics::FromSurface(surface, surfaceWidth, surfaceHeight);
  const int16_t status = sDrawTransparentBitmapGRAPH(graphics.get(), viewX, viewY, viewDx, viewDy, viewWidth,
                                                     viewHeight, x0, y0, dx, dy, width, height, pixels, opacity);
  // Flushing makes the drawing reach the surface before the status returns.
  graphics->Flush();
  return status;
}

int16_t DrawUtil::sDrawTransparentBitmapGRAPH(Graphics *graphics, double viewX, double viewY, double viewDx,
                                              double viewDy, int32_t, int32_t viewHeight, double x0, double y0,
                                              double dx, double dy, int32_t width, int32_t height,
                                              const void *pixels, double opacity) {
  // A negative opacity, like one above 1, means fully opaque.
  if (!(opacity >= 0.0 && opacity <= 1.0)) opacity = 1.0;
  // Map coordinates are turned into view pixels. Rows are flipped, because view rows count
  // downward from the top. With viewX 0, viewDx 2 and x0 10, left is 5. With viewHeight 100, viewY
  // 0, viewDy 1, y0 20 and 11 rows of dy 1, h is 10 and top is 99 − 20 − 10 = 69.
  const double left = (x0 - viewX) / viewDx;
  // The width and height use width − 1 and height − 1, so the image spans from its first pixel to
  // its last; the source rectangle below matches this.
  const double w = (width - 1) * dx / viewDx;
  const double h = (height - 1) * dy / viewDy;
  const double top = (viewHeight - 1) - (y0 - viewY) / viewDy - h;
  if (graphics == nullptr || width <= 0 || width > 0x1FFFFFFF) return 0;  // drawing failures are not reported
  Status status;
  auto bitmap = Bitmap::Wrap(width, height, width * 4, PixelFormat::Argb32, const_cast<void *>(pixels), &status);
  if (!bitmap) return 0;
  graphics->DrawImage(*bitmap,
                      RectF{static_cast<float>(left), static_cast<float>(top), static_cast<float>(w),
                            static_cast<float>(h)},
                      RectF{0, 0, static_cast<float>(width - 1), static_cast<float>(height - 1)},
                      static_cast<float>(opacity));
  return 0;
}

int16_t DrawUtil::sReprojectImage(IRECTPJ *rectpj, int32_t width, int32_t height, uint32_t **pixels, int32_t mode) {
  TRACE_FRAME();
  Assert_SYS(mode >= 0 && mode <= 2);
  int32_t rowBytes = 0, bytes = 0;
  // The row of doubles and the width × height colour buffer are both checked before anything is
  // allocated.
  if (!ColourBytes_DrawUtil(ap_, width, 1, sizeof(double), &rowBytes, "DrawUtil::sReprojectImage") ||
      !ColourBytes_DrawUtil(ap_, width, height, 4, &bytes, "DrawUtil::sReprojectImage"))
    return 1;
  // The control grid may ask for more columns than the target has.
  const int32_t rowSize = rowBytes + 64 * static_cast<int32_t>(sizeof(double));
  auto *x = static_cast<double *>(IAlloc_MP(mp_, rowSize, "DrawUtil::sReprojectImage", __FILE__, __LINE__, 0));
  auto *y = static_cast<double *>(IAlloc_MP(mp_, rowSize, "DrawUtil::sReprojectImage", __FILE__, __LINE__, 0));
  auto *target = static_cast<uint32_t *>(IAlloc_MP(mp_, bytes, "DrawUtil::sReprojectImage", __FILE__, __LINE__, 0));
  // Any failed allocation skips the sampling; the buffers that were allocated are freed below.
  int16_t status = (x && y && target) ? 0 : 1;
  if (status == 0) {
    std::memset(target, 0, static_cast<size_t>(bytes));
    for (int32_t r = 0; r < height && status == 0; ++r) {
      // For each target row, the line sample fills x and y with source coordinates; a failure
      // stops all rows.
      if (rectpj->sSampleLine(r, x, y) != 0) {
        status = 1;
        break;
      }
      uint32_t *row = target + static_cast<size_t>(r) * static_cast<size_t>(width);
      // Mode 1 passes no x coordinates and mode 2 passes no y coordinates; mode 0 passes both.
      rectpj->SampleColors(*pixels, width, mode == 1 ? nullptr : x, mode == 2 ? nullptr : y, row);
    }
  }
  if (x) Free_MP(mp_, x);
  if (y) Free_MP(mp_, y);
  // On success, the old buffer is freed from this utility's pool and replaced by the new one, so
  // *pixels must come from that pool. On failure, *pixels is left untouched.
  if (status == 0) {
    Free_MP(mp_, *pixels);
    *pixels = target;
  } else if (target) {
    Free_MP(mp_, target);
  }
  return status;
}

int16_t DrawUtil::sReprojectBitmap(IPJ *source, IPJ *target, double *x0, double *y0, double *dx, double *dy,
                                   int32_t *width, int32_t *height, uint32_t **pixels, int16_t topDown,
                                   int32_t mode) {
  TRACE_FRAME();
  int32_t nx = 0, ny = 0;
  double tx0 = 0, ty0 = 0, tdx = -1.0e32, tdy = -1.0e32;
  // ipCreate chooses the target grid and fills its size, origin and steps. These replace the
  // caller's values only when the reprojection succeeds.
  IRECTPJ *rectpj = IRECTPJ::ipCreate(ap_, source, target, 1, *width, *height, *x0, *y0, *dx, *dy, &nx, &ny, &tx0,
                                      &ty0, &tdx, &tdy, kCoarse_RECTPJ | (topDown ? kFlip_RECTPJ : 0));
  if (rectpj == nullptr) return 1;
  const int16_t status = sReprojectImage(rectpj, nx, ny, pixels, mode);
  rectpj->Destroy();
  if (status == 0) {
    *x0 = tx0, *y0 = ty0, *dx = tdx, *dy = tdy, *width = nx, *height = ny;
  }
  return status;
}

int16_t DrawUtil::sReprojectBitmapTarget(IPJ *source, IPJ *target, double x0, double y0, double dx, double dy,
                                         int32_t width, int32_t height, double tx0, double ty0, double tdx,
                                         double tdy, int32_t twidth, int32_t theight, uint32_t **pixels,
                                         int16_t topDown, int32_t mode) {
  TRACE_FRAME();
  // Here the target grid is given by the caller (kGiven_RECTPJ), and the caller's grid values are
  // left unchanged.
  IRECTPJ *rectpj =
      IRECTPJ::ipCreate(ap_, source, target, 1, width, height, x0, y0, dx, dy, &twidth, &theight, &tx0, &ty0, &tdx,
                        &tdy, kCoarse_RECTPJ | kGiven_RECTPJ | (topDown ? kFlip_RECTPJ : 0));
  if (rectpj == nullptr) return 1;
  const int16_t status = sReprojectImage(rectpj, twidth, theight, pixels, mode);
  rectpj->Destroy();
  return status;
}
