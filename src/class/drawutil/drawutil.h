// drawutil: the drawing utility, a stateless service through which the
// class library draws: bitmaps and graphics over colour buffers, drawing a
// buffer with uniform transparency at a world position, re-projecting a
// colour buffer between coordinate systems, rendering into drawing targets,
// database overlays, a default picture, image files, and packing a colour
// buffer into a snapshot record and back.
//
// A colour buffer is width × height 32-bit ARGB pixels (bytes blue, green,
// red, alpha, not premultiplied), row after row without padding, the first
// row the top of the picture.  Buffers the utility hands back come from its
// memory pool and belong to the caller, who frees them with Free_MP.
// Statuses are 16-bit: 0 success, 1 failure.
#pragma once
#include <cstdint>

#include "port/draw/draw_graphics.h"
#include "port/draw/draw_xpd.h"

struct IPJ;
struct MATRIX;
struct META;
struct MP;
struct VV;
class IBF;

// A line-and-channel database as the database rendering needs it.
class IDrawDatabase {
public:
  // Copies the database's metadata into the store.
  virtual int16_t sCopyMeta(META *meta) = 0;
  // The index of the current channel: which 0 for X, 1 for Y; -1 for none.
  virtual int32_t lCurrentChannel(int32_t which) = 0;
  virtual int16_t sLockChannel(int32_t channel) = 0;
  virtual void UnlockChannel(int32_t channel) = 0;
  // The line after previous (-1: the first); -1 at the end.
  virtual int32_t lNextLine(int32_t previous) = 0;
  // The channel of the line into the double vector, with its fiducial start
  // and increment.
  virtual int16_t sReadChannel(int32_t line, int32_t channel, VV *values, double *start, double *increment) = 0;

protected:
  ~IDrawDatabase() = default;
};

// An object that renders itself into an XPD drawing target's device.
class IXpdRenderable {
public:
  // Renders through the device, whose matrix maps the world rectangle onto
  // the pixels; scale is world units per pixel; rect, pass and value are
  // handed on unchanged from sRenderXPD.
  virtual int16_t sRenderXPD(void *context, port::draw::XpdDevice *device, double scale, double *rect, void *pass,
                             double value, const MATRIX *matrix) = 0;

protected:
  ~IXpdRenderable() = default;
};

struct ITR;

// The plan of a colour-grid sampling request: valid 0 when the extents miss
// the grid; the window's first and last cell centres, its cell size and
// its size in cells.
struct GridRequest_DRAWUTIL {
  int16_t valid;
  double xMin, yMin, xMax, yMax;
  double cellSize;
  int32_t columns, rows;
};

// A colour transform as sMakeBitmapFromHGD uses it; implemented above this
// library over the transform object.
class IColourTransform_DRAWUTIL {
public:
  // Turns the transform's colours into drawing colours, in place.
  virtual void InvertColors() = 0;
  virtual ITR *hGetITR() = 0;

protected:
  ~IColourTransform_DRAWUTIL() = default;
};

// A multi-resolution colour grid as sMakeBitmapFromHGD samples it;
// implemented above this library over the grid object.
class IColourGrid_DRAWUTIL {
public:
  // A sampling request for the extents (minimum x, minimum y, maximum x,
  // maximum y) at the cell size; null when none can be made.
  virtual void *pCreateRequest(const double *extents, double cellSize, double value) = 0;
  virtual int16_t sGetRequest(void *request, GridRequest_DRAWUTIL *plan) = 0;
  // The grid's element type (the platform's type codes).
  virtual int16_t sGetElementType(int16_t *type) = 0;
  // The request's window into buffer, through the transform when given
  // (4 bytes a cell), the first row last when flip is set.
  virtual int16_t sGetData(void *request, void *buffer, IColourTransform_DRAWUTIL *transform, int16_t flip) = 0;
  virtual void DestroyRequest(void *request) = 0;

protected:
  ~IColourGrid_DRAWUTIL() = default;
};

class IDrawUtil {
public:
  // A new drawing utility, or null when its base could not be made.
  static IDrawUtil *ipCreate();
  virtual void Destroy() = 0;

