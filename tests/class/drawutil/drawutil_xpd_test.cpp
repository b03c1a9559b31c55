// Rendering into an XPD drawing target: the world rectangle stretched onto
// the pixels with y upward, the graphics left as it was, bad rectangles
// refused.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "drawutil_fixture.h"
#include "matrix/matrix.h"

using namespace port::draw;

namespace {

// Draws a horizontal and a vertical line through the device, in world
// coordinates, and records what it was handed.
class Cross final : public IXpdRenderable {
public:
  int16_t sRenderXPD(void *context, XpdDevice *device, double scale, double *rect, void *pass, double value,
                     const MATRIX *) override {
    context_ = context, scale_ = scale, rect_ = rect, pass_ = pass, value_ = value, calls_++;
    const double hx[2] = {100, 300}, hy[2] = {250, 250};  // world y 250: a quarter up
    const double vx[2] = {250, 250}, vy[2] = {200, 400};  // world x 250: three quarters right
    if (device->sPolyline(hx, hy, 2, 0xFFFF0000u, 2) != 0 || device->sPolyline(vx, vy, 2, 0xFF0000FFu, 2) != 0)
      return 1;
    return result_;
  }
  void *context_ = nullptr, *pass_ = nullptr;
  double *rect_ = nullptr;
  double scale_ = 0, value_ = 0;
  int calls_ = 0;
  int16_t result_ = 0;
};

TEST_F(DrawUtilTest, AnObjectRendersThroughTheDeviceWithYUpward) {
  Status st;
  const double world[4] = {0, 0, 100, 100};
  auto xpd = Xpd::Create(Xpd::Kind::Image, "", 100, 100, world, 0, &st);
  ASSERT_TRUE(xpd);
  std::vector<uint8_t> picture(100 * 100 * 4, 0);
  Bitmap *bitmap = util_->oCreateBitmap(100, 100, picture.data());
  Graphics *graphics = util_->oCreateGraphics(bitmap);
  graphics->TranslateTransform(7, 0);  // the caller's own state, kept
  Cross cross;
  int context = 0, pass = 0;
  double rect[4] = {100, 200, 300, 400};
  EXPECT_EQ(util_->sRenderXPD(&cross, &context, graphics, xpd.get(), 100, 100, rect, &pass, 2.5), 0);
  EXPECT_EQ(cross.calls_, 1);
  EXPECT_EQ(cross.context_, &context);
  EXPECT_EQ(cross.pass_, &pass);
  EXPECT_EQ(cross.rect_, rect);
  EXPECT_EQ(cross.value_, 2.5);
  EXPECT_EQ(cross.scale_, 2.0);
  Matrix kept;
  graphics->GetTransform(&kept);
  EXPECT_EQ(kept.dx, 7.0);
  EXPECT_FALSE(xpd->Device()->Attached());
  util_->DestroyGraphics(graphics);
  util_->DestroyBitmap(bitmap);
  // y 250 is pixel 25 from the bottom: rows 73 and 74 of 100; x 250 is
  // pixel column 75 (74 and 75), moved by the caller's 7 pixels, which
  // hold around the container.
  auto pixel = [&](int x, int y) {
    const uint8_t *p = &picture[(y * 100 + x) * 4];
    return static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
  };
  EXPECT_EQ(pixel(10, 73), 0xFFFF0000u);
  EXPECT_EQ(pixel(10, 74), 0xFFFF0000u);
  EXPECT_EQ(pixel(10, 72), 0u);
  EXPECT_EQ(pixel(10, 75), 0u);
  EXPECT_EQ(pixel(81, 10), 0xFF0000FFu);
  EXPECT_EQ(pixel(82, 10), 0xFF0000FFu);
  EXPECT_EQ(pixel(80, 10), 0u);
  EXPECT_EQ(pixel(83, 10), 0u);
  EXPECT_EQ(pixel(5, 73), 0u);  // the line starts at world x 100: pixel 7
  // The object's status is the result.
  cross.result_ = 1;
  graphics = util_->oCreateGraphics(nullptr);
  EXPECT_EQ(util_->sRenderXPD(&cross, &context, graphics, xpd.get(), 100, 100, rect, &pass, 0), 1);
  util_->DestroyGraphics(graphics);
}

TEST_F(DrawUtilTest, ABadRectangleIsRefusedAndTheGraphicsUnchanged) {
  Status st;
  const double world[4] = {0, 0, 10, 10};
  auto xpd = Xpd::Create(Xpd::Kind::Image, "", 10, 10, world, 0, &st);
  std::vector<uint8_t> picture(10 * 10 * 4, 0);
  Bitmap *bitmap = util_->oCreateBitmap(10, 10, picture.data());
  Graphics *graphics = util_->oCreateGraphics(bitmap);
  graphics->TranslateTransform(3, 4);
  Cross cross;
  int context = 0, pass = 0;
  const double boxes[][4] = {{0, 0, 0, 10}, {0, 0, 10, 0}, {5, 0, 1, 10}, {0, std::nan(""), 1, 1}, {0, 0, INFINITY, 1}};
  for (const auto &b : boxes) {
    double rect[4] = {b[0], b[1], b[2], b[3]};
    ClearErr_AP(ap_);
    EXPECT_EQ(util_->sRenderXPD(&cross, &context, graphics, xpd.get(), 10, 10, rect, &pass, 0), 1);
    EXPECT_EQ(LastError(), 10000);
    EXPECT_EQ(LastParm("%1"), "RenderXPD");
    EXPECT_EQ(LastParm("%2"), "Invalid bounding box");
    Matrix m;
    graphics->GetTransform(&m);
    EXPECT_EQ(m.dx, 3.0);
    EXPECT_EQ(m.dy, 4.0);
  }
  EXPECT_EQ(cross.calls_, 0);
  util_->DestroyGraphics(graphics);
  util_->DestroyBitmap(bitmap);
}

}  // namespace
