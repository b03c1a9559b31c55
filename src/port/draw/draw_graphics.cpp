// Graphics on cairo: state, transforms, clip, lines, shapes and images.
#include "draw_graphics.h"

#include <cmath>

#include "draw_graphics_local.h"

namespace port::draw {

namespace {

// Field order for cairo_matrix_init is xx, yx, xy, yy, x0, y0. So m12 goes to yx and m21 to xy,
// which matches the row-vector rule x' = x·m11 + y·m21 + dx.
cairo_matrix_t ToCairo(const Matrix &m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return c;
}

// A NaN or infinity in any field fails the test.
bool Finite(const RectF &r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

}  // namespace

// The bottom frame is pushed even without a surface, so frames_.back() is valid in every method.
// Antialiasing starts off to match smoothing_'s default of None.
Graphics::Graphics(Bitmap *bitmap, cairo_surface_t *surface, bool owns_surface, int32_t width, int32_t height)
    : bitmap_(bitmap), surface_(surface), owns_surface_(owns_surface), width_(width), height_(height) {
  Frame top;
  cairo_matrix_init_identity(&top.base);
  cairo_matrix_init_identity(&top.world);
  frames_.push_back(top);
  if (surface_ == nullptr) return;
  cr_ = cairo_create(surface_);
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr_);
    cr_ = nullptr;
    return;
  }
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
}

std::unique_ptr<Graphics> Graphics::FromBitmap(Bitmap *bitmap) {
  if (bitmap == nullptr) {
    std::unique_ptr<Graphics> g(new Graphics(nullptr, nullptr, false, 0, 0));
    // No context exists here, so calls fail Ready and answer WrongState.
    g->last_ = Status::WrongState;
    return g;
  }
  cairo_surface_t *surface = bitmap->NewSurface();
  // owns_surface is true, so the destructor destroys the surface made from the bitmap.
  std::unique_ptr<Graphics> g(new Graphics(bitmap, surface, true, bitmap->Width(), bitmap->Height()));
  if (g->cr_ == nullptr) g->last_ = Status::OutOfMemory;
  return g;
}

std::unique_ptr<Graphics> Graphics::FromBitmapOnSurface(Bitmap *bitmap, cairo_surface_t *surface) {
  std::unique_ptr<Graphics> g(new Graphics(bitmap, surface, true, bitmap->Width(), bitmap->Height()));
  if (g->cr_ == nullptr) g->last_ = Status::OutOfMemory;
  return g;
}

std::unique_ptr<Graphics> Graphics::FromSurface(cairo_surface_t *surface, int32_t width, int32_t height) {
  std::unique_ptr<Graphics> g(new Graphics(nullptr, surface, false, width, height));
  // A null surface is reported as WrongState; a context that cairo could not make is reported as
  // OutOfMemory.
  if (g->cr_ == nullptr) g->last_ = surface == nullptr ? Status::WrongState : Status::OutOfMemory;
  return g;
}

// Flush runs first so the bitmap receives the drawing. The context is then destroyed before the
// surface it draws on.
Graphics::~Graphics() {
  Flush();
  if (cr_) cairo_destroy(cr_);
  if (owns_surface_ && surface_) cairo_surface_destroy(surface_);
}

// A refusal is recorded in last_, so callers return last_ as their status.
bool Graphics::Ready() {
  if (cr_ == nullptr) {
    last_ = Status::WrongState;
    return false;
  }
  return true;
}

Status Graphics::Flush() {
  if (!Ready()) return last_;
  cairo_surface_flush(surface_);
  if (bitmap_) bitmap_->StoreSurface(surface_);
  return Set(Status::Ok);
}

// Points go through world, then the page scale, then `base`, which holds the enclosing transform.
// With a world translate of (10, 0) and Point units, (0, 0) becomes (10, 0) and then (13.33, 0).
void Graphics::ApplyMatrix() {
  const Frame &f = frames_.back();
  cairo_matrix_t page, world_page, effective;
  cairo_matrix_init_scale(&page, f.page_scale, f.page_scale);
  cairo_matrix_multiply(&world_page, &f.world, &page);
  cairo_matrix_multiply(&effective, &world_page, &f.base);
  cairo_set_matrix(cr_, &effective);
}

