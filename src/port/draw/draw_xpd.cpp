// The XPD drawing target on cairo image, PDF and PostScript surfaces.
#include "draw_xpd.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace port::draw {

namespace {

bool FiniteRect(const double r[4]) {
  return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]);
}

// Pixels of a PDF or PostScript page at 96 dots per inch, in points.
constexpr double kPointsPerPixel = 72.0 / 96.0;

// Pixel memory of image targets is kept when a target ends, for the next
// target of the same size: fresh memory costs a page fault per page when
// first written, which for a screenful of pixels costs more than drawing
// them.  At most kSpares blocks of up to kSpareBytes each are kept.  A kept
// block holds the pixels of an earlier target, so whatever takes one
// writes all of it before any of it is read.
constexpr size_t kSpareBytes = size_t{16} << 20;
constexpr size_t kSpares = 4;
struct Spares {
  std::mutex mutex;
  std::vector<PixelBlock> blocks;
};

// Never destroyed, so a target ending during the program's exit still
// finds it.
Spares &TheSpares() {
  static auto *spares = new Spares;
  return *spares;
}

PixelBlock TakePixels(size_t bytes) {
  {
    Spares &spares = TheSpares();
    std::lock_guard<std::mutex> lock(spares.mutex);
    for (auto it = spares.blocks.begin(); it != spares.blocks.end(); ++it)
      if (it->bytes == bytes) {
        PixelBlock block = std::move(*it);
        spares.blocks.erase(it);
        return block;
      }
  }
  return PixelBlock{std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]), bytes};
}

// Keeps the block for a later target (the oldest kept one gives way), or
// lets it go when it is too large.
void KeepPixels(PixelBlock block) {
  if (!block.data || block.bytes > kSpareBytes) return;
  Spares &spares = TheSpares();
  std::lock_guard<std::mutex> lock(spares.mutex);
  if (spares.blocks.size() == kSpares) spares.blocks.erase(spares.blocks.begin());
  spares.blocks.push_back(std::move(block));
}

const cairo_user_data_key_t kPixelsKey{};

// An ARGB32 image surface over a kept or new block (its pixels not set);
// the block is kept again when the surface's last reference goes.  Null
// when cairo cannot make the surface or there is no memory.
cairo_surface_t *PixelSurface(int32_t width, int32_t height) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  if (stride <= 0 || height <= 0) return nullptr;
  auto *block = new PixelBlock(TakePixels(static_cast<size_t>(stride) * static_cast<size_t>(height)));
  cairo_surface_t *surface =
      block->data ? cairo_image_surface_create_for_data(block->data.get(), CAIRO_FORMAT_ARGB32, width, height, stride)
                  : nullptr;
  if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kPixelsKey, block, [](void *held) {
        auto *own = static_cast<PixelBlock *>(held);
        KeepPixels(std::move(*own));
        delete own;
      }) != CAIRO_STATUS_SUCCESS) {
    if (surface) cairo_surface_destroy(surface);
    delete block;
    return nullptr;
  }
  return surface;
}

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
    // The page draws into a surface of its own and stores into the picture
    // when flushed; both over kept pixel memory.  The picture reads as
    // transparent until then, the page is cleared below.
    const int32_t stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    xpd->picture_pixels_ = TakePixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
    if (!xpd->picture_pixels_.data) {
      *status = Status::OutOfMemory;
      return nullptr;
    }
    std::memset(xpd->picture_pixels_.data.get(), 0, xpd->picture_pixels_.bytes);
    xpd->picture_ =
        Bitmap::Wrap(width, height, stride, PixelFormat::Argb32, xpd->picture_pixels_.data.get(), status);
    if (!xpd->picture_) return nullptr;
    cairo_surface_t *surface = PixelSurface(width, height);
    if (surface == nullptr) {
      *status = Status::OutOfMemory;
      return nullptr;
    }
    xpd->page_ = Graphics::FromBitmapOnSurface(xpd->picture_.get(), surface);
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
  if (image_) cairo_surface_destroy(image_);
  picture_.reset();
  KeepPixels(std::move(picture_pixels_));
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
  if (receiving_ || finished_ || rect == nullptr || !FiniteRect(rect) || width <= 0 || height <= 0) return 1;
  if (image_ != nullptr && (image_width_ != width || image_height_ != height)) {
    cairo_surface_destroy(image_);
    image_ = nullptr;
  }
  if (image_ == nullptr) image_ = PixelSurface(width, height);
  if (image_ == nullptr) return 1;
  image_width_ = width;
  image_height_ = height;
  // A kept surface may still be a source of what was drawn before (a PDF
  // or PostScript page keeps its sources until the page ends): flushing
  // detaches such uses before its pixels are written anew.
  cairo_surface_flush(image_);
  std::memcpy(image_rect_, rect, sizeof image_rect_);
  image_line_ = 0;
  receiving_ = true;
  return 0;
}

int16_t Xpd::sImageLine(const uint8_t *line) {
  if (!receiving_ || line == nullptr || image_line_ >= image_height_) return 1;
  // Lines come from the bottom of the rectangle upwards; a covered pixel
  // (any non-zero coverage count) is opaque, an uncovered one transparent,
  // which premultiplied is all zero.
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(image_));
  auto *row = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(image_) +
                                           static_cast<size_t>(image_height_ - 1 - image_line_) * stride);
  for (int32_t x = 0; x < image_width_; ++x, line += 4) {
    const uint32_t bgr = uint32_t{line[0]} | uint32_t{line[1]} << 8 | uint32_t{line[2]} << 16;
    row[x] = line[3] != 0 ? 0xFF000000u | bgr : 0;
  }
  ++image_line_;
  return 0;
}

int16_t Xpd::sEndImage(int32_t abandon) {
  if (!receiving_) return 1;
  receiving_ = false;
  if (abandon) return 0;
  // Rows no line reached (the top ones) stay transparent.
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(image_));
  std::memset(cairo_image_surface_get_data(image_), 0, static_cast<size_t>(image_height_ - image_line_) * stride);
  cairo_surface_mark_dirty(image_);
  return PaintSurface(image_rect_, image_, image_width_, image_height_, 1.0);
}

int16_t Xpd::sDrawBitmap(const double rect[4], const Bitmap &bitmap, int32_t, double opacity, const uint8_t *) {
  if (finished_ || rect == nullptr || !FiniteRect(rect) || !std::isfinite(opacity)) return 1;
  cairo_surface_t *image = bitmap.NewSurface();
  if (image == nullptr) return 1;
  const int16_t result = PaintSurface(rect, image, bitmap.Width(), bitmap.Height(), opacity);
  cairo_surface_destroy(image);
  return result;
}

int16_t Xpd::PaintSurface(const double rect[4], cairo_surface_t *image, int32_t width, int32_t height,
                          double opacity) {
  if (finished_) return 1;
  const PointF a = ToPixels(rect[0], rect[3]), b = ToPixels(rect[2], rect[1]);
  cairo_t *cr = page_->PreparedContext();
  if (cr == nullptr) return 1;
  // Raster lines come at device resolution: nearest sampling keeps them as
  // they are on every kind of page.
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle(cr, a.x, a.y, b.x - a.x, b.y - a.y);
  cairo_clip(cr);
  cairo_translate(cr, a.x, a.y);
  cairo_scale(cr, (b.x - a.x) / width, (b.y - a.y) / height);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint_with_alpha(cr, opacity < 0 ? 0 : opacity > 1 ? 1 : opacity);
  cairo_restore(cr);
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
