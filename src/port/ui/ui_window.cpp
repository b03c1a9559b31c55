// The process-wide window table.
#include "port/ui/ui_window.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "port/port_thread.h"
#include "port/ui/ui_backend.h"
#include "port/ui/ui_queue.h"

namespace port::ui {
namespace {

// Table entry: the state a back end may copy, plus what only this table uses. `lastActivePopup` is
// the owned window this one most recently saw activated, and `modalEnded`/`modalResult` carry an
// EndModal call across threads to the modal loop.
struct Record : WindowState {
  WindowProc proc;
  Hwnd lastActivePopup = 0;
  bool modalEnded = false;
  intptr_t modalResult = 0;
};

// Guards every map and global below. Back-end calls and message dispatch happen after it is
// released, so code they run can use the table again.
std::mutex g_lock;
std::map<Hwnd, Record> g_windows;
// Keyed by thread id: each thread has at most one active window. A missing entry reads as 0.
std::map<uint32_t, Hwnd> g_active;  // per thread
Hwnd g_main = 0;
// Only ever pre-incremented, so the first handle is 0x10001, and a window's controls get the
// handles that directly follow it.
Hwnd g_next = 0x10000;

// The pointer stays valid only while the lock is held and the entry is not erased.
Record *Find(Hwnd window) {
  auto found = g_windows.find(window);
  return found == g_windows.end() ? nullptr : &found->second;
}

// Makes `window` its thread's active window (lock held).
void ActivateLocked(Record &record) {
  // Also records the window as its owner's latest popup, which LastActivePopup reads back.
  g_active[record.thread] = record.handle;
  if (Record *owner = Find(record.owner)) owner->lastActivePopup = record.handle;
}

// The window that becomes active when `record` goes away or hides (lock held).
void HandActivationOn(const Record &record) {
  auto active = g_active.find(record.thread);
  // Only the active window passes activation on; hiding or removing any other window leaves the
  // thread's active window as it is.
  if (active == g_active.end() || active->second != record.handle) return;
  Record *owner = Find(record.owner);
  // Falls back to the owner only if it is visible, otherwise to no active window.
  active->second = owner && owner->visible ? owner->handle : 0;
}

// Applies `change` to a window under the lock: it returns -1 when the window
// is not of the right kind, 0 when nothing changed, 1 when the back end must
// be told.
template <class Apply>
bool Modify(Hwnd window, Change what, Apply change, int32_t index = -1) {
  // The lambda's int decides the result: below 0 fails, 0 succeeds silently, above 0 succeeds and
  // notifies the back end.
  int outcome;
  {
    std::lock_guard guard(g_lock);
    Record *record = Find(window);
    if (!record) return false;
    outcome = change(*record);
  }
  if (outcome < 0) return false;
  // Notifies the back end outside the lock, with the index the caller passed (-1 unless a single
  // item is meant).
  if (outcome > 0) CurrentBackend().Changed(window, what, index);
  return true;
}

// Runs `read` under the lock and returns its value by copy. `fallback` is returned for an unknown
// handle.
template <class Read, class Result>
Result ReadWindow(Hwnd window, Result fallback, Read read) {
  std::lock_guard guard(g_lock);
  const Record *record = Find(window);
  return record ? read(*record) : fallback;
}

bool IsList(const Record &r) { return r.kind == Kind::ListBox || r.kind == Kind::ComboBox; }

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Case-insensitive only for ASCII A-Z. For example "apple" sorts before "Banana", but other
// letters compare by code unit.
bool SortsBefore(std::u16string_view a, std::u16string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return Lower(x) < Lower(y); });
}

// Erases the controls, hands activation on, and forgets the main window. Top-level windows are
// copied into `gone` before their entry is erased, so the back end can still be told what
// disappeared.
void Remove(const Record &record, std::vector<WindowState> *gone) {
  for (Hwnd child : record.children) g_windows.erase(child);
  HandActivationOn(record);
  if (g_main == record.handle) g_main = 0;
  if (record.parent == 0) gone->push_back(record);
  g_windows.erase(record.handle);
}

}  // namespace