  // A bitmap over the caller's pixels (stride 4 × width), or null.
  virtual port::draw::Bitmap *oCreateBitmap(int32_t width, int32_t height, void *pixels) = 0;
  // A graphics drawing into the bitmap; a null bitmap gives one without a
  // drawing context.
  virtual port::draw::Graphics *oCreateGraphics(port::draw::Bitmap *bitmap) = 0;
  virtual void DestroyBitmap(port::draw::Bitmap *bitmap) = 0;
  virtual void DestroyGraphics(port::draw::Graphics *graphics) = 0;
  // Draws the colour buffer into a graphics made over the caller's surface
  // (the device), as sDrawTransparentBitmapGRAPH does.
  virtual int16_t sDrawTransparentBitmapSurface(cairo_surface_t *surface, int32_t surfaceWidth,
                                                int32_t surfaceHeight, double viewX, double viewY, double viewDx,
                                                double viewDy, int32_t viewWidth, int32_t viewHeight, double x0,
                                                double y0, double dx, double dy, int32_t width, int32_t height,
                                                const void *pixels, double opacity) = 0;
  // Draws the colour buffer (placed by its lower-left cell centre and cell
  // sizes) into the graphics of a view (origin, units per pixel, size in
  // pixels), every pixel's alpha scaled by the opacity (below 0 or above 1:
  // fully opaque).  Always 0.
  virtual int16_t sDrawTransparentBitmapGRAPH(port::draw::Graphics *graphics, double viewX, double viewY,
                                              double viewDx, double viewDy, int32_t viewWidth, int32_t viewHeight,
                                              double x0, double y0, double dx, double dy, int32_t width,
                                              int32_t height, const void *pixels, double opacity) = 0;
  // Re-projects the buffer into a raster the re-projection chooses; the
  // seven values then describe the result (unchanged on failure).
  virtual int16_t sReprojectBitmap(IPJ *source, IPJ *target, double *x0, double *y0, double *dx, double *dy,
                                   int32_t *width, int32_t *height, uint32_t **pixels, int16_t topDown,
                                   int32_t mode) = 0;
  // Re-projects the buffer into the raster the caller gives.
  virtual int16_t sReprojectBitmapTarget(IPJ *source, IPJ *target, double x0, double y0, double dx, double dy,
                                         int32_t width, int32_t height, double tx0, double ty0, double tdx,
                                         double tdy, int32_t twidth, int32_t theight, uint32_t **pixels,
                                         int16_t topDown, int32_t mode) = 0;
  // A colour buffer (pool block, the caller's) of the grid's cells inside
  // the extents at the cell size, placed by its first cell's centre and
  // cell sizes.  Without a transform the grid holds packed colours (lowest
  // byte red, top byte non-zero for a colour) that become opaque drawing
  // colours, the rest transparent.  0 with a null buffer (and the outputs
  // unchanged) when the extents miss the grid; 1 with a null buffer when
  // no request can be made, for a grid without a transform that holds
  // other than 32-bit integers (10000), a buffer above 2^31 - 1 bytes or
  // one the pool cannot give (27308), or a failed read.
  virtual int16_t sMakeBitmapFromHGD(IColourGrid_DRAWUTIL *grid, const double *extents, double cellSize,
                                     IColourTransform_DRAWUTIL *transform, double *x0, double *y0, double *dx,
                                     double *dy, int32_t *width, int32_t *height, uint32_t **pixels) = 0;

  // Renders the object into the XPD drawing target on the graphics, the
  // world rectangle (minimum x, minimum y, maximum x, maximum y) stretched
  // onto width × height pixels with y growing upward; the graphics is left
  // as it was.  1 with error 10000 for a rectangle that is not finite or
  // empty, or the object's status.
  virtual int16_t sRenderXPD(IXpdRenderable *object, void *context, port::draw::Graphics *graphics,
                             port::draw::Xpd *xpd, int32_t width, int32_t height, double *rect, void *pass,
                             double value) = 0;
  // Draws the X/Y data of a database into the graphics as lines or
  // symbols, styled by its render information.
  virtual int16_t sRenderDatabase(IDrawDatabase *database, port::draw::Graphics *graphics, double minX,
                                  double minY, double maxX, double maxY, int32_t width, int32_t height) = 0;
  // Draws the text fitted into a framed box of width × height pixels.
  virtual int16_t sRenderDefault(port::draw::Graphics *graphics, const char *text, int32_t width,
                                 int32_t height) = 0;
  // Draws a PNG or JPEG file at (0, 0) in its own size: 0, or 1 with error
  // 12002 (no such file) or 24798 (not an image the utility reads).
  virtual int16_t sRenderFromBitmap(port::draw::Graphics *graphics, const char *path) = 0;
  // Packs the colour buffer into a snapshot record in the output buffer.
  virtual int16_t sSaveSnapshot(int32_t width, int32_t height, int32_t quality, const void *pixels, void *output,
                                int32_t outputSize, int32_t *written) = 0;
  // Unpacks a snapshot record of the expected size from the byte file into
  // the output buffer (width × height × 4 bytes), written only after a
  // whole decode.
  virtual int16_t sLoadSnapshot(IBF *file, int32_t width, int32_t height, void *output) = 0;

protected:
  ~IDrawUtil() = default;
};
