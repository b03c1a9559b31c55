// Drawing layer: fonts and string formats for text on pango.
//
// Families are found through fontconfig, which falls back to a similar
// installed family when the named one is missing.  Sizes are em sizes in
// pixels or points (96 pixels to 72 points).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "draw_graphics.h"
#include "draw_types.h"

typedef struct _PangoFontDescription PangoFontDescription;

namespace port::draw {

enum FontStyle : int32_t { kFontRegular = 0, kFontBold = 1, kFontItalic = 2 };

// The family used where a caller asks for the generic sans-serif one.
inline constexpr const char *kGenericSansSerif = "Sans";

class Font {
 public:
  // A font of the family (UTF-8) and em size in the unit (Pixel, Point or
  // World); null with *status InvalidParameter for a size that is not above
  // 0 or another unit, FontFamilyNotFound for an empty family.
  static std::unique_ptr<Font> Create(const std::string &family, float em_size, int32_t style, Unit unit,
                                      Status *status);
  ~Font();
  Font(const Font &) = delete;
  Font &operator=(const Font &) = delete;

  const std::string &Family() const { return family_; }
  float EmSize() const { return em_size_; }
  Unit SizeUnit() const { return unit_; }
  // The em size in the world units of a graphics whose page unit is pixels.
  double PixelSize() const { return unit_ == Unit::Point ? em_size_ * 96.0 / 72.0 : em_size_; }
  const PangoFontDescription *Description() const { return description_; }

 private:
  Font(std::string family, float em_size, Unit unit, PangoFontDescription *description)
      : family_(std::move(family)), em_size_(em_size), unit_(unit), description_(description) {}
  std::string family_;
  float em_size_;
  Unit unit_;
  PangoFontDescription *description_;
};

enum class StringAlignment : int32_t { Near = 0, Center = 1, Far = 2 };
enum StringFormatFlags : int32_t { kFormatNoWrap = 0x1000, kFormatNoClip = 0x4000 };
enum class StringTrimming : int32_t { None = 0, Character = 1, Word = 2 };

struct StringFormat {
  StringAlignment alignment = StringAlignment::Near;
  int32_t flags = 0;
  StringTrimming trimming = StringTrimming::Character;
};

}  // namespace port::draw
