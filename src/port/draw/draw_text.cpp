// Text on pango: fonts, and drawing and measuring strings in a layout
// rectangle.
#include "draw_text.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "draw_graphics_local.h"

namespace port::draw {

std::unique_ptr<Font> Font::Create(const std::string &family, float em_size, int32_t style, Unit unit,
                                   Status *status) {
  if (!std::isfinite(em_size) || em_size <= 0 || (unit != Unit::Pixel && unit != Unit::Point && unit != Unit::World)) {
    *status = Status::InvalidParameter;
    return nullptr;
  }
  if (family.empty()) {
    *status = Status::FontFamilyNotFound;
    return nullptr;
  }
  PangoFontDescription *d = pango_font_description_new();
  pango_font_description_set_family(d, family.c_str());
  pango_font_description_set_weight(d, (style & kFontBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, (style & kFontItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  std::unique_ptr<Font> font(new Font(family, em_size, unit, d));
  pango_font_description_set_absolute_size(d, font->PixelSize() * PANGO_SCALE);
  *status = Status::Ok;
  return font;
}

Font::~Font() { pango_font_description_free(description_); }

namespace {

// A layout of the text in the rectangle's width with the format; metrics
// are unhinted so that a text measures the same at every position.
PangoLayout *MakeLayout(cairo_t *cr, std::string_view text, const Font &font, const RectF &layout,
                        const StringFormat &format, TextRenderingHint hint) {
  PangoLayout *l = pango_cairo_create_layout(cr);
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  const bool aliased =
      hint == TextRenderingHint::SingleBitPerPixel || hint == TextRenderingHint::SingleBitPerPixelGridFit;
  cairo_font_options_set_antialias(options, aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  PangoContext *context = pango_layout_get_context(l);
  pango_cairo_context_set_font_options(context, options);
  pango_cairo_context_set_resolution(context, 96.0);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(l);
  pango_layout_set_font_description(l, font.Description());
  if (layout.width > 0 && !(format.flags & kFormatNoWrap)) {
    pango_layout_set_width(l, static_cast<int>(std::lround(double{layout.width} * PANGO_SCALE)));
    pango_layout_set_wrap(l, format.trimming == StringTrimming::Word ? PANGO_WRAP_WORD : PANGO_WRAP_WORD_CHAR);
  }
  pango_layout_set_alignment(l, format.alignment == StringAlignment::Center ? PANGO_ALIGN_CENTER
                                : format.alignment == StringAlignment::Far  ? PANGO_ALIGN_RIGHT
                                                                             : PANGO_ALIGN_LEFT);
  pango_layout_set_text(l, text.data(), static_cast<int>(text.size()));
  return l;
}

// Where the layout's left edge goes: a layout without a width is placed by
// the alignment about the rectangle's left side.
double LayoutLeft(PangoLayout *l, const RectF &layout, const StringFormat &format) {
  if (layout.width > 0 && !(format.flags & kFormatNoWrap)) return layout.x;
  PangoRectangle ink, logical;
  pango_layout_get_extents(l, &ink, &logical);
  const double w = static_cast<double>(logical.width) / PANGO_SCALE;
  const double room = layout.width > 0 ? layout.width : 0.0;
  switch (format.alignment) {
    case StringAlignment::Center: return layout.x + (room - w) / 2.0;
    case StringAlignment::Far: return layout.x + room - w;
    default: return layout.x;
  }
}

bool Usable(std::string_view text, const RectF &r) {
  return text.size() <= 0x7FFFFFFF && std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height) && r.width >= 0 && r.height >= 0;
}

}  // namespace

Status Graphics::DrawString(std::string_view utf8, const Font &font, const RectF &layout,
                            const StringFormat *format, const SolidBrush &brush) {
  if (!Ready()) return last_;
  if (!Usable(utf8, layout)) return Set(Status::InvalidParameter);
  const StringFormat f = format ? *format : StringFormat{};
  PangoLayout *l = MakeLayout(cr_, utf8, font, layout, f, text_hint_);
  cairo_save(cr_);
  if (layout.width > 0 && layout.height > 0 && !(f.flags & kFormatNoClip)) {
    cairo_rectangle(cr_, layout.x, layout.y, layout.width, layout.height);
    cairo_clip(cr_);
  }
  cairo_move_to(cr_, LayoutLeft(l, layout, f), layout.y);
  SetSourceArgb(cr_, brush.color);
  pango_cairo_show_layout(cr_, l);
  cairo_restore(cr_);
  g_object_unref(l);
  return Set(cairo_status(cr_) == CAIRO_STATUS_SUCCESS ? Status::Ok : Status::GenericError);
}

Status Graphics::MeasureString(std::string_view utf8, const Font &font, const RectF &layout,
                               const StringFormat *format, RectF *bounds) {
  if (!Ready()) return last_;
  if (!Usable(utf8, layout) || bounds == nullptr) return Set(Status::InvalidParameter);
  const StringFormat f = format ? *format : StringFormat{};
  PangoLayout *l = MakeLayout(cr_, utf8, font, layout, f, text_hint_);
  PangoRectangle ink, logical;
  pango_layout_get_extents(l, &ink, &logical);
  const double left = LayoutLeft(l, layout, f);
  bounds->x = static_cast<float>(left + static_cast<double>(logical.x) / PANGO_SCALE);
  bounds->y = static_cast<float>(layout.y + static_cast<double>(logical.y) / PANGO_SCALE);
  bounds->width = static_cast<float>(static_cast<double>(logical.width) / PANGO_SCALE);
  bounds->height = static_cast<float>(static_cast<double>(logical.height) / PANGO_SCALE);
  g_object_unref(l);
  return Set(Status::Ok);
}

}  // namespace port::draw
