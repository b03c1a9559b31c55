// The XPD drawing target on cairo image, PDF and PostScript surfaces.
#include "draw_xpd.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace port::draw {

namespace {

bool FiniteRect(const double r[4]) {
  return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]);
}

// Pixels of a PDF or PostScript page at 96 dots per inch, in points.
constexpr double kPointsPerPixel = 72.0 / 96.0;

}  // namespace

// ---------------------------------------------------------------- device

int16_t XpdDevice::sAttach(const char *name, const XpdDeviceRecord &record) {
  if (name == nullptr || std::strcmp(name, "W32XPD_DEVICE") != 0 || attached_) return 1;
  record_ = record;
  attached_ = true;
  return 0;
}

int16_t XpdDevice::sSetup(int32_t, int32_t, int32_t) {
  if (begun_) return 1;
  set_up_ = true;
  return 0;
}

int16_t XpdDevice::sBegin() {
  if (begun_) return 1;
  begun_ = true;
  return 0;
}

int16_t XpdDevice::sTransform(const double matrix[16]) {
  if (!begun_ || matrix == nullptr) return 1;
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(matrix[i])) return 1;
  std::memcpy(matrix_, matrix, sizeof matrix_);
  return 0;
}

void XpdDevice::End() { begun_ = false; }

void XpdDevice::Release() {
  attached_ = false;
  set_up_ = false;
  record_ = XpdDeviceRecord{};
}

Graphics *XpdDevice::Target() const { return attached_ && record_.graphics ? record_.graphics : page_; }

bool XpdDevice::Map(const double *x, const double *y, int32_t n, std::vector<PointF> *points) const {
  if (!begun_ || x == nullptr || y == nullptr || n < 1 || Target() == nullptr) return false;
  points->resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const double px = x[i] * matrix_[0] + y[i] * matrix_[4] + matrix_[12];
    const double py = x[i] * matrix_[1] + y[i] * matrix_[5] + matrix_[13];
    (*points)[static_cast<size_t>(i)] = PointF{static_cast<float>(px), static_cast<float>(py)};
  }
  return true;
}

int16_t XpdDevice::sPolyline(const double *x, const double *y, int32_t n, Argb color, double width) {
  std::vector<PointF> points;
  if (n < 2 || !Map(x, y, n, &points)) return 1;
  return Target()->DrawLines(Pen{color, static_cast<float>(width)}, points.data(), n) == Status::Ok ? 0 : 1;
}

int16_t XpdDevice::sPolygon(const double *x, const double *y, int32_t n, Argb color) {
  std::vector<PointF> points;
  if (n < 3 || !Map(x, y, n, &points)) return 1;
  cairo_t *cr = Target()->PreparedContext();
  if (cr == nullptr) return 1;
  cairo_move_to(cr, points[0].x, points[0].y);
  for (const PointF &p : points) cairo_line_to(cr, p.x, p.y);
  cairo_close_path(cr);
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
                        (color >> 24) / 255.0);
  cairo_fill(cr);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

// ---------------------------------------------------------------- target

std::unique_ptr<Xpd> Xpd::Create(Kind kind, const std::string &path, int32_t width, int32_t height,
                                 const double world[4], Argb background, Status *status) {
  return Make(kind, path, width, height, width * kPointsPerPixel, height * kPointsPerPixel, world, background,
              status);
}

std::unique_ptr<Xpd> Xpd::CreateOnPaper(Kind kind, const std::string &path, double widthMm, double heightMm,
                                        const double world[4], Argb background, Status *status) {
  constexpr double kMaxMm = 32767 * 25.4 / 96.0;
  if (!(widthMm > 0 && widthMm <= kMaxMm && heightMm > 0 && heightMm <= kMaxMm)) {
    *status = Status::InvalidParameter;
    return nullptr;
  }
  const auto pixels = [](double mm) { return std::max(1, static_cast<int32_t>(std::lround(mm * 96.0 / 25.4))); };
  return Make(kind, path, pixels(widthMm), pixels(heightMm), widthMm * 72.0 / 25.4, heightMm * 72.0 / 25.4, world,
              background, status);
}

std::unique_ptr<Xpd> Xpd::Make(Kind kind, const std::string &path, int32_t width, int32_t height,
                               double widthPoints, double heightPoints, const double world[4], Argb background,
                               Status *status) {
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || world == nullptr || !FiniteRect(world) ||
      !(world[0] < world[2]) || !(world[1] < world[3])) {
    *status = Status::InvalidParameter;
    return nullptr;
  }
  std::unique_ptr<Xpd> xpd(new Xpd);
  xpd->kind_ = kind;
  xpd->width_ = width;
  xpd->height_ = height;
  std::memcpy(xpd->world_, world, sizeof xpd->world_);
  if (kind == Kind::Image) {
    xpd->picture_ = Bitmap::Create(width, height, PixelFormat::Argb32, status);
    if (!xpd->picture_) return nullptr;
    xpd->page_ = Graphics::FromBitmap(xpd->picture_.get());
  } else {
    const double w = widthPoints, h = heightPoints;
    xpd->surface_ = kind == Kind::Pdf ? cairo_pdf_surface_create(path.c_str(), w, h)
                                      : cairo_ps_surface_create(path.c_str(), w, h);
    if (cairo_surface_status(xpd->surface_) != CAIRO_STATUS_SUCCESS) {
      *status = Status::Win32Error;
      return nullptr;
    }
    // The page is drawn in pixels: the scale maps them onto the whole sheet.
    cairo_surface_set_device_scale(xpd->surface_, w / width, h / height);
    xpd->page_ = Graphics::FromSurface(xpd->surface_, width, height);
  }
  if (!xpd->page_->HasContext()) {
    *status = Status::OutOfMemory;
    return nullptr;
  }
  xpd->page_->Clear(background);
  xpd->device_.page_ = xpd->page_.get();
  *status = Status::Ok;
  return xpd;
}

