// The self-painting progress bar.
#include "textprogressctrl.h"

#include <algorithm>
#include <cstring>

#include "port/ui/ui_text.h"
#include "port/ui/ui_window.h"
#include "sys/sys.h"

using namespace port::ui;

// True only when a window is bound and the platform still reports it as a live window, so a
// destroyed window counts the same as no window.
bool CTextProgressCtrl::Exists() const { return window_ != 0 && IsWindow(window_); }

// A rectangle given through SetClient wins. Otherwise the window's rectangle is moved to the
// origin, giving (0, 0, width, height). With no window, or when the state cannot be read, the
// result is a default Rect.
Rect CTextProgressCtrl::Client() const {
  if (hasClient_) return client_;
  Rect r;
  if (Exists()) {
    WindowState state;
    if (GetWindowState(window_, &state)) r = {0, 0, state.rect.Width(), state.rect.Height()};
  }
  return r;
}

// The redraw count and the pending flag change even without a window, so PendingPaint stays true
// until Paint or PaintText clears it. With a window, the range, the position and (when shown) the
// text are pushed to the back end.
void CTextProgressCtrl::Invalidate() {
  ++redraws_;
  pending_ = true;
  if (!Exists()) return;
  // The back end shows the bar from the window's range and position.
  SetProgressRange(window_, minimum_, maximum_);
  SetProgressPos(window_, position_);
  if (showText_) SetWindowText(window_, text_);
}

// Returns -1 when there is neither a window nor a client rectangle; otherwise it returns the
// previous position. The bar width is the position's share of the client width: range 0 to 100,
// position 25 and width 200 give 0.25 * 200 = 50. Only a change of width invalidates and paints,
// so positions that land on the same column add no redraw. Equal bounds give width 0.
intptr_t CTextProgressCtrl::SetPos(int32_t position) {
  if (!Exists() && !hasClient_) return -1;
  int32_t old = position_;
  position_ = position;
  Rect client = Client();
  int32_t width = 0;
  if (maximum_ != minimum_)
    width = static_cast<int32_t>(static_cast<double>(position_ - minimum_) / (maximum_ - minimum_) * client.Width());
  if (width != barWidth_) {
    barWidth_ = width;
    Invalidate();
    Paint();  // updated at once
  }
  return old;
}

// The handled flag is set up front and cleared only for unknown messages, in the default branch.
intptr_t CTextProgressCtrl::Handle(uint32_t message, uintptr_t word, intptr_t value, bool *handled) {
  if (handled) *handled = true;
  switch (message) {
    // Answers 1 without erasing anything, because Paint covers the whole client with the bar and
    // the remainder.
    case kPbmEraseBkgnd: return 1;
    case kPbmPaint: Paint(); return 0;
    // The width of -1 makes the next SetPos differ for any non-negative width, so a resize is
    // followed by a repaint.
    case kPbmSize: barWidth_ = -1; return 0;
    // The value is a pointer to zero-ended UTF-16 text, and null stands for empty text. Only a
    // changed text invalidates. The answer is always 1.
    case kPbmSetText: {
      const char16_t *text = reinterpret_cast<const char16_t *>(value);
      std::u16string next = text ? std::u16string(text) : std::u16string();
      if (next != text_) {
        text_ = std::move(next);
        Invalidate();
      }
      return 1;
    }
    // The word is the buffer size in characters, terminator included. With text "Loading" and a
    // word of 20, seven characters and a zero are copied and 7 is returned. A null buffer or a
    // word of 0 copies nothing.
    case kPbmGetText: {
      char16_t *buffer = reinterpret_cast<char16_t *>(value);
      size_t count = std::min<size_t>(word, text_.size());
      if (buffer && word > 0) {
        // The caller's count includes the terminator.
        size_t copy = std::min(count, static_cast<size_t>(word) - 1);
        std::copy_n(text_.data(), copy, buffer);
        buffer[copy] = 0;
      }
      return static_cast<intptr_t>(count);
    }
    // Both bounds are packed into the value as unsigned 16-bit halves: 0x00640000 gives a minimum
    // of 0 and a maximum of 100. The position is neither clamped nor repainted here.
    case kPbmSetRange:
      minimum_ = static_cast<uint16_t>(value & 0xFFFF);
      maximum_ = static_cast<uint16_t>((value >> 16) & 0xFFFF);
      return 0;
    case kPbmSetPos: return SetPos(static_cast<int32_t>(word));
    // The offset in the word is added to the current position and sent back through the SetPos
    // case, without the caller's handled pointer.
    case kPbmDeltaPos: return Handle(kPbmSetPos, static_cast<uintptr_t>(position_ + static_cast<int32_t>(word)), 0);
    case kPbmSetStep: {
      int32_t old = step_;
      step_ = static_cast<int32_t>(word);
      return old;
    }
    // Steps by step_ the same way that DeltaPos moves by its offset.
    case kPbmStepIt: return Handle(kPbmSetPos, static_cast<uintptr_t>(position_ + step_), 0);
    // Unlike SetRange, these are full signed 32-bit bounds: the word is the low one and the value
    // the high one.
    case kPbmSetRange32:
      minimum_ = static_cast<int32_t>(word);
      maximum_ = static_cast<int32_t>(value);
      return 0;
    // The optional record receives both bounds; a nonzero word returns the low bound, zero returns
    // the high one.
    case kPbmGetRange: {
      auto *range = reinterpret_cast<PBRANGE_GUI *>(value);
      if (range) *range = {minimum_, maximum_};
      return word ? minimum_ : maximum_;
    }
    case kPbmGetPos: return position_;
    // One branch serves all three colours by binding a reference to the field that the message
    // names. The previous colour is returned.
    case kPbmSetBarColour:
    case kPbmSetBkColour:
    case kPbmSetTextColour: {
      COLORREF_GUI &colour = message == kPbmSetBarColour ? barColour_
                             : message == kPbmSetBkColour ? backColour_
                                                          : textColour_;
      if (Exists() || hasClient_) Invalidate();
      COLORREF_GUI old = colour;
      colour = static_cast<COLORREF_GUI>(value);
      return old;
    }
    // Only the low 16 bits of the word are kept, and only a change in them invalidates.
    case kPbmShowText: {
      int16_t show = static_cast<int16_t>(word);
      bool changed = show != showText_;
      showText_ = show;
      if ((Exists() || hasClient_) && changed) Invalidate();
      return 0;
    }
    default:
      if (handled) *handled = false;
      return 0;
  }
}

