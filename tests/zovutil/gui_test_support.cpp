/*
 * Implements the helpers that the GUI tests share: the answerer of boxes and dialogs, the fixture
 * with the shared application object, and the scoped main window. Headless, the answerer hands its
 * entries to the back end as that back end's script, and Boxes reads the boxes back by parsing the
 * back end's log. With Qt, a watcher thread polls the window handles made after a base handle. It
 * answers each box from the next "box" entry or else the box's default button, records the box and
 * logs it in the headless line form. It also drives a dialog with that dialog's entries once the
 * dialog is visible. In both modes the entries are used strictly in order.
 */
#include "gui_test_support.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "port/ui/ui_backend.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_headless.h"
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_qt.h"
#include "port/ui/ui_text.h"
#include "port/ui/ui_window.h"
#include "ui_test_support.h"

namespace guitest {

using namespace port::ui;

namespace {

// The watcher checks only the handles from base_ + 1 up to base_ + 3999 on each poll, so a window
// made later than that is never seen.
constexpr Hwnd kScanSpan = 4000;

// The array is indexed by button id, and index 0 is left empty. The loops below therefore need
// kIdOk to kIdNo to lie within 1 to 7.
const char *const kButtonWords[] = {"", "ok", "cancel", "abort", "retry", "ignore", "yes", "no"};

// An unknown word gives 0, which is no button.
int32_t ButtonOfWord(const std::string &word) {
  for (int32_t id = kIdOk; id <= kIdNo; ++id)
    if (word == kButtonWords[id]) return id;
  return 0;
}

// This reverses BoxButtonName, so that the answer written in a log line becomes a button id again;
// an unknown name gives 0.
int32_t ButtonOfName(const std::string &name) {
  for (int32_t id = kIdOk; id <= kIdNo; ++id)
    if (name == ToUtf8(BoxButtonName(id))) return id;
  return 0;
}

// A quote or backslash gets a backslash in front, and a newline or carriage return becomes \n or
// \r, so every box fits on one log line that Unquote can read back. For example, a"b becomes
// "a\"b".
std::string Quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out + "\"";
}

// Reads a quoted text of the headless log at position at.
bool Unquote(const std::string &line, size_t *at, std::string *text) {
  // Fails when at does not point at a quote, or when no closing quote follows. On success, *at
  // lies just past the closing quote. A backslash before any other character keeps that character
  // as it is.
  if (*at >= line.size() || line[*at] != '"') return false;
  text->clear();
  for (size_t i = *at + 1; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      *at = i + 1;
      return true;
    }
    if (c == '\\' && i + 1 < line.size()) {
      char next = line[++i];
      *text += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      *text += c;
    }
  }
  return false;
}

// ui: box "caption" "text" style 0x24 -> Yes (script)
bool ParseBoxLine(const std::string &line, SeenBox *box) {
  if (line.rfind("ui: box \"", 0) != 0) return false;
  size_t at = 8;
  if (!Unquote(line, &at, &box->caption) || line.compare(at, 1, " ") != 0) return false;
  ++at;
  if (!Unquote(line, &at, &box->text)) return false;
  unsigned style = 0;
  char name[32] = "";
  if (std::sscanf(line.c_str() + at, " style 0x%x -> %31s", &style, name) != 2) return false;
  box->style = style;
  box->answer = ButtonOfName(name);
  return true;
}

// One parsed script entry. A box entry fills only box and button; every other entry fills the
// dialog id, the verb and whichever of control, number and text that verb uses.
struct Entry {
  bool box = false;
  int32_t button = 0;  // box
  int32_t dialog = 0;
  std::string verb, text;
  int32_t control = 0, number = 0;
};

// An entry that does not start with "box" must start with a number, because std::stoi throws
// otherwise. For "set", the rest of the line less one leading space is the text, quotes included,
// so "18855 set 18718 alice" gives the text "alice".
Entry ParseEntry(const std::string &line) {
  Entry e;
  std::istringstream in(line);
  std::string first;
  in >> first;
  if (first == "box") {
    std::string word;
    in >> word;
    e.box = true;
    e.button = ButtonOfWord(word);
    return e;
  }
  e.dialog = std::stoi(first);
  in >> e.verb;
  if (e.verb == "set" || e.verb == "press" || e.verb == "select") in >> e.control;
  if (e.verb == "select") in >> e.number;
  if (e.verb == "set") {
    std::getline(in, e.text);
    if (!e.text.empty() && e.text[0] == ' ') e.text.erase(0, 1);
  }
  return e;
}

}  // namespace

bool UsingQt() { return CurrentBackend().Which() == BackendKind::Qt; }

// The watcher thread starts last, once base_ and seen_ are ready for it.
Answerer::Answerer(std::vector<std::string> entries, std::string picture)
    : qt_(UsingQt()), entries_(std::move(entries)), picture_(std::move(picture)) {
  if (!qt_) {
    log_ = uitest::TempFolder() + "/boxes.log";
    std::string script;
    for (const std::string &entry : entries_) script += entry + "\n";
    SetHeadlessLog(log_);
    SetHeadlessScript(script);
    return;
  }
  // Handles are never reused: windows made from here on lie above this one.
  seen_.reserve(256);
  // The window is made and destroyed at once, only to obtain a handle; the watcher scans the
  // handles above it. The reserve above fixes the capacity of seen_ at 256, so the watcher's
  // push_back never reallocates while Boxes copies from the vector.
  base_ = CreateWindow(uitest::Desc(), WindowProc());
  DestroyWindow(base_);
  watcher_ = std::thread([this] { Watch(); });
}

