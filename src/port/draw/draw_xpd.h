// Drawing layer: the XPD drawing target on cairo image, PDF and PostScript
// surfaces.
//
// A target shows a world rectangle (minimum x, minimum y, maximum x,
// maximum y) on a page of width × height pixels at 96 dots per inch; a PDF
// or PostScript page measures width × 72/96 by height × 72/96 points.  Its
// operations are those that aggregates, data links and the drawing utility
// use: parameters, clipping a rectangle to what it shows, the pixel size of
// a rectangle, raster images line by line or whole, and a device that
// renderers attach to a graphics and draw through a transformation matrix.
// Statuses are 16-bit: 0 success, 1 failure.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "draw_bitmap.h"
#include "draw_graphics.h"
#include "draw_types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace port::draw {

// The record a renderer hands the device when it attaches it to a graphics
// (144 bytes; reserved fields zero).
struct XpdDeviceRecord {
  int32_t width = 0, height = 0;
  double rect[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 in pixels
  int32_t reserved0 = 0;
  Graphics *graphics = nullptr;
  int32_t reserved1[3] = {0, 0, 0};
  int16_t reserved2[2] = {0, 0};
  int32_t reserved3[3] = {0, 0, 0};
  double reserved4[2] = {0, 0};
  double scale[4] = {1, 1, 1, 1};
  int16_t reserved5 = 0;
};
static_assert(sizeof(XpdDeviceRecord) == 144);

// The device through which renderers draw: world coordinates go through the
// matrix given with sTransform (4 × 4, row-major, points as row vectors)
// onto the attached graphics, or onto the target's own page when nothing is
// attached.
class XpdDevice {
 public:
  // The one device name known is "W32XPD_DEVICE"; 1 for another.
  int16_t sAttach(const char *name, const XpdDeviceRecord &record);
  int16_t sSetup(int32_t a, int32_t b, int32_t c);
  int16_t sBegin();
  int16_t sTransform(const double matrix[16]);
  void End();
  void Release();
  // A line through n world points, width in pixels; 1 outside Begin/End.
  int16_t sPolyline(const double *x, const double *y, int32_t n, Argb color, double width);
  // A filled polygon of n world points; 1 outside Begin/End.
  int16_t sPolygon(const double *x, const double *y, int32_t n, Argb color);
  bool Attached() const { return attached_; }
  bool Begun() const { return begun_; }
  const XpdDeviceRecord &Record() const { return record_; }

 private:
  friend class Xpd;
  Graphics *Target() const;
  bool Map(const double *x, const double *y, int32_t n, std::vector<PointF> *points) const;
  Graphics *page_ = nullptr;
  XpdDeviceRecord record_;
  bool attached_ = false, set_up_ = false, begun_ = false;
  double matrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// A block of pixel memory and its size in bytes.
struct PixelBlock {
  std::unique_ptr<uint8_t[]> data;
  size_t bytes = 0;
};

class Xpd {
 public:
  enum class Kind { Image, Pdf, PostScript };
  // A target of the kind (the PDF and PostScript ones write the file at
  // path); null with *status InvalidParameter for an empty page or world
  // rectangle, Win32Error when the file cannot be made.
  static std::unique_ptr<Xpd> Create(Kind kind, const std::string &path, int32_t width, int32_t height,
                                     const double world[4], Argb background, Status *status);
  // A target whose page is a sheet of paper of width × height millimetres
  // (a printer's media): a PDF or PostScript page of exactly that size in
  // points, drawn in the whole pixels at 96 dots per inch nearest to it.
  static std::unique_ptr<Xpd> CreateOnPaper(Kind kind, const std::string &path, double widthMm, double heightMm,
                                            const double world[4], Argb background, Status *status);
  ~Xpd();
  Xpd(const Xpd &) = delete;
  Xpd &operator=(const Xpd &) = delete;

  // Parameters by name ("DISABLE_AUTOSCALE" and any other the owner sets);
  // an unknown name reads as 0.
  void SetParm(const std::string &name, int32_t value) { parms_[name] = value; }
  int16_t sGetParm(const char *name, int32_t *value) const;
  // 1: every target takes raster images.
  int16_t bSupportsImage() const { return 1; }
  // 1: the target draws now (it has no deferred pass).
  int16_t bDrawNow() const { return 1; }
  // Narrows the rectangle to the world rectangle shown; 1 for a rectangle
  // that is not finite.
  int16_t sClipRect(double rect[4]) const;
  // The rectangle's size in device pixels (rounded to whole pixels).
  int16_t sImageSize(const double rect[4], int32_t *width, int32_t *height, int32_t mode) const;
  // The size of one device unit in millimetres.
  double UnitMillimetres() const { return 25.4 / 96.0; }
  // A raster image over the rectangle, width × height pixels, given line
  // by line from the row at the rectangle's minimum y upwards: each line
  // holds whole blocks of 8 pixels of 4 bytes (blue, green, red, coverage);
  // a pixel of coverage 0 is transparent, any other coverage opaque.
  // sEndImage(0) draws it, (1) drops it.
  int16_t sStartImage(const double rect[4], int32_t width, int32_t height, int32_t mode);
  int16_t sImageLine(const uint8_t *line);
  int16_t sEndImage(int32_t abandon);
  // Draws a bitmap over the rectangle with the opacity (0 to 1); mode and
  // the four option bytes are the caller's drawing mode and options, which
  // this target draws alike.
  int16_t sDrawBitmap(const double rect[4], const Bitmap &bitmap, int32_t mode, double opacity,
                      const uint8_t options[4] = nullptr);

  XpdDevice *Device() { return &device_; }
  // The three values handed to the device's set-up.
  void SetupValues(int32_t values[3]) const;
  Graphics *Page() { return page_.get(); }
  Kind GetKind() const { return kind_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Device pixel position of a world point.
  PointF ToPixels(double x, double y) const;

  // Ends the page: an image target keeps its picture (Picture()), PDF and
  // PostScript targets finish their file.
  Status Finish();
  // The image target's picture (32-bit ARGB); null for other kinds.
  const Bitmap *Picture() const { return picture_.get(); }

 private:
  Xpd() = default;
  static std::unique_ptr<Xpd> Make(Kind kind, const std::string &path, int32_t width, int32_t height,
                                   double widthPoints, double heightPoints, const double world[4], Argb background,
                                   Status *status);
  Kind kind_ = Kind::Image;
  int32_t width_ = 0, height_ = 0;
  double world_[4] = {0, 0, 0, 0};
  std::map<std::string, int32_t> parms_;
  cairo_surface_t *surface_ = nullptr;
  PixelBlock picture_pixels_;
  std::unique_ptr<Bitmap> picture_;
  std::unique_ptr<Graphics> page_;
  XpdDevice device_;
  bool finished_ = false;
  // Paints a premultiplied surface of width × height pixels over the world
  // rectangle with the opacity.
  int16_t PaintSurface(const double rect[4], cairo_surface_t *image, int32_t width, int32_t height, double opacity);
  // The image being received: its lines go straight into a cairo image
  // surface, kept for the next image of the same size.
  cairo_surface_t *image_ = nullptr;
  bool receiving_ = false;
  double image_rect_[4] = {0, 0, 0, 0};
  int32_t image_width_ = 0, image_height_ = 0, image_line_ = -1;
};

}  // namespace port::draw