Hwnd CreateWindow(const WindowDesc &desc, WindowProc proc, const std::vector<WindowDesc> &controls) {
  detail::EnsureQueue();
  uint32_t thread = port::CurrentThreadId();
  // Controls never have an owner. A control is visible unless kFlagHidden is set, while a
  // top-level window is hidden unless kFlagVisible is set.
  auto fill = [&](Record &r, const WindowDesc &s, Hwnd handle, Hwnd parent) {
    r.handle = handle;
    r.parent = parent;
    r.owner = parent ? 0 : s.owner;
    r.kind = s.kind;
    r.id = s.id;
    r.flags = s.flags;
    r.thread = thread;
    r.text = s.text;
    r.body = s.body;
    r.rect = s.rect;
    r.visible = parent ? !(s.flags & kFlagHidden) : (s.flags & kFlagVisible) != 0;
    r.enabled = !(s.flags & kFlagDisabled);
    r.topmost = (s.flags & kFlagTopmost) != 0;
    // Only progress bars get the 0..100 range. Every other kind stores high = 0.
    r.high = s.kind == Kind::Progress ? 100 : 0;
  };
  Hwnd window;
  {
    std::lock_guard guard(g_lock);
    window = ++g_next;
    Record &top = g_windows[window];
    fill(top, desc, window, 0);
    top.proc = std::move(proc);
    for (const WindowDesc &control : controls) {
      Hwnd child = ++g_next;
      fill(g_windows[child], control, child, window);
      g_windows[window].children.push_back(child);
    }
    // The window becomes its thread's active window at creation only if it starts visible.
    if (g_windows[window].visible) ActivateLocked(g_windows[window]);
  }
  CurrentBackend().Created(window);
  return window;
}

bool DestroyWindow(Hwnd window) {
  uint32_t thread = port::CurrentThreadId();
  std::vector<Hwnd> owned;
  {
    std::lock_guard guard(g_lock);
    Record *record = Find(window);
    // Only the owning thread may destroy a window; any other caller gets false.
    if (!record || record->thread != thread) return false;
    for (auto &[handle, other] : g_windows)
      if (other.owner == window && other.thread == thread) owned.push_back(handle);
  }
  // Owned windows go first, recursively, each receiving its own kMsgDestroy before its owner does.
  for (Hwnd other : owned) DestroyWindow(other);
  // Dispatched without the lock held, so the procedure can still read and change the window while
  // handling kMsgDestroy.
  DispatchMessage(Message{window, kMsgDestroy, 0, 0});
  detail::DropTimers(window);
  std::vector<WindowState> gone;
  {
    std::lock_guard guard(g_lock);
    Record *record = Find(window);
    // The handle is looked up again because the entry may be gone by now.
    if (!record) return true;  // the procedure destroyed it itself
    Remove(*record, &gone);
  }
  for (const WindowState &last : gone) CurrentBackend().Destroyed(last);
  return true;
}

bool IsWindow(Hwnd window) {
  return ReadWindow(window, false, [](const Record &) { return true; });
}

uint32_t WindowThreadId(Hwnd window) {
  return ReadWindow(window, uint32_t{0}, [](const Record &r) { return r.thread; });
}

bool GetWindowState(Hwnd window, WindowState *state) {
  return ReadWindow(window, false, [&](const Record &r) {
    *state = r;
    return true;
  });
}

bool GetWindowStateAndItem(Hwnd window, int32_t index, WindowState *state, std::u16string *item) {
  return ReadWindow(window, false, [&](const Record &r) {
    // The braced list follows WindowState's field order, with `{}` in place of items. A field
    // added to WindowState must be added here at the same position.
    const WindowState &whole = r;
    *state = WindowState{whole.handle, whole.parent, whole.owner, whole.kind, whole.id,
                         whole.flags, whole.thread, whole.text, whole.body, whole.rect,
                         whole.visible, whole.enabled, whole.topmost, {}, whole.selection,
                         whole.low, whole.high, whole.position, whole.image, whole.children};
    item->clear();
    if (index >= 0 && static_cast<size_t>(index) < r.items.size()) *item = r.items[static_cast<size_t>(index)];
    return true;
  });
}

