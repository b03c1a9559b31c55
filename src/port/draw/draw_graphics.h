// Drawing layer: graphics, pens and brushes.
//
// A graphics draws into a bitmap or into a cairo surface that the caller
// owns (image, PDF or PostScript).  Its state: the world transform (points
// are row vectors, x' = x·m11 + y·m21 + dx), the page unit, the clip, the
// smoothing mode and the text rendering hint.  Containers nest: inside one,
// the transform and the clip start afresh on top of those of the enclosing
// state, and ending the container brings that state back.
//
// A graphics over a bitmap draws into a premultiplied copy of its pixels;
// the bitmap's memory holds the picture after Flush and when the graphics is
// destroyed.  Every call answers a status and keeps it as the last status.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "draw_bitmap.h"
#include "draw_types.h"

typedef struct _cairo cairo_t;

namespace port::draw {

class Font;
struct StringFormat;

enum class Unit : int32_t { World = 0, Display = 1, Pixel = 2, Point = 3 };
enum class MatrixOrder : int32_t { Prepend = 0, Append = 1 };
enum class SmoothingMode : int32_t { None = 0, AntiAlias = 1 };
enum class TextRenderingHint : int32_t {
  SystemDefault = 0,
  SingleBitPerPixelGridFit = 1,
  SingleBitPerPixel = 2,
  AntiAliasGridFit = 3,
  AntiAlias = 4,
  ClearTypeGridFit = 5,
};

// An affine transform, points as row vectors.
struct Matrix {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

struct Pen {
  Argb color = 0xFF000000u;
  float width = 1.0f;  // in world units
};

struct SolidBrush {
  Argb color = 0xFF000000u;
};

class Graphics {
 public:
  // A graphics over the bitmap; a null bitmap gives a graphics without a
  // drawing context, whose calls answer WrongState.
  static std::unique_ptr<Graphics> FromBitmap(Bitmap *bitmap);
  // A graphics over a cairo surface of the caller (which must outlive it),
  // width × height pixels.
  static std::unique_ptr<Graphics> FromSurface(cairo_surface_t *surface, int32_t width, int32_t height);
  // A graphics over the bitmap that draws into the given image surface of
  // the bitmap's size (taken over; its pixels are not set from the bitmap's)
  // and stores what it drew into the bitmap at each flush.
  static std::unique_ptr<Graphics> FromBitmapOnSurface(Bitmap *bitmap, cairo_surface_t *surface);
  ~Graphics();
  Graphics(const Graphics &) = delete;
  Graphics &operator=(const Graphics &) = delete;

  bool HasContext() const { return cr_ != nullptr; }
  Status LastStatus() const { return last_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // Writes what was drawn into the bitmap's memory (or the surface).
  Status Flush();

  // Opens a container; its number closes it.  0 without a context.
  uint32_t BeginContainer();
  // Closes the container and those opened inside it.
  Status EndContainer(uint32_t container);

  Status ResetTransform();
  Status SetTransform(const Matrix &matrix);
  Status GetTransform(Matrix *matrix);
  Status MultiplyTransform(const Matrix &matrix, MatrixOrder order = MatrixOrder::Prepend);
  Status TranslateTransform(double dx, double dy, MatrixOrder order = MatrixOrder::Prepend);
  Status ScaleTransform(double sx, double sy, MatrixOrder order = MatrixOrder::Prepend);
  // Pixel (and Display) or Point (1/72 inch); World is refused.
  Status SetPageUnit(Unit unit);

  // Removes this container's clip (the enclosing ones stay).
  Status ResetClip();
  // Replaces this container's clip by the rectangle (world units).
  Status SetClip(const RectF &rect);
  // Narrows this container's clip by the rectangle.
  Status IntersectClip(const RectF &rect);

  Status SetSmoothingMode(SmoothingMode mode);
  Status SetTextRenderingHint(TextRenderingHint hint);
  TextRenderingHint GetTextRenderingHint() const { return text_hint_; }

  // Fills the whole surface with the colour, ignoring transform and clip.
  Status Clear(Argb color);
  Status DrawLine(const Pen &pen, PointF from, PointF to);
  // One connected line through the points; fewer than 2 is InvalidParameter.
  Status DrawLines(const Pen &pen, const PointF *points, int32_t count);
  Status DrawRectangle(const Pen &pen, const RectF &rect);
  Status FillRectangle(const SolidBrush &brush, const RectF &rect);
  Status DrawEllipse(const Pen &pen, const RectF &rect);
  Status FillEllipse(const SolidBrush &brush, const RectF &rect);
  // Draws the source rectangle of the bitmap (pixels) stretched onto the
  // destination rectangle (world units), sampled bilinearly, with every
  // pixel's alpha scaled by alpha_scale (0 to 1).  An empty destination
  // draws nothing.
  Status DrawImage(const Bitmap &bitmap, const RectF &dest, const RectF &source, float alpha_scale = 1.0f);
  // Draws the bitmap at (x, y) in its own size in pixels.
  Status DrawImage(const Bitmap &bitmap, float x, float y);

  // Text (draw_text.cpp).  The layout rectangle's width wraps the text when
  // it is above 0, its height clips it unless the format says not to; a
  // null format is the default one (near alignment, wrapping, clipping).
  Status DrawString(std::string_view utf8, const Font &font, const RectF &layout, const StringFormat *format,
                    const SolidBrush &brush);
  // The rectangle the text takes when laid out as DrawString does.
  Status MeasureString(std::string_view utf8, const Font &font, const RectF &layout, const StringFormat *format,
                       RectF *bounds);

  // The cairo context with the graphics' transform and clip applied, for
  // drawing targets of this layer; null without a context.
  cairo_t *PreparedContext();

 private:
  struct Frame;
  Graphics(Bitmap *bitmap, cairo_surface_t *surface, bool owns_surface, int32_t width, int32_t height);
  Status Set(Status status) { return last_ = status; }
  bool Ready();
  void ApplyMatrix();
  void ApplyClip();
  Status Stroke(const Pen &pen);
  Status Fill(const SolidBrush &brush);
  void EllipsePath(const RectF &rect);
  void AddClip(const RectF &rect);

  Bitmap *bitmap_ = nullptr;
  cairo_surface_t *surface_ = nullptr;
  bool owns_surface_ = false;
  cairo_t *cr_ = nullptr;
  int32_t width_ = 0, height_ = 0;
  Status last_ = Status::Ok;
  SmoothingMode smoothing_ = SmoothingMode::None;
  TextRenderingHint text_hint_ = TextRenderingHint::SystemDefault;
  std::vector<Frame> frames_;
  uint32_t next_container_ = 1;
};

}  // namespace port::draw
