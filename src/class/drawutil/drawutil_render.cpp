// The drawing utility's renderings: database overlays, the default picture
// and image files.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "ap/ap.h"
#include "db/db.h"
#include "port/draw/draw_codec.h"
#include "port/draw/draw_text.h"
#include "drawutil/drawutil_local.h"
#include "meta/meta.h"
#include "port/port_utf16.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_clean.h"

using namespace port::draw;

namespace {

constexpr double kDummy = -1.0e32;
constexpr int32_t kRun = 512;

// What sFastDrawDB needs between runs.
struct DbDrawContext {
  Graphics *graphics = nullptr;
  Pen pen;
  SolidBrush brush;
  std::unique_ptr<Font> font;
  std::string symbol;  // the symbol character as UTF-8
  double minX = 0, maxY = 0, unitsX = 1, unitsY = 1;
  bool newLine = true, ellipse = false, lines = true;
  PointF last;
};

// Converts and draws one run of points (at most 512 from the fixed buffer,
// longer runs in pieces), continuing the line from the last point drawn.
int16_t sFastDrawDB(void *user, void *xs, void *ys, int32_t n, int32_t, int32_t) {
  auto *c = static_cast<DbDrawContext *>(user);
  const auto *x = static_cast<const double *>(xs);
  const auto *y = static_cast<const double *>(ys);
  PointF points[kRun + 1];
  for (int32_t done = 0; done < n; done += kRun) {
    const int32_t count = std::min(kRun, n - done);
    int32_t k = 0;
    if (!c->newLine) points[k++] = c->last;
    for (int32_t i = done; i < done + count; ++i) {
      if (x[i] == kDummy || y[i] == kDummy) continue;
      points[k++] = PointF{static_cast<float>((x[i] - c->minX) / c->unitsX),
                           static_cast<float>((c->maxY - y[i]) / c->unitsY)};
    }
    if (c->lines) {
      if (k > 1) c->graphics->DrawLines(c->pen, points, k);
      if (k > 0) c->last = points[k - 1];
      if (k > 0) c->newLine = false;
    } else {
      for (int32_t i = 0; i < k; ++i) {
        if (c->ellipse)
          c->graphics->FillEllipse(c->brush, RectF{points[i].x, points[i].y, 10, 10});
        else
          c->graphics->DrawString(c->symbol, *c->font, RectF{points[i].x, points[i].y, 0, 0}, nullptr, c->brush);
      }
    }
  }
  return 0;
}

// Reads the render information into the context; 1 when a value that is
// there cannot be read or a drawing object cannot be made.
int16_t ReadRenderInformation(META *meta, const DATABASE_SCHEMA &s, DbDrawContext *c) {
  const int32_t *t = meta->tokens;
  uint8_t flag[8] = {};
  if (hFindData_META(meta, s.Render, s.RenderAsLines) != -1) {
    if (sGetAttribValue_META(meta, s.Render, s.RenderAsLines, t[kPdBool], flag) != 0) return 1;
    uint32_t value = 0;
    std::memcpy(&value, flag, sizeof value);
    c->lines = value != 0;
  }
  const int32_t colour[4] = {s.ColorAlpha, s.ColorRed, s.ColorGreen, s.ColorBlue};
  bool have = true;
  uint8_t argb[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (hFindData_META(meta, s.Render, colour[i]) == -1) {
      have = false;
      continue;
    }
    if (sGetAttribValue_META(meta, s.Render, colour[i], t[kPdU1], &argb[i]) != 0) return 1;
  }
  float size = 0;
  if (hFindData_META(meta, s.Render, s.Size) == -1)
    have = false;
  else if (sGetAttribValue_META(meta, s.Render, s.Size, t[kPdR4], &size) != 0)
    return 1;
  uint16_t symbol = 0;
  char family[1040] = {};
  if (!c->lines) {
    if (hFindData_META(meta, s.Render, s.Symbol) == -1)
      have = false;
    else if (sGetAttribValue_META(meta, s.Render, s.Symbol, t[kPdU2], &symbol) != 0)
      return 1;
    if (hFindData_META(meta, s.Render, s.Font) == -1)
      have = false;
    else if (sGetAttribString_META(meta, s.Render, s.Font, family, sizeof family) != 0)
      return 1;
  }
  if (!have) {
    // Defaults: black lines 4 pixels wide, or black 10 × 10 ellipses.
    c->pen = Pen{0xFF000000u, 4.0f};
    c->brush = SolidBrush{0xFF000000u};
    c->ellipse = !c->lines;
    return 0;
  }
  const Argb color = MakeArgb(argb[0], argb[1], argb[2], argb[3]);
  if (c->lines) {
    if (!std::isfinite(size) || size < 0) return 1;
    c->pen = Pen{color, size};
    return 0;
  }
  c->brush = SolidBrush{color};
  Status status;
  c->font = Font::Create(family, size, kFontRegular, Unit::Point, &status);
  if (!c->font) return 1;
  // The symbol is one UTF-16 code unit; a lone surrogate draws nothing.
  const char16_t unit = symbol;
  if (!port::Utf16ToUtf8(std::u16string_view(&unit, 1), &c->symbol)) c->symbol.clear();
  return 0;
}

}  // namespace