Hwnd DialogItem(Hwnd window, int32_t id) {
  std::lock_guard guard(g_lock);
  const Record *record = Find(window);
  if (!record) return 0;
  // Searches in creation order and returns the first match, so with repeated ids (kIdStatic, for
  // instance) later controls are never found.
  for (Hwnd child : record->children)
    if (const Record *control = Find(child); control && control->id == id) return child;
  return 0;
}

bool SetWindowText(Hwnd window, std::u16string_view text) {
  return Modify(window, Change::Text, [&](Record &r) {
    if (r.text == text) return 0;
    r.text = text;
    return 1;
  });
}

std::u16string GetWindowText(Hwnd window) {
  return ReadWindow(window, std::u16string(), [](const Record &r) { return r.text; });
}

bool ShowWindow(Hwnd window, Show command) {
  bool visible = command != Show::Hide;
  bool activate = false;
  bool changed = false;
  {
    std::lock_guard guard(g_lock);
    Record *record = Find(window);
    if (!record) return false;
    changed = record->visible != visible;
    record->visible = visible;
    if (!visible) HandActivationOn(*record);
    // Show and Normal activate a top-level window even when it is already visible. Hide hands
    // activation on first and then activates nothing.
    activate = record->parent == 0 && (command == Show::Show || command == Show::Normal);
    if (activate) ActivateLocked(*record);
  }
  if (changed) CurrentBackend().Changed(window, Change::Visible, -1);
  if (activate) CurrentBackend().Changed(window, Change::Active, -1);
  return true;
}

bool IsWindowVisible(Hwnd window) {
  return ReadWindow(window, false, [](const Record &r) { return r.visible; });
}

bool EnableWindow(Hwnd window, bool enable) {
  return Modify(window, Change::Enabled, [&](Record &r) {
    if (r.enabled == enable) return 0;
    r.enabled = enable;
    return 1;
  });
}

bool IsWindowEnabled(Hwnd window) {
  return ReadWindow(window, false, [](const Record &r) { return r.enabled; });
}

bool SetTopmost(Hwnd window, bool topmost) {
  return Modify(window, Change::Topmost, [&](Record &r) {
    if (r.parent != 0) return -1;
    if (r.topmost == topmost) return 0;
    r.topmost = topmost;
    return 1;
  });
}

bool SetForegroundWindow(Hwnd window) {
  return Modify(window, Change::Active, [](Record &r) {
    // Controls cannot be activated. A top-level window always reports Active, even when it is
    // already active.
    if (r.parent != 0) return -1;
    ActivateLocked(r);
    return 1;
  });
}

Rect GetWindowRect(Hwnd window) {
  return ReadWindow(window, Rect{}, [](const Record &r) { return r.rect; });
}

bool MoveWindow(Hwnd window, const Rect &rect) {
  bool resized = false;
  bool moved = Modify(window, Change::Geometry, [&](Record &r) {
    if (r.rect == rect) return 0;
    // Only a change in the size of a top-level window counts; a pure move or any change to a
    // control posts no kMsgSize.
    resized = r.parent == 0 && (r.rect.Width() != rect.Width() || r.rect.Height() != rect.Height());
    r.rect = rect;
    return 1;
  });
  // A top-level window learns its new size, to lay out its controls.
  if (resized)
    PostMessage(window, kMsgSize, 0,
                static_cast<intptr_t>(static_cast<uint16_t>(rect.Width()) |
                                      (static_cast<uint32_t>(static_cast<uint16_t>(rect.Height())) << 16)));
  // Each dimension is cut to 16 bits. For example, 640x480 gives lParam 640 | 480 << 16 =
  // 0x01E00280.
  return moved;
}

