// The headless back end: a log line for everything shown, answers from a script.
#include "port/ui/ui_headless.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "port/port_sync.h"
#include "port/ui/ui_backend.h"
#include "port/ui/ui_datactl.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_script.h"
#include "port/ui/ui_text.h"

namespace port::ui {
namespace {

using Clock = std::chrono::steady_clock;

// Works on the UTF-8 bytes; quotes and backslashes get a backslash, and newline and carriage
// return become \n and \r so that each entry stays on one log line.
std::string Quoted(std::u16string_view text) {
  std::string out = "\"";
  for (char c : ToUtf8(text)) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out + "\"";
}

// Lower-case hexadecimal with a 0x prefix: 36 gives "0x24".
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

std::string Label(const WindowState &state) {
  switch (state.kind) {
  case Kind::Dialog: return "dialog " + std::to_string(state.id);
  case Kind::Box: return "box";
  case Kind::Window: return "window " + Hex(state.handle);
  default: break;
  }
  WindowState parent;
  // A control whose parent cannot be read is labelled "control <id>".
  if (!GetWindowState(state.parent, &parent)) return "control " + std::to_string(state.id);
  // The top part is the template id for a dialog parent and the handle otherwise, giving
  // "102/1003" or "0x10001/7".
  std::string top = parent.kind == Kind::Dialog ? std::to_string(parent.id) : Hex(parent.handle);
  return top + "/" + std::to_string(state.id);
}

class Headless final : public Backend {
public:
  Headless() {
    if (const char *path = std::getenv("ZOV_UI_LOG")) SetLog(path);
    std::string script;
    // The file takes precedence over ZOV_UI_SCRIPT; a file that cannot be opened yields an empty
    // script.
    if (const char *file = std::getenv("ZOV_UI_SCRIPT_FILE")) {
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      script = text.str();
    } else if (const char *inline_ = std::getenv("ZOV_UI_SCRIPT")) {
      script = inline_;
    }
    LoadScript(script);
  }
  ~Headless() override { SetLog(""); }

  void SetLog(const std::string &path) {
    std::lock_guard guard(logLock_);
    if (file_) std::fclose(file_);
    // Opened for appending, so successive runs add to the same log; a path that fails to open
    // leaves file_ null, which means standard error.
    file_ = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
  }

  void LoadScript(std::string_view text) {
    for (const std::string &bad : script_.Load(text)) Log("script: not understood: " + bad);
  }

  BackendKind Which() const override { return BackendKind::Headless; }

  void Created(Hwnd window) override {
    WindowState state;
    // Boxes get no create line; they are logged when their modal run starts, together with the
    // answer.
    if (GetWindowState(window, &state) && state.kind != Kind::Box)
      Log("create " + Label(state) + " " + Quoted(state.text));
  }

  void Destroyed(const WindowState &last) override {
    {
      std::lock_guard guard(idleLock_);
      // Dropping the idle state means a reused handle starts over, with no pending wait and Enter
      // not yet given.
      idle_.erase(last.handle);
    }
    if (last.kind != Kind::Box) Log("destroy " + Label(last));
  }

  void Changed(Hwnd window, Change what, int32_t index) override {
    // Only the item the change names is read: filling a list stays linear.
    WindowState s;
    std::u16string item;
    // Items reads the item it names, Selection uses -2 as a marker, and other changes read no item
    // (-1). For a selection change on a list whose selection is 2, the state is read once to learn
    // 2 and a second time to fetch item 2's text.
    int32_t itemIndex = what == Change::Items ? index : what == Change::Selection ? -2 : -1;
    if (itemIndex == -2) {
      if (!GetWindowStateAndItem(window, -1, &s, &item)) return;
      itemIndex = s.selection;
    }
    if (!GetWindowStateAndItem(window, itemIndex, &s, &item)) return;
    std::string label = Label(s);
    switch (what) {
    case Change::Text:
      Log("text " + label + " " + ((s.flags & kFlagPassword) ? std::string("(hidden)") : Quoted(s.text)));
      break;
    case Change::Items:
      // Trees and grids log their whole published snapshot instead of a single item.
      if (s.kind == Kind::Tree || s.kind == Kind::Grid) {
        LogData(s, label);
        break;
      }
      if (s.kind == Kind::Splitter) break;
      // A negative index on an Items change means the list was emptied.
      if (index < 0) Log("reset " + label);
      else Log("add " + label + " " + std::to_string(index) + " " + Quoted(item));
      break;
    case Change::Selection:
      Log("select " + label + " " + std::to_string(s.selection) + " " + Quoted(s.selection >= 0 ? item : u""));
      break;
    case Change::Progress: Log("progress " + label + " " + std::to_string(s.position)); break;
    case Change::Image:
      Log("image " + label + " " +
          (s.image ? std::to_string(s.image->width) + "x" + std::to_string(s.image->height) : "none"));
      break;
    case Change::Visible: Log((s.visible ? "show " : "hide ") + label); break;
    case Change::Enabled: Log((s.enabled ? "enable " : "disable ") + label); break;
    case Change::Topmost: Log("topmost " + label + (s.topmost ? " on" : " off")); break;
    case Change::Geometry:
    // Geometry and activation changes are deliberately not logged.
    case Change::Active: break;
    }
  }