// Clearing the pending flag first means even an empty result counts as the paint. A range with the
// minimum not below the maximum returns painted false.
PaintResult_GUI CTextProgressCtrl::Paint() {
  pending_ = false;
  PaintResult_GUI result;
  if (minimum_ >= maximum_) return result;
  result.painted = true;
  // Default colours become the system highlight for the bar and the button face for the remainder.
  COLORREF_GUI bar = barColour_ == kDefaultColour_GUI ? kHighlightColour_GUI : barColour_;
  COLORREF_GUI back = backColour_ == kDefaultColour_GUI ? kButtonFaceColour_GUI : backColour_;
  Rect client = Client();
  double fraction = static_cast<double>(position_ - minimum_) / (maximum_ - minimum_);
  Rect barRect = client, rest = client;
  // A vertical bar grows up from the bottom edge, a horizontal one right from the left edge. Width
  // 200 at left 0 with fraction 0.25 splits at x = 50.
  if (style_ & kPbsVertical_GUI) {
    barRect.top = rest.bottom = client.bottom - static_cast<int32_t>(client.Height() * fraction);
  } else {
    barRect.right = rest.left = client.left + static_cast<int32_t>(client.Width() * fraction);
  }
  result.bar = {barRect, bar};
  result.remainder = {rest, back};
  // Text appears only on horizontal bars. Under the default text colour it takes the remainder's
  // colour over the bar and the bar's colour over the remainder, so it contrasts with both parts.
  if (showText_ && !(style_ & kPbsVertical_GUI) && !text_.empty()) {
    result.text = text_;
    result.textOverBar = textColour_ == kDefaultColour_GUI ? back : textColour_;
    result.textOverRemainder = textColour_ == kDefaultColour_GUI ? bar : textColour_;
  }
  return result;
}

// A column count below 1 is raised to 1. A range with the minimum not below the maximum leaves the
// line blank.
std::string CTextProgressCtrl::PaintText(int32_t columns) {
  if (columns < 1) columns = 1;
  std::string line(static_cast<size_t>(columns), ' ');
  if (minimum_ < maximum_) {
    double fraction = static_cast<double>(position_ - minimum_) / (maximum_ - minimum_);
    // The clamp keeps positions outside the range within 0 to columns. With 10 columns, range 0 to
    // 100 and position 35, three '#' and seven '.' are drawn.
    int32_t barCells = std::clamp(static_cast<int32_t>(columns * fraction), 0, columns);
    for (int32_t i = 0; i < columns; ++i) line[static_cast<size_t>(i)] = i < barCells ? '#' : '.';
    if (showText_ && !text_.empty()) {
      std::string text = ToUtf8(text_);
      if (static_cast<int32_t>(text.size()) > columns) text.resize(static_cast<size_t>(columns));
      // Text longer than the line is cut to the line's width, then centred: "50%" in 10 columns
      // starts at (10 - 3) / 2 = 3.
      size_t at = (static_cast<size_t>(columns) - text.size()) / 2;
      line.replace(at, text.size(), text);
    }
  }
  pending_ = false;
  return "[" + line + "]";
}

// The leading carriage return lets repeated calls overwrite the same terminal line. False for a
// null stream, a short write or a failed flush, and the flush is tried even after a short write.
bool WriteTextBar_GUI(std::FILE *out, const std::string &title, CTextProgressCtrl &bar, int32_t columns, bool done) {
  if (!out) return false;
  std::string line = "\r" + title + " " + bar.PaintText(columns);
  if (done) line += "\n";
  bool ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
  return std::fflush(out) == 0 && ok;
}