bool CenterWindow(Hwnd window, const Rect &on) {
  const Rect area = WorkArea(on);  // asks the back end: not under the table's lock
  return Modify(window, Change::Geometry, [&](Record &r) {
    int32_t width = r.rect.Width(), height = r.rect.Height();
    // Example: on = {100,100,900,700} and a 400x200 window give left 100 + (800 - 400) / 2 = 300
    // and top 100 + (600 - 200) / 2 = 300, which KeepInside then adjusts if needed.
    Rect moved{on.left + (on.Width() - width) / 2, on.top + (on.Height() - height) / 2, 0, 0};
    moved.right = moved.left + width;
    moved.bottom = moved.top + height;
    moved = KeepInside(moved, area);
    if (r.rect == moved) return 0;
    r.rect = moved;
    return 1;
  });
}

Rect ScreenRect() { return CurrentBackend().Screen(); }

Rect WorkArea(const Rect &near) { return CurrentBackend().WorkArea(near); }

Rect KeepInside(const Rect &rect, const Rect &area) {
  // One axis: the start that puts [start, start + size) inside [low, high),
  // or on `low` when it is longer.
  auto place = [](int32_t start, int32_t size, int32_t low, int32_t high) {
    // Example: area [0,1000) with start 900 and size 200 gives 1100 > 1000, so start becomes 800.
    // A size of 1200 gives -200, which clamps to 0.
    if (start + size > high) start = high - size;
    return start < low ? low : start;
  };
  const int32_t width = rect.Width(), height = rect.Height();
  const int32_t left = place(rect.left, width, area.left, area.right);
  const int32_t top = place(rect.top, height, area.top, area.bottom);
  return Rect{left, top, left + width, top + height};
}

int32_t AddItem(Hwnd box, std::u16string_view text) {
  int32_t index = -1;
  std::u16string item(text);
  {
    std::lock_guard guard(g_lock);
    Record *r = Find(box);
    if (!r || !IsList(*r)) return -1;
    auto at = r->items.end();
    // upper_bound places a new item after any items that compare equal. For example, adding
    // "banana" to {"apple","Banana"} yields index 2.
    if (r->flags & kFlagSorted)
      at = std::upper_bound(r->items.begin(), r->items.end(), item,
                            [](const std::u16string &a, const std::u16string &b) { return SortsBefore(a, b); });
    index = static_cast<int32_t>(at - r->items.begin());
    r->items.insert(at, item);
    // Keeps the selection on the same item: a selection at or after the insertion point moves up
    // by one, and -1 stays -1.
    if (r->selection >= index) ++r->selection;
  }
  CurrentBackend().Changed(box, Change::Items, index);
  return index;
}

bool ResetItems(Hwnd box) {
  return Modify(box, Change::Items, [](Record &r) {
    if (!IsList(r)) return -1;
    r.items.clear();
    r.selection = -1;
    return 1;
  });
}

int32_t ItemCount(Hwnd box) {
  return ReadWindow(box, int32_t{-1}, [](const Record &r) {
    return IsList(r) ? static_cast<int32_t>(r.items.size()) : -1;
  });
}

std::u16string ItemText(Hwnd box, int32_t index) {
  return ReadWindow(box, std::u16string(), [&](const Record &r) {
    bool inRange = IsList(r) && index >= 0 && index < static_cast<int32_t>(r.items.size());
    return inRange ? r.items[static_cast<size_t>(index)] : std::u16string();
  });
}

bool SetSelection(Hwnd box, int32_t index) {
  return Modify(box, Change::Selection, [&](Record &r) {
    // -1 clears the selection. Any other index outside 0..count-1 fails without changing anything.
    if (!IsList(r) || index < -1 || index >= static_cast<int32_t>(r.items.size())) return -1;
    if (r.selection == index) return 0;
    r.selection = index;
    return 1;
  });
}

int32_t GetSelection(Hwnd box) {
  return ReadWindow(box, int32_t{-1}, [](const Record &r) { return IsList(r) ? r.selection : -1; });
}