int16_t DrawUtil::sRenderDatabase(IDrawDatabase *database, Graphics *graphics, double minX, double minY, double maxX,
                                  double maxY, int32_t width, int32_t height) {
  TRACE_FRAME();
  Assert_SYS(database != nullptr && graphics != nullptr && width > 0 && height > 0);
  // A rectangle that is not finite, or empty, places nothing.
  if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY) ||
      !(maxX > minX) || !(maxY > minY)) {
    InvalidBox_DrawUtil(ap_, "RenderDatabase", "DrawUtil::sRenderDatabase");
    return 1;
  }
  META *meta = hCreat_META(ap_);
  if (meta == nullptr) return 1;
  DATABASE_SCHEMA schema;
  DbDrawContext c;
  int16_t status = 0;
  if (database->sCopyMeta(meta) != 0 || sDatabase_SCHEMA(meta, &schema) != 0 ||
      ReadRenderInformation(meta, schema, &c) != 0) {
    Destr_META(meta);
    return 1;
  }
  c.graphics = graphics;
  c.minX = minX;
  c.maxY = maxY;
  c.unitsX = (maxX - minX) / width;
  c.unitsY = (maxY - minY) / height;
  VV *xv = hCreat_VV(ap_, kDouble_GS, 0);
  VV *yv = hCreat_VV(ap_, kDouble_GS, 0);
  const int32_t xc = database->lCurrentChannel(0), yc = database->lCurrentChannel(1);
  if (xv == nullptr || yv == nullptr) {
    status = 1;
  } else if (xc != -1 && yc != -1) {
    if (database->sLockChannel(xc) != 0) {
      status = 1;
    } else if (database->sLockChannel(yc) != 0) {
      database->UnlockChannel(xc);
      status = 1;
    } else {
      for (int32_t line = database->lNextLine(-1); line != -1 && status == 0; line = database->lNextLine(line)) {
        double x0 = 0, dx = 1, y0 = 0, dy = 1;
        if (database->sReadChannel(line, xc, xv, &x0, &dx) != 0 ||
            database->sReadChannel(line, yc, yv, &y0, &dy) != 0 ||
            sResample_VV(yv, y0, dy, x0, dx, Len_VV(xv), 0) != 0) {
          status = 1;
          break;
        }
        c.newLine = true;
        if (sFastProcessEx2_VV(xv, yv, &c, sFastDrawDB, 0, -1, 0, 0) != 0) status = 1;
      }
      database->UnlockChannel(xc);
      database->UnlockChannel(yc);
    }
  }
  if (xv) Destr_VV(xv);
  if (yv) Destr_VV(yv);
  Destr_META(meta);
  return status;
}