// Headless, the destructor removes the whole temporary folder that holds the log, not only the
// log. With Qt, the watcher notices stop_ at its next poll, and join waits for it.
Answerer::~Answerer() {
  if (!qt_) {
    SetHeadlessScript("");
    SetHeadlessLog("");
    std::filesystem::remove_all(std::filesystem::path(log_).parent_path());
    return;
  }
  stop_ = true;
  watcher_.join();
}

// Headless, every call rereads the whole log, so it returns all boxes since the answerer was made.
std::vector<SeenBox> Answerer::Boxes() {
  if (qt_) {
    // The watcher appends only; what it counted is complete.
    int32_t count = seenCount_.load();
    return std::vector<SeenBox>(seen_.begin(), seen_.begin() + count);
  }
  std::vector<SeenBox> boxes;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) {
    SeenBox box;
    if (ParseBoxLine(line, &box)) boxes.push_back(box);
  }
  return boxes;
}

// Log reads the headless log file; with Qt it returns an empty string.
std::string Answerer::Log() const { return qt_ ? std::string() : uitest::ReadFile(log_); }

// The answered set keeps a box from being answered twice, and next is the index of the next unused
// entry. Each poll takes at most one action, because every handled box or dialog ends the scan.
void Answerer::Watch() {
  std::set<Hwnd> answered;
  size_t next = 0;
  int exposedPolls = 0;
  while (!stop_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (Hwnd h = base_ + 1; h < base_ + kScanSpan; ++h) {
      WindowState s;
      if (answered.count(h) || !GetWindowState(h, &s)) continue;
      if (s.kind == Kind::Box) {
        // Only before the first box is recorded: the box must be exposed for 30 polls in a row,
        // which is at least 150 ms. Until then the scan breaks and leaves the box unanswered.
        if (!picture_.empty() && seenCount_ == 0) {
          // Photographed once the toolkit has had it on the screen a while.
          exposedPolls = QtIsExposed(h) ? exposedPolls + 1 : 0;
          if (exposedPolls < 30) break;
          QtScreenshot(picture_);
        }
        // For a box, the id field of the window state carries its style.
        auto style = static_cast<uint32_t>(s.id);
        int32_t answer = BoxDefaultButton(style);
        std::string how = "default";
        // A dialog entry at the head of the list is not used up by a box; the box then takes its
        // default button.
        if (next < entries_.size() && ParseEntry(entries_[next]).box) {
          answer = ParseEntry(entries_[next++]).button;
          how = "script";
        }
        SeenBox seen{ToUtf8(s.text), ToUtf8(s.body), style, answer};
        std::string line = "ui: box " + Quoted(seen.caption) + " " + Quoted(seen.text) + " style 0x";
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", style);
        line += std::string(hex) + " -> " + ToUtf8(BoxButtonName(answer)) + " (" + how + ")\n";
        std::fputs(line.c_str(), stderr);
        // Boxes after the 256th are still logged and answered, but they are not recorded.
        if (seen_.size() < seen_.capacity()) {
          seen_.push_back(seen);
          ++seenCount_;
        }
        answered.insert(h);
        EndModal(h, answer);
        break;
      }
      // The handle is passed over unless the next entry names this dialog's id. An unknown verb
      // uses up the entry and does nothing.
      if (s.kind == Kind::Dialog && next < entries_.size()) {
        Entry e = ParseEntry(entries_[next]);
        if (e.box || e.dialog != s.id) continue;
        // A dialog is listed before its controls are made and filled: it is
        // answered once it is shown, as a person would.
        if (!s.visible) break;
        ++next;
        if (e.verb == "set") SetWindowText(DialogItem(h, e.control), FromUtf8(e.text));
        else if (e.verb == "press") PressButton(h, e.control);
        else if (e.verb == "select") SetSelection(DialogItem(h, e.control), e.number);
        else if (e.verb == "escape") PressEscape(h);
        else if (e.verb == "enter") PressEnter(h);
        break;
      }
    }
  }
}

// In the message file, the first entry's text spans two lines with runs of spaces, and error_test
// expects it shown as "Careful: two lines". If ASSERT_NE fails, it ends only SetUp.
void GuiTest::SetUp() {
  IsolatedTest::SetUp();
  WriteFile(Path("guitest.ger"),
            "#30001:-1\n! Careful:\n!   two   lines\n\n#30002\n! Plain error.\n\n#30003\n! Third.\n");
  ap_ = hCreateSharedAP("GuiTest", "1");
  ASSERT_NE(ap_, nullptr);
}

// ap_ stays null when SetUp failed to obtain the object. Its error records are cleared before the
// object is released.
void GuiTest::TearDown() {
  if (ap_) {
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
  }
  IsolatedTest::TearDown();
}

// The window's procedure handles nothing and returns 0.
MainWindowScope::MainWindowScope() {
  window_ = CreateWindow(uitest::Desc(Kind::Window, u"Main", 0, kFlagVisible), [](const Message &) -> intptr_t {
    return 0;
  });
  SetMainWindow(window_);
}

// The main window is unset before its window is destroyed, so the setting never names a handle
// that is gone.
MainWindowScope::~MainWindowScope() {
  SetMainWindow(0);
  DestroyWindow(window_);
}

}  // namespace guitest
