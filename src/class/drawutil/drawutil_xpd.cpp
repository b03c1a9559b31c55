// Rendering an object into an XPD drawing target on a graphics.
#include <cmath>

#include "ap/ap.h"
#include "drawutil/drawutil_local.h"
#include "matrix/matrix.h"
#include "sys/sys.h"
#include "trace.h"

using namespace port::draw;

// Registers error 10000 for the named function, with the operation as parameter %1 and the reason
// as %2.
void InvalidBox_DrawUtil(AP *ap, const char *operation, const char *function) {
  RegistErr_AP(ap, 10000, function);
  SetParmS_AP(ap, "%1", operation);
  SetParmS_AP(ap, "%2", "Invalid bounding box");
}

int16_t DrawUtil::sRenderXPD(IXpdRenderable *object, void *context, Graphics *graphics, Xpd *xpd, int32_t width,
                             int32_t height, double *rect, void *pass, double value) {
  TRACE_FRAME();
  Assert_SYS(object != nullptr && xpd != nullptr && context != nullptr && rect != nullptr && pass != nullptr &&
             graphics != nullptr && width > 0 && height > 0);
  // A rectangle that is not finite, or empty, is refused before the
  // graphics is touched.
  const double scale = std::min((rect[2] - rect[0]) / width, (rect[3] - rect[1]) / height);
  // The scale is world units per pixel on the tighter axis: a rectangle {0, 0, 200, 100} drawn on
  // 100 by 100 pixels gives min(2, 1) = 1. A NaN or non-positive scale also fails this test, so
  // inverted or zero-width rectangles are refused.
  if (!std::isfinite(rect[0]) || !std::isfinite(rect[1]) || !std::isfinite(rect[2]) || !std::isfinite(rect[3]) ||
      !(scale > 0)) {
    InvalidBox_DrawUtil(ap_, "RenderXPD", "DrawUtil::sRenderXPD");
    return 1;
  }
  // Every return after this point ends the container, so the clip and transform changes below stay
  // within it.
  const uint32_t container = graphics->BeginContainer();
  MATRIX matrix;
  const double pixels[4] = {0, 0, static_cast<double>(width), static_cast<double>(height)};
  if (sMakeDConv_MATRIX(rect, pixels, 0, &matrix) != 0) {
    graphics->EndContainer(container);
    return 1;
  }
  // Pixels with y growing upward from the bottom row.
  graphics->ResetClip();
  graphics->ResetTransform();
  graphics->SetPageUnit(Unit::Pixel);
  // Both steps are prepended, so the flip applies first: y becomes -y and then height - 1 - y.
  // With height 100, y = 0 lands on row 99.
  graphics->TranslateTransform(0, height - 1, MatrixOrder::Prepend);
  graphics->ScaleTransform(1, -1, MatrixOrder::Prepend);
  XpdDeviceRecord record;
  record.width = width;
  record.height = height;
  record.rect[2] = width;
  record.rect[3] = height;
  record.graphics = graphics;
  // Stays 1 unless every device step succeeds and the object renders; in that case it is the
  // object's own result.
  int16_t status = 1;
  XpdDevice *device = xpd->Device();
  int32_t setup[3];
  xpd->SetupValues(setup);
  if (device->sAttach("W32XPD_DEVICE", record) == 0) {
    if (device->sSetup(setup[0], setup[1], setup[2]) == 0 && device->sBegin() == 0) {
      const double *m = &matrix.m[0][0];
      if (device->sTransform(m) == 0) status = object->sRenderXPD(context, device, scale, rect, pass, value, &matrix);
      // End and Release pair with a successful Begin and Attach, whatever the transform or the
      // rendering returned.
      device->End();
    }
    device->Release();
  }
  graphics->EndContainer(container);
  return status;
}