  void ModalStarted(Hwnd window) override {
    WindowState s;
    if (!GetWindowState(window, &s)) return;
    if (s.kind != Kind::Box) {
      Log("run " + Label(s));
      return;
    }
    // MessageBox stores the style in the window's id, so the box's buttons and its default come
    // from it.
    auto style = static_cast<uint32_t>(s.id);
    int32_t answer = BoxDefaultButton(style);
    std::string how = "default";
    // A box entry that is next is consumed even when its button is not in this box; the default
    // then answers. For example, "box yes" on an OK/Cancel box gives OK with the reason logged.
    if (auto entry = script_.TakeBox()) {
      how = "default: the script's button is not in the box";
      for (int32_t button : BoxButtons(style))
        if (button == entry->number) answer = button, how = "script";
    }
    Log("box " + Quoted(s.text) + " " + Quoted(s.body) + " style " + Hex(style) + " -> " +
        ToUtf8(BoxButtonName(answer)) + " (" + how + ")");
    // Ends the box from within its own start, so a box never waits.
    EndModal(window, answer);
  }

  void ModalFinished(Hwnd window, intptr_t result) override {
    WindowState s;
    // Boxes get no end line, because their answer is already on the box line.
    if (GetWindowState(window, &s) && s.kind != Kind::Box) Log("end " + Label(s) + " " + std::to_string(result));
  }

  void ModalIdle(Hwnd window) override;

  // A tree's or a grid's snapshot, as text.
  void LogData(const WindowState &s, const std::string &label) {
    if (s.kind == Kind::Tree) {
      auto data = GetTreeData(s.handle);
      if (!data) return;
      // The selected node's text is added only when the index lies within the nodes.
      std::string selected = data->selection >= 0 && static_cast<size_t>(data->selection) < data->nodes.size()
                                 ? " " + Quoted(data->nodes[static_cast<size_t>(data->selection)].text)
                                 : "";
      Log("tree " + label + " " + std::to_string(data->nodes.size()) + " nodes, selected " +
          std::to_string(data->selection) + selected);
      return;
    }
    auto data = GetGridData(s.handle);
    if (!data) return;
    // The "rows so far" note appears only while a grid is still being published in steps.
    Log("grid " + label + " " + std::to_string(data->rows) + "x" + std::to_string(data->columns) +
        (data->filledRows < data->rows ? " (" + std::to_string(data->filledRows) + " rows so far)" : ""));
    // Walks only the filled rows and logs only cells with text, header cells included.
    for (int32_t r = 0; r < data->filledRows; ++r)
      for (int32_t c = 0; c < data->columns; ++c) {
        const GridCellData &cell = data->At(r, c);
        if (!cell.text.empty())
          Log("cell " + label + " " + std::to_string(r) + " " + std::to_string(c) + " " + Quoted(cell.text));
      }
  }

  // One lock orders lines from all threads against SetLog; every line is flushed, so the log is
  // complete up to the last line written.
  void Log(const std::string &line) {
    std::lock_guard guard(logLock_);
    std::FILE *out = file_ ? file_ : stderr;
    std::fputs(("ui: " + line + "\n").c_str(), out);
    std::fflush(out);
  }

private:
  // Per modal window: the time until which a scripted wait keeps the window serving messages, and
  // whether the fallback Enter has been given.
  struct Idle {
    Clock::time_point waitUntil;
    bool enterGiven = false;
  };