bool SetProgressRange(Hwnd bar, int32_t low, int32_t high) {
  return Modify(bar, Change::Progress, [&](Record &r) {
    // An equal low and high are allowed. The existing position is clamped into the new range, so
    // range 0..50 turns position 80 into 50.
    if (r.kind != Kind::Progress || low > high) return -1;
    r.low = low;
    r.high = high;
    r.position = std::clamp(r.position, low, high);
    return 1;
  });
}

bool SetProgressPos(Hwnd bar, int32_t position) {
  return Modify(bar, Change::Progress, [&](Record &r) {
    if (r.kind != Kind::Progress) return -1;
    // The requested value is clamped rather than rejected. For example, 150 on a 0..100 bar stores
    // 100, and it counts as no change if the position was already 100.
    position = std::clamp(position, r.low, r.high);
    if (r.position == position) return 0;
    r.position = position;
    return 1;
  });
}

int32_t GetProgressPos(Hwnd bar) {
  return ReadWindow(bar, int32_t{0}, [](const Record &r) { return r.position; });
}

bool SetImage(Hwnd control, std::shared_ptr<const Image> image) {
  return Modify(control, Change::Image, [&](Record &r) {
    // A top-level window's picture is its icon.
    const bool picture = r.kind == Kind::Bitmap || r.kind == Kind::Icon;
    const bool topLevel = r.parent == 0 && (r.kind == Kind::Dialog || r.kind == Kind::Window);
    if (!picture && !topLevel) return -1;
    r.image = std::move(image);
    return 1;
  });
}

void SetMainWindow(Hwnd window) {
  std::lock_guard guard(g_lock);
  // An unknown handle clears the main window instead of keeping the old one.
  g_main = Find(window) ? window : 0;
}

Hwnd MainWindow() {
  std::lock_guard guard(g_lock);
  return g_main;
}

Hwnd ActiveWindow() {
  std::lock_guard guard(g_lock);
  auto found = g_active.find(port::CurrentThreadId());
  return found == g_active.end() ? 0 : found->second;
}

Hwnd LastActivePopup(Hwnd window) {
  std::lock_guard guard(g_lock);
  const Record *record = Find(window);
  if (!record) return 0;
  const Record *popup = Find(record->lastActivePopup);
  // The popup must still exist, be visible and still be owned by `window`. Otherwise the owner
  // itself is returned.
  return popup && popup->visible && popup->owner == window ? popup->handle : window;
}

bool EndModal(Hwnd window, intptr_t result) {
  {
    std::lock_guard guard(g_lock);
    Record *record = Find(window);
    if (!record) return false;
    record->modalEnded = true;
    record->modalResult = result;
  }
  // Set under the lock before posting, so the woken loop's ModalEnded call sees the result.
  PostMessage(window, kMsgNull, 0, 0);  // wakes the owning thread's loop
  return true;
}

bool ModalEnded(Hwnd window, intptr_t *result) {
  std::lock_guard guard(g_lock);
  const Record *record = Find(window);
  // A window that no longer exists counts as ended, so its modal loop stops. `*result` is left
  // untouched in that case.
  if (!record) return true;
  if (record->modalEnded && result) *result = record->modalResult;
  return record->modalEnded;
}

namespace detail {

// Removes the windows without sending kMsgDestroy or running procedures. Controls go with their
// top-level window, and the thread's active entry is dropped.
void DestroyThreadWindows(uint32_t thread) {
  std::vector<WindowState> gone;
  {
    std::lock_guard guard(g_lock);
    std::vector<Hwnd> tops;
    for (auto &[handle, r] : g_windows)
      if (r.thread == thread && r.parent == 0) tops.push_back(handle);
    for (Hwnd top : tops) Remove(g_windows[top], &gone);
    g_active.erase(thread);
  }
  for (const WindowState &last : gone) CurrentBackend().Destroyed(last);
}

WindowProc ProcOf(Hwnd window, uint32_t thread) {
  std::lock_guard guard(g_lock);
  const Record *record = Find(window);
  // Returns a copy so the caller runs the procedure after the lock is released. Another thread
  // asking gets an empty procedure.
  return record && record->thread == thread ? record->proc : WindowProc();
}

}  // namespace detail
}  // namespace port::ui