namespace {

// Draws the text centred in a box of width × height, at the largest size
// that fits 80 % of its area; 1 when a font cannot be made.
int16_t DrawFittedText(Graphics *graphics, const char *text, int32_t width, int32_t height) {
  const float f = std::sqrt(0.8f);
  const double fitWidth = width * double{f}, limit = height * double{f};
  const RectF layout{0, 0, static_cast<float>(fitWidth), static_cast<float>(1.5 * height)};
  Status status;
  auto font = Font::Create(kGenericSansSerif, 20, kFontRegular, Unit::Pixel, &status);
  if (!font) return 1;
  RectF box;
  graphics->MeasureString(text, *font, layout, nullptr, &box);
  // A text that takes no height has nothing to draw (and the size below
  // would divide by it).
  if (!(box.height > 0)) return 0;
  // The size that would fill 80 % of the box, then shrunk until it fits.
  float size = static_cast<float>(20.0 * std::sqrt(0.8 * width * height / box.height));
  StringFormat format;
  format.alignment = StringAlignment::Center;
  format.flags = kFormatNoClip;
  format.trimming = StringTrimming::Word;
  font = Font::Create(kGenericSansSerif, size, kFontRegular, Unit::Pixel, &status);
  if (!font) return 1;
  graphics->MeasureString(text, *font, layout, &format, &box);
  while (!(box.height <= limit && box.width <= fitWidth)) {
    const double ratio = std::max(box.height / limit, box.width / fitWidth);
    float next = static_cast<float>(size / ratio);
    if (next > 16) next = std::floor(next);
    if (!(next < size)) next -= 1;
    if (!(next > 1)) break;  // too small to fit: drawn at the last size
    size = next;
    font = Font::Create(kGenericSansSerif, size, kFontRegular, Unit::Pixel, &status);
    if (!font) return 1;
    graphics->MeasureString(text, *font, layout, &format, &box);
  }
  graphics->SetTextRenderingHint(TextRenderingHint::AntiAlias);
  // Drawn in the width it was measured in, centred: a wider layout would
  // break the lines elsewhere than measured and leave the text off centre.
  graphics->DrawString(text, *font,
                       RectF{static_cast<float>((width - fitWidth) / 2), static_cast<float>((height - box.height) / 2),
                             static_cast<float>(fitWidth), static_cast<float>(limit)},
                       &format, SolidBrush{0xFF000000u});
  return 0;
}

}  // namespace

int16_t DrawUtil::sRenderDefault(Graphics *graphics, const char *text, int32_t width, int32_t height) {
  TRACE_FRAME();
  Assert_SYS(graphics != nullptr && text != nullptr && width > 0 && height > 0);
  if (*text != '\0' && DrawFittedText(graphics, text, width, height) != 0) return 1;
  graphics->DrawRectangle(Pen{0xFF000000u, 3.0f}, RectF{0, 0, static_cast<float>(width), static_cast<float>(height)});
  return 0;
}

int16_t DrawUtil::sRenderFromBitmap(Graphics *graphics, const char *path) {
  TRACE_FRAME();
  Assert_SYS(graphics != nullptr && path != nullptr);
  std::unique_ptr<Bitmap> image;
  const Status status = LoadImageFile(path, &image);
  if (status == Status::FileNotFound) {
    RegistErr_AP(ap_, 12002, "DrawUtil::sRenderFromBitmap");
    SetParmS_AP(ap_, "%1", path);
    return 1;
  }
  if (status != Status::Ok) {
    RegistErr_AP(ap_, 24798, "DrawUtil::sRenderFromBitmap");
    SetParmL_AP(ap_, "%1", __LINE__);
    SetParmS_AP(ap_, "%2", __FILE__);
    SetParmS_AP(ap_, "%3", StatusName(static_cast<int32_t>(status)));
    return 1;
  }
  graphics->DrawImage(*image, 0, 0);
  return 0;
}
