// A progress bar that paints itself: a bar part and a remainder in colours
// of its own choice, and a text centred over the whole control that takes
// the other part's colour where it crosses each part.  It answers the
// standard progress-bar messages from its own fields.  On a terminal it is
// painted as a line of characters (PaintText, WriteTextBar).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "port/ui/ui_types.h"

using COLORREF_GUI = uint32_t;
constexpr COLORREF_GUI kDefaultColour_GUI = 0xFF000000;
constexpr COLORREF_GUI kHighlightColour_GUI = 0x00D77800;  // system highlight (blue)
constexpr COLORREF_GUI kButtonFaceColour_GUI = 0x00F0F0F0;  // system button face

// Messages the control answers itself.
enum : uint32_t {
  kPbmEraseBkgnd = 0x14,
  kPbmPaint = 0x0F,
  kPbmSize = 0x05,
  kPbmSetText = 0x0C,
  kPbmGetText = 0x0D,
  kPbmSetRange = 0x401,
  kPbmSetPos = 0x402,
  kPbmDeltaPos = 0x403,
  kPbmSetStep = 0x404,
  kPbmStepIt = 0x405,
  kPbmSetRange32 = 0x406,
  kPbmGetRange = 0x407,
  kPbmGetPos = 0x408,
  kPbmSetBarColour = 0x409,
  kPbmSetBkColour = 0x2001,
  kPbmSetTextColour = 0x464,
  kPbmShowText = 0x465,
};
struct PBRANGE_GUI {
  int32_t low, high;
};
constexpr uint32_t kPbsVertical_GUI = 0x04;

// One painted cell or pixel column run: what a paint produces.
struct PaintedPart_GUI {
  port::ui::Rect rect;
  COLORREF_GUI fill;
};
struct PaintResult_GUI {
  bool painted = false;  // false: minimum not below maximum, nothing drawn
  PaintedPart_GUI bar, remainder;
  std::u16string text;
  COLORREF_GUI textOverBar = 0, textOverRemainder = 0;
};

class CTextProgressCtrl {
public:
  CTextProgressCtrl() = default;
  // Binds the control to a window (0 unbinds); the client rectangle is the
  // window's rectangle unless SetClient gives one.
  void Bind(port::ui::Hwnd window) { window_ = window; }
  port::ui::Hwnd Window() const { return window_; }
  void SetClient(const port::ui::Rect &client) { client_ = client; hasClient_ = true; }
  void SetStyle(uint32_t style) { style_ = style; }

  // The message handler; `handled` is false for messages left to the
  // standard control.
  intptr_t Handle(uint32_t message, uintptr_t word, intptr_t value, bool *handled = nullptr);
  // What a paint draws now.  Each paint also validates the update.
  PaintResult_GUI Paint();
  // Number of times the whole control was redrawn or invalidated.
  int32_t Redraws() const { return redraws_; }
  bool PendingPaint() const { return pending_; }
  int32_t BarWidth() const { return barWidth_; }
  const std::u16string &Text() const { return text_; }

  // The control as `columns` characters between "[" and "]": "#" over the
  // bar, "." over the remainder, the text centred over both.
  std::string PaintText(int32_t columns);

private:
  intptr_t SetPos(int32_t position);
  port::ui::Rect Client() const;
  bool Exists() const;
  void Invalidate();

  port::ui::Hwnd window_ = 0;
  port::ui::Rect client_;
  bool hasClient_ = false;
  uint32_t style_ = 0;
  COLORREF_GUI textColour_ = kDefaultColour_GUI;
  int32_t position_ = 0;
  int32_t step_ = 1;
  int32_t maximum_ = 100;
  int32_t minimum_ = 0;
  std::u16string text_;
  int16_t showText_ = 1;
  int32_t barWidth_ = -1;
  COLORREF_GUI barColour_ = kDefaultColour_GUI;
  COLORREF_GUI backColour_ = kDefaultColour_GUI;
  // The drawing flags of the text (centred, one line); the text bar has no
  // use for them yet, Qt draws its own.
  [[maybe_unused]] uint32_t textFormat_ = 0x25;
  int32_t redraws_ = 0;
  bool pending_ = false;
};

// Writes the bar line to a stream: a carriage return, the title,
// a blank and PaintText(columns); a final line feed when `done`.
bool WriteTextBar_GUI(std::FILE *out, const std::string &title, CTextProgressCtrl &bar, int32_t columns, bool done);
