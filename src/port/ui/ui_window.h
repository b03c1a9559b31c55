// Portability layer, user interface: windows and controls.
//
// One process-wide table holds every window's state; the back end shows it
// (ui_backend.h).  A window belongs to the thread that created it: only that
// thread destroys it, sets its timers and runs its procedure.  State changes
// (text, items, showing, enabling, geometry) may come from any thread, as the
// toolkit thread's input does; each change is handed to the back end.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "port/ui/ui_types.h"

namespace port::ui {

struct WindowDesc {
  Kind kind = Kind::Window;
  int32_t id = 0;       // control identifier, a dialog's template number, a box's style
  std::u16string text;  // caption of a top-level window, text of a control
  std::u16string body;  // the message of a box
  Rect rect;
  Hwnd owner = 0;  // top-level windows: the window that owns it
  uint32_t flags = 0;
};

// A copy of one window's state.
struct WindowState {
  Hwnd handle = 0, parent = 0, owner = 0;
  Kind kind = Kind::Window;
  int32_t id = 0;
  uint32_t flags = 0;
  uint32_t thread = 0;
  std::u16string text, body;
  Rect rect;
  bool visible = false, enabled = true, topmost = false;
  std::vector<std::u16string> items;
  int32_t selection = -1;
  int32_t low = 0, high = 100, position = 0;
  std::shared_ptr<const Image> image;
  std::vector<Hwnd> children;  // controls, in creation order
};

// What changed, as told to the back end.
enum class Change { Text, Items, Selection, Progress, Image, Visible, Enabled, Topmost, Geometry, Active };

// Creates a top-level window owned by the calling thread, with its controls
// (their rectangles relative to the window), and tells the back end once all
// exist.  The procedure serves the window; controls have none of their own.
Hwnd CreateWindow(const WindowDesc &window, WindowProc proc, const std::vector<WindowDesc> &controls = {});
// Owning thread only: destroys the windows it owns on the same thread, sends
// kMsgDestroy to the procedure, then removes the window and its controls.
bool DestroyWindow(Hwnd window);
bool IsWindow(Hwnd window);
uint32_t WindowThreadId(Hwnd window);  // 0 when there is no such window
bool GetWindowState(Hwnd window, WindowState *state);
// The state without the list items, and the text of the item at index (empty
// when there is none): what a back end needs to show one added item without
// copying the whole list.
bool GetWindowStateAndItem(Hwnd window, int32_t index, WindowState *state, std::u16string *item);
Hwnd DialogItem(Hwnd window, int32_t id);  // 0 when there is none

bool SetWindowText(Hwnd window, std::u16string_view text);
std::u16string GetWindowText(Hwnd window);

// Show and Normal activate a top-level window, NoActivate does not.
bool ShowWindow(Hwnd window, Show command);
bool IsWindowVisible(Hwnd window);
bool EnableWindow(Hwnd window, bool enable);
bool IsWindowEnabled(Hwnd window);
bool SetTopmost(Hwnd window, bool topmost);
bool SetForegroundWindow(Hwnd window);  // activates it for its thread
Rect GetWindowRect(Hwnd window);
bool MoveWindow(Hwnd window, const Rect &rect);
// Keeps the size; left = on.left + (on width - width) / 2, top likewise,
// then moves it as little as needed to lie inside WorkArea(on).
bool CenterWindow(Hwnd window, const Rect &on);
Rect ScreenRect();  // the desktop
// Where a top-level window's rectangle (its client area) may go on the
// screen that `near` is on, so that its frame stays inside that screen's
// work area (the screen less its panels and task bars).
Rect WorkArea(const Rect &near);
// `rect` with its size kept, moved as little as needed to lie inside
// `area`; one wider or taller than the area lies on the area's left or top
// edge, so that its title and its first controls stay within reach.
Rect KeepInside(const Rect &rect, const Rect &area);

// List and combo boxes.  A sorted box inserts in order (ASCII case ignored).
int32_t AddItem(Hwnd box, std::u16string_view text);  // index, or -1
bool ResetItems(Hwnd box);
int32_t ItemCount(Hwnd box);
std::u16string ItemText(Hwnd box, int32_t index);
bool SetSelection(Hwnd box, int32_t index);  // -1 clears; out of range fails
int32_t GetSelection(Hwnd box);

// Progress bars: the position is kept within the range.
bool SetProgressRange(Hwnd bar, int32_t low, int32_t high);
bool SetProgressPos(Hwnd bar, int32_t position);
int32_t GetProgressPos(Hwnd bar);

// Static bitmaps and icons, and the icon of a top-level window or dialog
// (shown by the window system in its title bar, task bar and when it is
// minimised); null clears the picture.
bool SetImage(Hwnd control, std::shared_ptr<const Image> image);

// The application's main window, one for the process.
void SetMainWindow(Hwnd window);
Hwnd MainWindow();
// The calling thread's active window, 0 when none.
Hwnd ActiveWindow();
// The window most recently activated among those `window` owns, if it is
// still visible; else `window` itself.
Hwnd LastActivePopup(Hwnd window);

// Modal runs (dialogs and boxes): any thread may end one; the owning
// thread's modal loop sees it.
bool EndModal(Hwnd window, intptr_t result);
bool ModalEnded(Hwnd window, intptr_t *result);

namespace detail {
// Removes the windows of a thread that has ended.
void DestroyThreadWindows(uint32_t thread);
WindowProc ProcOf(Hwnd window, uint32_t thread);  // empty unless `thread` owns it
}  // namespace detail

}  // namespace port::ui