  Idle &IdleOf(Hwnd window) {
    std::lock_guard guard(idleLock_);
    // The reference is used after the lock is released; it stays valid until Destroyed erases the
    // entry.
    return idle_[window];
  }

  Script script_;
  std::mutex logLock_;
  std::FILE *file_ = nullptr;
  std::mutex idleLock_;
  std::map<Hwnd, Idle> idle_;  // entries stay put while the map grows
};

void Headless::ModalIdle(Hwnd window) {
  WindowState s;
  if (!GetWindowState(window, &s)) return;
  Idle &idle = IdleOf(window);
  auto now = Clock::now();
  // During a wait, this call only sleeps for the time that is left plus 1 ms, so it wakes after
  // the deadline: 199.6 ms left truncates to 199 and waits 200.
  if (idle.waitUntil > now) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(idle.waitUntil - now).count();
    WaitMessage(static_cast<uint32_t>(left) + 1);
    return;
  }
  std::string label = Label(s);
  using Verb = ScriptEntry::Verb;
  // Only an entry naming this dialog's id is taken; entries for other dialogs stay queued.
  if (auto entry = script_.TakeFor(s.id)) {
    std::string control = std::to_string(s.id) + "/" + std::to_string(entry->control);
    Hwnd item = DialogItem(window, entry->control);
    bool done = true;
    switch (entry->verb) {
    case Verb::Press:
      Log("press " + control);
      done = PressButton(window, entry->control);
      break;
    case Verb::Enter: Log("enter " + label); done = PressEnter(window); break;
    case Verb::Escape: Log("escape " + label); done = PressEscape(window); break;
    case Verb::Help: Log("help " + label); done = PressHelp(window); break;
    // Not logged here; the text change is logged through Changed.
    case Verb::Set: done = SetWindowText(item, FromUtf8(entry->text)); break;
    case Verb::Select: {
      WindowState target;
      bool tree = GetWindowState(item, &target) && target.kind == Kind::Tree;
      // On a tree the number is a node index, elsewhere a list or combo box item.
      done = tree ? ClickTreeNode(item, entry->number) : SetSelection(item, entry->number);
      break;
    }
    case Verb::Edit: {
      std::string where = control + " " + std::to_string(entry->number) + " " + std::to_string(entry->column);
      // done stays true: a refused edit is a logged outcome, not a step that could not be done.
      bool stored = EditGridCell(item, entry->number, entry->column, FromUtf8(entry->text));
      Log("edit " + where + " " + Quoted(FromUtf8(entry->text)) + (stored ? " stored" : " refused"));
      break;
    }
    case Verb::DoubleClick:
      Log("dblclick " + control + " " + std::to_string(entry->number) + " " + std::to_string(entry->column));
      done = DoubleClickGridCell(item, entry->number, entry->column);
      break;
    case Verb::Wait:
      Log("wait " + label + " " + std::to_string(entry->number));
      // Only the deadline is set; the following idle calls wait it out.
      idle.waitUntil = now + std::chrono::milliseconds(entry->number);
      break;
    case Verb::Box: break;
    }
    if (!done) Log("script: cannot do that in " + label);
    return;
  }
  // Without an entry, the first idle call presses Enter once; if Enter posts nothing, or the
  // dialog is still idle on a later call, it is ended with kIdCancel.
  if (!idle.enterGiven) {
    idle.enterGiven = true;
    Log("enter " + label + " (no scripted action)");
    if (PressEnter(window)) return;
  }
  Log("cancel " + label + " (no scripted action)");
  // Ends the loop directly instead of posting Escape, so a dialog whose OnCommand swallows
  // kIdCancel still ends.
  EndModal(window, kIdCancel);
}

Headless &Instance() {
  // A single back end per process, built on first use, which is when the environment is read.
  static Headless headless;
  return headless;
}

}  // namespace

// Both functions reach the single instance, so the first call builds it and reads the environment
// before replacing the script or the log.
void SetHeadlessScript(std::string_view script) { Instance().LoadScript(script); }
void SetHeadlessLog(const std::string &path) { Instance().SetLog(path); }

namespace detail {
Backend &HeadlessBackend() { return Instance(); }
}  // namespace detail

}  // namespace port::ui