// Clips are stored in device coordinates, so they are replayed under the identity matrix. Each
// cairo_clip intersects one quad, over every frame from the bottom up, and the transform is set
// again at the end.
void Graphics::ApplyClip() {
  cairo_reset_clip(cr_);
  cairo_identity_matrix(cr_);
  for (const Frame &f : frames_) {
    for (const auto &q : f.clips) {
      cairo_move_to(cr_, q[0], q[1]);
      for (int i = 2; i < 8; i += 2) cairo_line_to(cr_, q[i], q[i + 1]);
      cairo_close_path(cr_);
      cairo_clip(cr_);
    }
  }
  ApplyMatrix();
}

// `base` takes the matrix in force, so the inner frame starts from the outer transform with an
// identity world and no clips of its own. The outer clips stay, since ApplyClip replays every
// frame. Smoothing and the text hint are saved for EndContainer.
uint32_t Graphics::BeginContainer() {
  if (!Ready()) return 0;
  Frame inner;
  // Numbers start at 1 and only grow, so 0 stays free to mean failure.
  inner.container = next_container_++;
  cairo_get_matrix(cr_, &inner.base);
  cairo_matrix_init_identity(&inner.world);
  inner.smoothing = smoothing_;
  inner.text_hint = text_hint_;
  frames_.push_back(inner);
  ApplyMatrix();
  Set(Status::Ok);
  return inner.container;
}

