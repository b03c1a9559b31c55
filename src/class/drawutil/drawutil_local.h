// The drawing utility's object, shared by its source files.
#pragma once
#include <cstddef>
#include <cstdint>

#include "drawutil/drawutil.h"
#include "zovbase/zovbase.h"

struct AP;

// DrawUtil implements IDrawUtil on top of ZovBase, whose ap_ (error reports) and mp_ (pool)
// members the source files use directly. Every buffer it hands back is allocated from mp_.
class DrawUtil final : public IDrawUtil, public ZovBase {
public:
  DrawUtil() : ZovBase("DrawUtil") {}
  void Destroy() override;
  port::draw::Bitmap *oCreateBitmap(int32_t width, int32_t height, void *pixels) override;
  port::draw::Graphics *oCreateGraphics(port::draw::Bitmap *bitmap) override;
  void DestroyBitmap(port::draw::Bitmap *bitmap) override;
  void DestroyGraphics(port::draw::Graphics *graphics) override;
  int16_t sDrawTransparentBitmapSurface(cairo_surface_t *surface, int32_t surfaceWidth, int32_t surfaceHeight,
                                        double viewX, double viewY, double viewDx, double viewDy, int32_t viewWidth,
                                        int32_t viewHeight, double x0, double y0, double dx, double dy, int32_t width,
                                        int32_t height, const void *pixels, double opacity) override;
  int16_t sDrawTransparentBitmapGRAPH(port::draw::Graphics *graphics, double viewX, double viewY, double viewDx,
                                      double viewDy, int32_t viewWidth, int32_t viewHeight, double x0, double y0,
                                      double dx, double dy, int32_t width, int32_t height, const void *pixels,
                                      double opacity) override;
  int16_t sReprojectBitmap(IPJ *source, IPJ *target, double *x0, double *y0, double *dx, double *dy,
                           int32_t *width, int32_t *height, uint32_t **pixels, int16_t topDown,
                           int32_t mode) override;
  int16_t sReprojectBitmapTarget(IPJ *source, IPJ *target, double x0, double y0, double dx, double dy,
                                 int32_t width, int32_t height, double tx0, double ty0, double tdx, double tdy,
                                 int32_t twidth, int32_t theight, uint32_t **pixels, int16_t topDown,
                                 int32_t mode) override;
  // Once the request is made, every exit destroys it. The transform's colours are inverted in
  // place before the read, so the caller's transform object is changed. Packed colours are
  // converted only when no transform is given.
  int16_t sMakeBitmapFromHGD(IColourGrid_DRAWUTIL *grid, const double *extents, double cellSize,
                             IColourTransform_DRAWUTIL *transform, double *x0, double *y0, double *dx, double *dy,
                             int32_t *width, int32_t *height, uint32_t **pixels) override;
  int16_t sRenderXPD(IXpdRenderable *object, void *context, port::draw::Graphics *graphics, port::draw::Xpd *xpd,
                     int32_t width, int32_t height, double *rect, void *pass, double value) override;
  // Pixel x is (x - minX) / ((maxX - minX) / width), and pixel y is measured down from maxY. For
  // example, with minX 0, maxX 100 and width 50, x 40 lands on pixel 20. Once the second channel
  // is locked, both channels are unlocked whatever the outcome.
  int16_t sRenderDatabase(IDrawDatabase *database, port::draw::Graphics *graphics, double minX, double minY,
                          double maxX, double maxY, int32_t width, int32_t height) override;
  // Empty text skips the fitting and draws only the 3-pixel black frame.
  int16_t sRenderDefault(port::draw::Graphics *graphics, const char *text, int32_t width, int32_t height) override;
  int16_t sRenderFromBitmap(port::draw::Graphics *graphics, const char *path) override;
  // The mask rows are padded to 4 bytes, so width 3 by height 2 gives an 8-byte mask. When the
  // header plus both images exceed outputSize, the call returns 1 and leaves written untouched.
  int16_t sSaveSnapshot(int32_t width, int32_t height, int32_t quality, const void *pixels, void *output,
                        int32_t outputSize, int32_t *written) override;
  // The first 12 header bytes are read and checked before any size is computed. Both payloads are
  // read into one scratch block sized to the larger of the two.
  int16_t sLoadSnapshot(IBF *file, int32_t width, int32_t height, void *output) override;

  AP *Ap() const { return ap_; }
  MP *Pool() const { return mp_; }
  bool Failed() const { return word_ != 0; }

private:
  int16_t sReprojectImage(class IRECTPJ *rectpj, int32_t width, int32_t height, uint32_t **pixels, int32_t mode);
};

// The byte size of a colour buffer of width × height, checked in 64 bits
// against what one pool block holds: false with error 27308 pushed in the
// function's name when it is too large.
// Pushes error 10000 ("%1 failed because %2.") for a world rectangle that
// places nothing: "%1" the operation, "%2" "Invalid bounding box".
void InvalidBox_DrawUtil(AP *ap, const char *operation, const char *function);

// Colour buffers pass 4 bytes a pixel, snapshot masks pass 1 byte over the padded stride, and
// sMakeBitmapFromHGD passes the grid's element size.
bool ColourBytes_DrawUtil(AP *ap, int64_t width, int64_t height, int64_t bytesPerPixel, int32_t *bytes,
                          const char *function);