Xpd::~Xpd() {
  Finish();
  page_.reset();
  if (surface_) cairo_surface_destroy(surface_);
}

int16_t Xpd::sGetParm(const char *name, int32_t *value) const {
  if (name == nullptr || value == nullptr) return 1;
  const auto it = parms_.find(name);
  *value = it == parms_.end() ? 0 : it->second;
  return 0;
}

int16_t Xpd::sClipRect(double rect[4]) const {
  if (rect == nullptr || !FiniteRect(rect)) return 1;
  rect[0] = std::max(rect[0], world_[0]);
  rect[1] = std::max(rect[1], world_[1]);
  rect[2] = std::min(rect[2], world_[2]);
  rect[3] = std::min(rect[3], world_[3]);
  return 0;
}

PointF Xpd::ToPixels(double x, double y) const {
  const double px = (x - world_[0]) / (world_[2] - world_[0]) * width_;
  const double py = (world_[3] - y) / (world_[3] - world_[1]) * height_;
  return PointF{static_cast<float>(px), static_cast<float>(py)};
}

int16_t Xpd::sImageSize(const double rect[4], int32_t *width, int32_t *height, int32_t) const {
  if (rect == nullptr || width == nullptr || height == nullptr || !FiniteRect(rect)) return 1;
  const double w = (rect[2] - rect[0]) / (world_[2] - world_[0]) * width_;
  const double h = (rect[3] - rect[1]) / (world_[3] - world_[1]) * height_;
  if (!(w < 32768) || !(h < 32768)) return 1;
  *width = w > 0 ? static_cast<int32_t>(std::lround(w)) : 0;
  *height = h > 0 ? static_cast<int32_t>(std::lround(h)) : 0;
  return 0;
}

int16_t Xpd::sStartImage(const double rect[4], int32_t width, int32_t height, int32_t) {
  if (image_ || finished_ || rect == nullptr || !FiniteRect(rect)) return 1;
  Status status;
  image_ = Bitmap::Create(width, height, PixelFormat::Argb32, &status);
  if (!image_) return 1;
  std::memcpy(image_rect_, rect, sizeof image_rect_);
  image_line_ = 0;
  return 0;
}

int16_t Xpd::sImageLine(const uint8_t *line) {
  if (!image_ || line == nullptr || image_line_ >= image_->Height()) return 1;
  // Lines come from the bottom of the rectangle upwards; a covered pixel
  // (any non-zero coverage count) is opaque, an uncovered one transparent.
  uint8_t *row = image_->Row(image_->Height() - 1 - image_line_);
  std::memcpy(row, line, static_cast<size_t>(image_->Width()) * 4);
  for (int32_t x = 0; x < image_->Width(); ++x) row[4 * x + 3] = row[4 * x + 3] != 0 ? 0xFF : 0;
  ++image_line_;
  return 0;
}

int16_t Xpd::sEndImage(int32_t abandon) {
  if (!image_) return 1;
  std::unique_ptr<Bitmap> image = std::move(image_);
  if (abandon) return 0;
  return sDrawBitmap(image_rect_, *image, 3, 1.0);
}

int16_t Xpd::sDrawBitmap(const double rect[4], const Bitmap &bitmap, int32_t, double opacity, const uint8_t *) {
  if (finished_ || rect == nullptr || !FiniteRect(rect) || !std::isfinite(opacity)) return 1;
  const PointF a = ToPixels(rect[0], rect[3]), b = ToPixels(rect[2], rect[1]);
  cairo_t *cr = page_->PreparedContext();
  if (cr == nullptr) return 1;
  cairo_surface_t *image = bitmap.NewSurface();
  if (image == nullptr) return 1;
  // Raster lines come at device resolution: nearest sampling keeps them as
  // they are on every kind of page.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, a.x, a.y, b.x - a.x, b.y - a.y);
  cairo_clip(cr);
  cairo_translate(cr, a.x, a.y);
  cairo_scale(cr, (b.x - a.x) / bitmap.Width(), (b.y - a.y) / bitmap.Height());
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint_with_alpha(cr, opacity < 0 ? 0 : opacity > 1 ? 1 : opacity);
  cairo_restore(cr);
  cairo_surface_destroy(image);
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

void Xpd::SetupValues(int32_t values[3]) const {
  values[0] = width_;
  values[1] = height_;
  values[2] = 96;
}

Status Xpd::Finish() {
  if (finished_) return Status::Ok;
  finished_ = true;
  page_->Flush();
  if (surface_) {
    page_.reset();
    device_.page_ = nullptr;
    cairo_surface_finish(surface_);
    return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS ? Status::Ok : Status::Win32Error;
  }
  return Status::Ok;
}

}  // namespace port::draw
