// Portability layer, user interface: handles, messages and the constants the
// window model shares with the code written against it.
//
// The model: every window belongs to the thread that created it and is served
// only when that thread pumps its own queue (ui_queue.h).  Message numbers,
// command identifiers and notification codes keep the values that code was
// written for, so a number a dialog handler reads means the same here.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace port::ui {

using Hwnd = uint32_t;  // 0 is no window; a handle is never reused in a process

struct Message {
  Hwnd window = 0;  // 0 for a message to the thread itself (quit)
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

// Screen rectangles in pixels.  A top-level window's rectangle is its client
// area on the screen; a control's is relative to its dialog's client area.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const Rect &) const = default;
};

// A dialog font's base units in pixels: the average width of its letters
// and the height of its lines.  A dialog unit is a quarter of the one
// across and an eighth of the other down (ui_dialog.h).
struct BaseUnits {
  int32_t x = 0, y = 0;
  bool operator==(const BaseUnits &) const = default;
};

// A picture for a static bitmap or icon: width x height pixels, 4 bytes
// each, blue-green-red-alpha, not premultiplied, rows top to bottom.
struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;
};

// ---------------------------------------------------------------- messages
constexpr uint32_t kMsgNull = 0x0000;
constexpr uint32_t kMsgDestroy = 0x0002;
constexpr uint32_t kMsgSize = 0x0005;  // posted to a top-level window whose size changed; lParam: width | height << 16
constexpr uint32_t kMsgClose = 0x0010;
constexpr uint32_t kMsgQuit = 0x0012;
constexpr uint32_t kMsgHelp = 0x0053;  // posted to a dialog whose user asks for help (F1); no parameters
constexpr uint32_t kMsgInitDialog = 0x0110;
constexpr uint32_t kMsgCommand = 0x0111;
constexpr uint32_t kMsgTimer = 0x0113;
constexpr uint32_t kMsgUser = 0x0400;
constexpr uint32_t kMsgFirstRegistered = 0xC000;
constexpr uint32_t kMsgLastRegistered = 0xFFFF;

// A command's wParam: control identifier in the low word, notification code
// in the high word; its lParam is the control's handle.
constexpr uint16_t kNotifyClicked = 0;
constexpr uintptr_t CommandParam(int32_t id, uint16_t code) {
  return (static_cast<uintptr_t>(code) << 16) | static_cast<uint16_t>(id);
}
constexpr int32_t CommandId(uintptr_t wParam) { return static_cast<int32_t>(wParam & 0xFFFF); }
constexpr uint16_t CommandCode(uintptr_t wParam) { return static_cast<uint16_t>(wParam >> 16); }

// Command identifiers of the standard buttons, also the results of boxes.
constexpr int32_t kIdOk = 1;
constexpr int32_t kIdCancel = 2;
constexpr int32_t kIdAbort = 3;
constexpr int32_t kIdRetry = 4;
constexpr int32_t kIdIgnore = 5;
constexpr int32_t kIdYes = 6;
constexpr int32_t kIdNo = 7;
constexpr int32_t kIdStatic = -1;  // labels that nothing refers to

// ---------------------------------------------------------------- windows
enum class Kind : uint8_t {
  Window,    // a plain top-level window with a procedure of its own
  Dialog,    // a dialog built from a template (ui_dialog.h)
  Box,       // a message box (ui_msgbox.h)
  Static,    // text label
  Bitmap,    // static picture
  Icon,      // static icon
  Button,    // push button
  ListBox,
  ComboBox,  // drop-down list
  Edit,
  Progress,
  Tree,      // tree of nodes (ui_datactl.h)
  Splitter,  // two controls side by side (ui_datactl.h)
  Grid,      // virtual grid (ui_datactl.h)
};

// Flags of windows and controls.
constexpr uint32_t kFlagDefault = 0x0001;   // the dialog's default push button
constexpr uint32_t kFlagSorted = 0x0002;    // list or combo box keeps its items sorted
constexpr uint32_t kFlagPassword = 0x0004;  // edit hides its characters
constexpr uint32_t kFlagCenter = 0x0008;    // text or picture centred
constexpr uint32_t kFlagRight = 0x0010;     // text right-aligned
constexpr uint32_t kFlagSunken = 0x0020;    // sunken frame
constexpr uint32_t kFlagHidden = 0x0040;    // control hidden at creation
constexpr uint32_t kFlagDisabled = 0x0080;  // window or control disabled at creation
constexpr uint32_t kFlagVisible = 0x0100;   // top-level window shown at creation
constexpr uint32_t kFlagTopmost = 0x0200;   // top-level window above all others

// Commands of ShowWindow (the values of the model's show commands).
enum class Show : int32_t { Hide = 0, Normal = 1, NoActivate = 4, Show = 5 };

// A window procedure runs on the window's owning thread.
using WindowProc = std::function<intptr_t(const Message &)>;

}  // namespace port::ui
