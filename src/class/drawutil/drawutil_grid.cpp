// A colour buffer from a multi-resolution colour grid: the grid's cells
// inside the requested extents, as packed colours turned into drawing
// colours or through the caller's colour transform.
#include <cstdint>

#include "ap/ap.h"
#include "drawutil/drawutil_local.h"
#include "gs/gs_types.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr double kDummy = -1e32;
constexpr int32_t kNoColour = -2147483647;

// A packed grid colour (lowest byte red, top byte non-zero for a colour)
// as an opaque ARGB drawing colour; transparent for no colour.
uint32_t DrawingColour(int32_t packed) {
  const auto v = static_cast<uint32_t>(packed);
  if (packed == kNoColour || (v & 0xFF000000u) == 0) return 0;
  return 0xFF000000u | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

}  // namespace

int16_t DrawUtil::sMakeBitmapFromHGD(IColourGrid_DRAWUTIL *grid, const double *extents, double cellSize,
                                     IColourTransform_DRAWUTIL *transform, double *x0, double *y0, double *dx,
                                     double *dy, int32_t *width, int32_t *height, uint32_t **pixels) {
  TRACE_FRAME();
  Assert_SYS(grid != nullptr && extents != nullptr && x0 && y0 && dx && dy && width && height && pixels);
  *pixels = nullptr;
  void *request = grid->pCreateRequest(extents, cellSize, kDummy);
  if (!request) return 1;
  GridRequest_DRAWUTIL plan{};
  int16_t type = 0;
  auto done = [&](int16_t status) {
    grid->DestroyRequest(request);
    return status;
  };
  if (grid->sGetRequest(request, &plan) != 0) return done(1);
  if (!plan.valid) return done(0);
  if (grid->sGetElementType(&type) != 0) return done(1);
  if (transform) {
    transform->InvertColors();
    type = kLong_GS;
  } else if (type != kLong_GS) {
    // Only packed 32-bit colours can be drawn without a transform.
    RegistErr_AP(ap_, 10000, "DrawUtil::sMakeBitmapFromHGD");
    SetParmS_AP(ap_, "%1", "Making a bitmap of a colour grid");
    SetParmS_AP(ap_, "%2", "a grid without a colour transform must hold 32-bit colours");
    return done(1);
  }
  *width = plan.columns;
  *height = plan.rows;
  *x0 = plan.xMin;
  *y0 = plan.yMin;
  *dx = *dy = plan.cellSize;
  int32_t bytes = 0;
  if (plan.columns < 0 || plan.rows < 0 ||
      !ColourBytes_DrawUtil(ap_, plan.columns, plan.rows, lElementSize_GS(type), &bytes,
                            "DrawUtil::sMakeBitmapFromHGD"))
    return done(1);
  auto *buffer =
      static_cast<uint32_t *>(IAlloc_MP(mp_, bytes > 0 ? bytes : 1, "DrawUtil::sMakeBitmapFromHGD", __FILE__, __LINE__, 0));
  if (!buffer) {
    RegistErr_AP(ap_, 27308, "DrawUtil::sMakeBitmapFromHGD");
    return done(1);
  }
  if (grid->sGetData(request, buffer, transform, 1) != 0) {
    Free_MP(mp_, buffer);
    return done(1);
  }
  grid->DestroyRequest(request);
  if (!transform) {
    const int64_t count = static_cast<int64_t>(plan.columns) * plan.rows;
    for (int64_t i = 0; i < count; ++i) buffer[i] = DrawingColour(static_cast<int32_t>(buffer[i]));
  }
  *pixels = buffer;
  return 0;
}
