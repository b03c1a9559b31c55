// Message boxes: the style's buttons and the modal run.
#include "port/ui/ui_msgbox.h"

#include "port/port_thread.h"
#include "port/ui/ui_backend.h"
#include "port/ui/ui_text.h"

namespace port::ui {

std::vector<int32_t> BoxButtons(uint32_t style) {
  // Any button style outside these cases gives OK alone.
  switch (style & kBoxButtonsMask) {
  case kBoxOkCancel: return {kIdOk, kIdCancel};
  case kBoxAbortRetryIgnore: return {kIdAbort, kIdRetry, kIdIgnore};
  case kBoxYesNoCancel: return {kIdYes, kIdNo, kIdCancel};
  case kBoxYesNo: return {kIdYes, kIdNo};
  case kBoxRetryCancel: return {kIdRetry, kIdCancel};
  default: return {kIdOk};
  }
}

int32_t BoxDefaultButton(uint32_t style) {
  auto buttons = BoxButtons(style);
  // Default 2 and 3 select the second and third button; an index past the box's buttons falls back
  // to the first, so kBoxDefault3 on OK/Cancel gives OK.
  size_t index = (style & kBoxDefaultMask) == kBoxDefault2 ? 1 : (style & kBoxDefaultMask) == kBoxDefault3 ? 2 : 0;
  return index < buttons.size() ? buttons[index] : buttons[0];
}

// Answers Cancel whenever the box has it, the single button of a one-button box, and otherwise the
// default button (a closed Yes/No box answers its default).
int32_t BoxCloseResult(uint32_t style) {
  auto buttons = BoxButtons(style);
  for (int32_t id : buttons)
    if (id == kIdCancel) return kIdCancel;
  return buttons.size() == 1 ? buttons[0] : BoxDefaultButton(style);
}

std::u16string BoxButtonName(int32_t id) {
  static const char16_t *const kNames[] = {u"", u"OK", u"Cancel", u"Abort", u"Retry", u"Ignore", u"Yes", u"No"};
  // Indexed directly by id, so kIdOk through kIdNo must follow the table's order.
  return id >= kIdOk && id <= kIdNo ? kNames[id] : u"";
}

std::u16string ProgramName() {
  std::string path = port::ModulePath();
  // When there is no '/', npos + 1 wraps to 0 and the whole path is kept; a leading dot is not
  // stripped, so ".profile" stays whole.
  std::string name = path.substr(path.find_last_of('/') + 1);
  if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return FromUtf8(name);
}

int32_t MessageBox(Hwnd owner, std::u16string_view text, std::u16string_view caption, uint32_t style) {
  // The style travels in the window's id and the text in its body, where the back ends read them.
  WindowDesc desc{Kind::Box, static_cast<int32_t>(style), caption.empty() ? ProgramName() : std::u16string(caption),
                  std::u16string(text), {}, owner, kFlagVisible};
  Rect on = owner && IsWindowVisible(owner) ? GetWindowRect(owner) : ScreenRect();
  // A nominal size used only for centring and keeping the box inside the work area.
  constexpr int32_t kWidth = 360, kHeight = 140;  // the back ends size the real box
  int32_t left = on.left + (on.Width() - kWidth) / 2, top = on.top + (on.Height() - kHeight) / 2;
  desc.rect = KeepInside(Rect{left, top, left + kWidth, top + kHeight}, WorkArea(on));
  Hwnd box = CreateWindow(desc, WindowProc());
  bool disabledOwner = owner && IsWindowEnabled(owner) && EnableWindow(owner, false);
  intptr_t result = RunModalLoop(box);
  if (disabledOwner) EnableWindow(owner, true);
  DestroyWindow(box);
  // A negative result (the box closed without a button, or the loop met a quit) maps to
  // BoxCloseResult.
  return result < 0 ? BoxCloseResult(style) : static_cast<int32_t>(result);
}

}  // namespace port::ui