// The search runs from the top down and stops above the bottom frame, which cannot be closed. With
// frames bottom, 1, 2, EndContainer(1) finds i = 2 and resize(1) drops both containers.
Status Graphics::EndContainer(uint32_t container) {
  if (!Ready()) return last_;
  size_t i = frames_.size();
  while (i > 1 && frames_[i - 1].container != container) --i;
  if (i <= 1) return Set(Status::InvalidParameter);
  // The closed frame kept the settings in force when it was opened; those come back.
  smoothing_ = frames_[i - 1].smoothing;
  text_hint_ = frames_[i - 1].text_hint;
  frames_.resize(i - 1);
  cairo_set_antialias(cr_, smoothing_ == SmoothingMode::AntiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  ApplyClip();
  return Set(Status::Ok);
}

Status Graphics::ResetTransform() {
  if (!Ready()) return last_;
  // Only this frame's world is reset; `base` keeps the enclosing transform.
  cairo_matrix_init_identity(&frames_.back().world);
  ApplyMatrix();
  return Set(Status::Ok);
}

Status Graphics::SetTransform(const Matrix &matrix) {
  if (!Ready()) return last_;
  cairo_matrix_t m = ToCairo(matrix);
  // A singular matrix is refused. `m` now holds the inverse, so `world` is converted afresh.
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return Set(Status::InvalidParameter);
  frames_.back().world = ToCairo(matrix);
  ApplyMatrix();
  return Set(Status::Ok);
}

Status Graphics::GetTransform(Matrix *matrix) {
  if (!Ready()) return last_;
  const cairo_matrix_t &w = frames_.back().world;
  *matrix = Matrix{w.xx, w.yx, w.xy, w.yy, w.x0, w.y0};
  return Set(Status::Ok);
}

Status Graphics::MultiplyTransform(const Matrix &matrix, MatrixOrder order) {
  if (!Ready()) return last_;
  // `check` is a copy that gets inverted only to test for singularity; `m` stays intact for the
  // product.
  cairo_matrix_t m = ToCairo(matrix), check = m, result;
  if (cairo_matrix_invert(&check) != CAIRO_STATUS_SUCCESS) return Set(Status::InvalidParameter);
  cairo_matrix_t &world = frames_.back().world;
  // cairo_matrix_multiply(r, a, b) applies a first: prepending applies the
  // new transform before the present one.
  if (order == MatrixOrder::Prepend)
    cairo_matrix_multiply(&result, &m, &world);
  else
    cairo_matrix_multiply(&result, &world, &m);
  world = result;
  ApplyMatrix();
  return Set(Status::Ok);
}

Status Graphics::TranslateTransform(double dx, double dy, MatrixOrder order) {
  return MultiplyTransform(Matrix{1, 0, 0, 1, dx, dy}, order);
}

Status Graphics::ScaleTransform(double sx, double sy, MatrixOrder order) {
  return MultiplyTransform(Matrix{sx, 0, 0, sy, 0, 0}, order);
}

Status Graphics::SetPageUnit(Unit unit) {
  if (!Ready()) return last_;
  if (unit == Unit::World) return Set(Status::InvalidParameter);
  // 1 point is 96/72, about 1.333 device units; Pixel and Display use 1.
  frames_.back().page_scale = unit == Unit::Point ? 96.0 / 72.0 : 1.0;
  ApplyMatrix();
  return Set(Status::Ok);
}

Status Graphics::ResetClip() {
  if (!Ready()) return last_;
  // Only this container's clips are dropped; ApplyClip still replays the enclosing ones.
  frames_.back().clips.clear();
  ApplyClip();
  return Set(Status::Ok);
}

// Corners are mapped to device space by the current matrix when they are added, so a later
// transform change does not move the clip. A rotated transform leaves a general quad.
void Graphics::AddClip(const RectF &r) {
  // The corners go around the rectangle in order, so the path replayed in ApplyClip encloses it.
  std::array<double, 8> q = {r.x, r.y, r.x + r.width, r.y, r.x + r.width, r.y + r.height, r.x, r.y + r.height};
  for (int i = 0; i < 8; i += 2) cairo_user_to_device(cr_, &q[i], &q[i + 1]);
  frames_.back().clips.push_back(q);
}

Status Graphics::SetClip(const RectF &rect) {
  if (!Ready()) return last_;
  if (!Finite(rect)) return Set(Status::InvalidParameter);
  frames_.back().clips.clear();
  AddClip(rect);
  ApplyClip();
  return Set(Status::Ok);
}

Status Graphics::IntersectClip(const RectF &rect) {
  if (!Ready()) return last_;
  if (!Finite(rect)) return Set(Status::InvalidParameter);
  AddClip(rect);
  ApplyClip();
  return Set(Status::Ok);
}

Status Graphics::SetSmoothingMode(SmoothingMode mode) {
  if (!Ready()) return last_;
  smoothing_ = mode;
  cairo_set_antialias(cr_, mode == SmoothingMode::AntiAlias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  return Set(Status::Ok);
}

Status Graphics::SetTextRenderingHint(TextRenderingHint hint) {
  if (!Ready()) return last_;
  // 0 to 5 are the values TextRenderingHint defines.
  if (static_cast<int32_t>(hint) < 0 || static_cast<int32_t>(hint) > 5) return Set(Status::InvalidParameter);
  text_hint_ = hint;
  return Set(Status::Ok);
}

// The matrix is set again before the context is handed out.
cairo_t *Graphics::PreparedContext() {
  if (!Ready()) return nullptr;
  ApplyMatrix();
  return cr_;
}

// cairo_save and cairo_restore bring back the clip and operator. SOURCE replaces every pixel,
// alpha included, instead of blending.
Status Graphics::Clear(Argb color) {
  if (!Ready()) return last_;
  cairo_save(cr_);
  cairo_reset_clip(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  SetSourceArgb(cr_, color);
  cairo_paint(cr_);
  cairo_restore(cr_);
  return Set(Status::Ok);
}

// Callers build the path first. On a bad width the path is discarded so it cannot join the next
// drawing. A cairo error status stays set on the context, so later strokes report GenericError
// too.
Status Graphics::Stroke(const Pen &pen) {
  if (!std::isfinite(pen.width) || pen.width < 0) {
    cairo_new_path(cr_);
    return Set(Status::InvalidParameter);
  }
  SetSourceArgb(cr_, pen.color);
  cairo_set_line_width(cr_, pen.width);
  cairo_stroke(cr_);
  return Set(cairo_status(cr_) == CAIRO_STATUS_SUCCESS ? Status::Ok : Status::GenericError);
}

// Callers have already checked Ready and the rectangle; the brush has nothing to check.
Status Graphics::Fill(const SolidBrush &brush) {
  SetSourceArgb(cr_, brush.color);
  cairo_fill(cr_);
  return Set(cairo_status(cr_) == CAIRO_STATUS_SUCCESS ? Status::Ok : Status::GenericError);
}

Status Graphics::DrawLine(const Pen &pen, PointF from, PointF to) {
  const PointF points[2] = {from, to};
  return DrawLines(pen, points, 2);
}

Status Graphics::DrawLines(const Pen &pen, const PointF *points, int32_t count) {
  if (!Ready()) return last_;
  // One point gives nothing to join, so fewer than 2 is refused.
  if (points == nullptr || count < 2) return Set(Status::InvalidParameter);
  cairo_move_to(cr_, points[0].x, points[0].y);
  for (int32_t i = 1; i < count; ++i) cairo_line_to(cr_, points[i].x, points[i].y);
  return Stroke(pen);
}

Status Graphics::DrawRectangle(const Pen &pen, const RectF &rect) {
  if (!Ready()) return last_;
  if (!Finite(rect)) return Set(Status::InvalidParameter);
  cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
  return Stroke(pen);
}

Status Graphics::FillRectangle(const SolidBrush &brush, const RectF &rect) {
  if (!Ready()) return last_;
  if (!Finite(rect)) return Set(Status::InvalidParameter);
  cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
  return Fill(brush);
}

// A unit circle is scaled into the rectangle. save and restore undo the translate and scale while
// the path stays in user space. new_sub_path keeps a line from being drawn from any earlier
// current point.
void Graphics::EllipsePath(const RectF &rect) {
  cairo_save(cr_);
  cairo_translate(cr_, rect.x + rect.width / 2.0, rect.y + rect.height / 2.0);
  cairo_scale(cr_, rect.width / 2.0, rect.height / 2.0);
  cairo_new_sub_path(cr_);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
  cairo_close_path(cr_);
  cairo_restore(cr_);
}

Status Graphics::DrawEllipse(const Pen &pen, const RectF &rect) {
  if (!Ready()) return last_;
  if (!Finite(rect)) return Set(Status::InvalidParameter);
  // A zero side would make the scale in EllipsePath singular, so it draws nothing and succeeds.
  if (rect.width == 0 || rect.height == 0) return Set(Status::Ok);
  EllipsePath(rect);
  return Stroke(pen);
}

Status Graphics::FillEllipse(const SolidBrush &brush, const RectF &rect) {
  if (!Ready()) return last_;
  if (!Finite(rect)) return Set(Status::InvalidParameter);
  if (rect.width == 0 || rect.height == 0) return Set(Status::Ok);
  EllipsePath(rect);
  return Fill(brush);
}

// The pattern's matrix maps user space to the bitmap as source.xy + (p - dest.xy) · source/dest.
// With dest (10, 10, 200, 100) and source (0, 0, 100, 50), the point (110, 60) samples pixel (50,
// 25).
Status Graphics::DrawImage(const Bitmap &bitmap, const RectF &dest, const RectF &source, float alpha_scale) {
  if (!Ready()) return last_;
  if (!Finite(dest) || !Finite(source) || !std::isfinite(alpha_scale)) return Set(Status::InvalidParameter);
  // A zero size draws nothing and avoids dividing by a zero destination side.
  if (dest.width == 0 || dest.height == 0 || source.width == 0 || source.height == 0) return Set(Status::Ok);
  cairo_surface_t *image = bitmap.NewSurface();
  if (image == nullptr) return Set(Status::OutOfMemory);
  cairo_pattern_t *pattern = cairo_pattern_create_for_surface(image);
  // The pattern's matrix maps user space onto the bitmap's pixels.
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, source.x, source.y);
  cairo_matrix_scale(&m, double{source.width} / dest.width, double{source.height} / dest.height);
  cairo_matrix_translate(&m, -dest.x, -dest.y);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
  // PAD repeats edge pixels, so bilinear sampling at the border does not fade into transparency.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_save(cr_);
  cairo_rectangle(cr_, dest.x, dest.y, dest.width, dest.height);
  cairo_clip(cr_);
  cairo_set_source(cr_, pattern);
  // alpha_scale is clamped to 0 to 1.
  cairo_paint_with_alpha(cr_, alpha_scale < 0 ? 0.0 : alpha_scale > 1 ? 1.0 : alpha_scale);
  cairo_restore(cr_);
  // The status is read before the pattern and image surface are released, which happens on every
  // path after they were made.
  const cairo_status_t s = cairo_status(cr_);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(image);
  return Set(s == CAIRO_STATUS_SUCCESS ? Status::Ok : Status::GenericError);
}

Status Graphics::DrawImage(const Bitmap &bitmap, float x, float y) {
  // The source and destination rectangles have the same size, so each bitmap pixel maps to one
  // world unit.
  const float w = static_cast<float>(bitmap.Width()), h = static_cast<float>(bitmap.Height());
  return DrawImage(bitmap, RectF{x, y, w, h}, RectF{0, 0, w, h}, 1.0f);
}

}  // namespace port::draw
