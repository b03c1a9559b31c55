// The console back end: boxes as prompts and dialogs as short text forms on
// the terminal (standard input and output), progress as a text bar.
//
// A dialog is printed with its texts and a number before every control that
// takes input.  The answer line is a number (a button is pressed, an edit or
// a list asks for its new value), empty for Enter (the default button) or
// "x" for Escape.  A box takes the first letter of a button ("y", "n", "o",
// "c", ...) or an empty line for its default.  When standard input ends,
// boxes take their default and dialogs are cancelled.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "port/port_stdio.h"
#include "port/ui/ui_backend.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_text.h"

namespace port::ui {
namespace {

constexpr int kPollMilliseconds = 10;

std::string Bar(const WindowState &bar) {
  int64_t span = static_cast<int64_t>(bar.high) - bar.low;
  int64_t percent = span > 0 ? (static_cast<int64_t>(bar.position) - bar.low) * 100 / span : 0;
  std::string filled(static_cast<size_t>(percent / 5), '#');
  return "[" + filled + std::string(20 - filled.size(), '-') + "] " + std::to_string(percent) + "%";
}

class Console final : public Backend {
public:
  BackendKind Which() const override { return BackendKind::Console; }

  void Changed(Hwnd window, Change what, int32_t) override {
    // The items are not needed here: filling a list stays linear.
    WindowState s;
    std::u16string unused;
    if (!GetWindowStateAndItem(window, -1, &s, &unused)) return;
    std::lock_guard guard(lock_);
    if (what == Change::Progress) {
      WindowState top;
      if (!GetWindowState(s.parent, &top) || !top.visible) return;
      DrawBarLocked(window, s);
      return;
    }
    if (what == Change::Visible && s.parent == 0) {
      // A window shown again draws its bars as they are now; one hidden
      // forgets what it drew.
      for (Hwnd child : s.children) {
        WindowState c;
        if (!GetWindowState(child, &c) || c.kind != Kind::Progress) continue;
        if (!s.visible)
          bars_.erase(child);
        else if (c.visible)
          DrawBarLocked(child, c);
      }
    }
    auto form = forms_.find(s.parent ? s.parent : window);
    if (form != forms_.end()) form->second.dirty = true;
  }

  void Destroyed(const WindowState &last) override {
    std::lock_guard guard(lock_);
    forms_.erase(last.handle);
    for (Hwnd child : last.children) bars_.erase(child);
  }

  void ModalStarted(Hwnd window) override {
    std::lock_guard guard(lock_);
    forms_[window].dirty = true;
  }

  void ModalIdle(Hwnd window) override;

private:
  enum class Prompt { Command, Text, Choice };
  struct Form {
    bool dirty = true;
    Prompt prompt = Prompt::Command;
    Hwnd target = 0;
    std::map<int, Hwnd> numbers;
  };

  void DrawBarLocked(Hwnd window, const WindowState &bar) {
    std::string line = Bar(bar);
    if (bars_[window] == line) return;
    bars_[window] = line;
    WriteLocked("\r  " + line);
    barOpen_ = true;
  }

  void WriteLocked(const std::string &text) {
    std::string out = barOpen_ && text.substr(0, 1) != "\r" ? "\n" + text : text;
    barOpen_ = false;
    WriteStd(StdStream::Output, out.data(), out.size());
  }

  void Echo(bool on) {
    termios mode;
    if (tcgetattr(0, &mode) != 0) return;
    mode.c_lflag = on ? (mode.c_lflag | ECHO) : (mode.c_lflag & ~static_cast<tcflag_t>(ECHO));
    tcsetattr(0, TCSANOW, &mode);
  }

  // The next line from the terminal, waiting a little for it; at the end of
  // input the rest without its line end.
  bool ReadLine(std::string *line) {
    if (input_.find('\n') == std::string::npos && !eof_) {
      pollfd ready{0, POLLIN, 0};
      if (::poll(&ready, 1, kPollMilliseconds) > 0) {
        char buffer[256];
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n > 0) input_.append(buffer, static_cast<size_t>(n));
        else eof_ = true;
      }
    }
    size_t end = input_.find('\n');
    if (end == std::string::npos && !(eof_ && !input_.empty())) return false;
    *line = input_.substr(0, end);
    input_.erase(0, end == std::string::npos ? end : end + 1);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
  }

  void PrintBox(const WindowState &box);
  void PrintForm(const WindowState &dialog, Form &form);
  void Answer(const WindowState &box, const std::string &line);
  void Command(const WindowState &dialog, Form &form, const std::string &line);

  std::recursive_mutex lock_;  // the same thread re-enters through Changed
  std::map<Hwnd, Form> forms_;
  std::map<Hwnd, std::string> bars_;
  bool barOpen_ = false;
  std::string input_;
  bool eof_ = false;
};

void Console::ModalIdle(Hwnd window) {
  WindowState s;
  if (!GetWindowState(window, &s)) return;
  std::unique_lock guard(lock_);
  Form &form = forms_[window];
  if (form.dirty && form.prompt == Prompt::Command) {
    form.dirty = false;
    s.kind == Kind::Box ? PrintBox(s) : PrintForm(s, form);
  }
  std::string line;
  bool got = ReadLine(&line);
  if (!got && eof_) {
    WriteLocked("\n(end of input)\n");
    guard.unlock();
    EndModal(window, s.kind == Kind::Box ? BoxDefaultButton(static_cast<uint32_t>(s.id)) : kIdCancel);
    return;
  }
  if (!got) return;
  if (s.kind == Kind::Box) Answer(s, line);
  else Command(s, form, line);
}

void Console::PrintBox(const WindowState &box) {
  auto style = static_cast<uint32_t>(box.id);
  std::string choices;
  for (int32_t id : BoxButtons(style)) {
    std::string name = ToUtf8(BoxButtonName(id));
    if (!choices.empty()) choices += " / ";
    choices += '[';
    choices += name.substr(0, 1);
    choices += ']';
    choices += name.substr(1);
  }
  std::string prompt = "\n";
  prompt += ToUtf8(box.text);
  prompt += "\n";
  prompt += ToUtf8(box.body);
  prompt += "\n";
  prompt += choices;
  prompt += " (Enter: ";
  prompt += ToUtf8(BoxButtonName(BoxDefaultButton(style)));
  prompt += ")? ";
  WriteLocked(prompt);
}

void Console::Answer(const WindowState &box, const std::string &line) {
  auto style = static_cast<uint32_t>(box.id);
  int32_t answer = line.empty() ? BoxDefaultButton(style) : 0;
  for (int32_t id : BoxButtons(style))
    if (!line.empty() && std::tolower(static_cast<unsigned char>(line[0])) ==
                             std::tolower(static_cast<unsigned char>(BoxButtonName(id)[0])))
      answer = id;
  if (answer == 0) {
    forms_[box.handle].dirty = true;  // ask again
    return;
  }
  EndModal(box.handle, answer);
}

void Console::PrintForm(const WindowState &dialog, Form &form) {
  std::string out = "\n[ " + ToUtf8(dialog.text) + " ]\n";
  std::string label, buttons;
  form.numbers.clear();
  int number = 0;
  for (Hwnd child : dialog.children) {
    WindowState c;
    if (!GetWindowState(child, &c) || !c.visible) continue;
    std::string text = ToUtf8(c.text);
    bool input = c.enabled && (c.kind == Kind::Button || c.kind == Kind::ListBox || c.kind == Kind::ComboBox ||
                               c.kind == Kind::Edit);
    std::string tag = input ? std::to_string(++number) + ") " : "-) ";
    if (input) form.numbers[number] = child;
    // A label printed before a list, combo box or edit names it; any other
    // label is a line of its own.
    bool named = c.kind == Kind::ListBox || c.kind == Kind::ComboBox || c.kind == Kind::Edit;
    if (!named && !label.empty()) out += "  " + label + "\n";
    std::string title = named ? label : "";
    std::string name = title.empty() ? "" : title + " ";
    if (c.kind != Kind::Static) label.clear();
    switch (c.kind) {
    case Kind::Static: label = text; break;
    case Kind::Button:
      buttons += "  " + tag + text + ((c.flags & kFlagDefault) ? " (default)" : "");
      break;
    case Kind::ListBox:
      out += "  " + tag + (title.empty() ? "list" : title) + "\n";
      for (size_t i = 0; i < c.items.size(); ++i)
        out += std::string(static_cast<int32_t>(i) == c.selection ? "     > " : "       ") + ToUtf8(c.items[i]) + "\n";
      break;
    case Kind::ComboBox:
      out += "  " + tag + name +
             (c.selection >= 0 ? ToUtf8(c.items[static_cast<size_t>(c.selection)]) : std::string("(none)")) + "\n";
      break;
    case Kind::Edit:
      out += "  " + tag + name + ((c.flags & kFlagPassword) ? std::string(c.text.size(), '*') : text) + "\n";
      break;
    case Kind::Progress: out += "  " + Bar(c) + "\n"; break;
    default: break;
    }
  }
  if (!label.empty()) out += "  " + label + "\n";
  WriteLocked(out + buttons + "\nNumber, Enter for the default button, x to cancel: ");
}

void Console::Command(const WindowState &dialog, Form &form, const std::string &line) {
  Hwnd target = form.target;
  WindowState c;
  if (form.prompt != Prompt::Command) {
    Prompt prompt = form.prompt;
    form.prompt = Prompt::Command;
    form.dirty = true;
    if (!GetWindowState(target, &c)) return;
    if (prompt == Prompt::Text) {
      if (c.flags & kFlagPassword) {
        Echo(true);
        WriteLocked("\n");
      }
      SetWindowText(target, FromUtf8(line));
    } else if (!SetSelection(target, std::atoi(line.c_str()) - 1)) {
      WriteLocked("Not a choice.\n");
    }
    return;
  }
  form.dirty = true;
  if (line.empty()) {
    if (!PressEnter(dialog.handle)) WriteLocked("The default button cannot be pressed.\n");
    return;
  }
  if (line == "x" || line == "X") {
    PressEscape(dialog.handle);
    return;
  }
  auto chosen = form.numbers.find(std::atoi(line.c_str()));
  if (chosen == form.numbers.end() || !GetWindowState(chosen->second, &c)) {
    WriteLocked("Not a choice.\n");
    return;
  }
  if (c.kind == Kind::Button) {
    PressButton(dialog.handle, c.id);
    return;
  }
  form.target = chosen->second;
  form.dirty = false;
  if (c.kind == Kind::Edit) {
    form.prompt = Prompt::Text;
    if (c.flags & kFlagPassword) Echo(false);
    WriteLocked("New text: ");
    return;
  }
  form.prompt = Prompt::Choice;
  std::string out;
  for (size_t i = 0; i < c.items.size(); ++i) out += "  " + std::to_string(i + 1) + ") " + ToUtf8(c.items[i]) + "\n";
  WriteLocked(out + "Choice: ");
}

}  // namespace

namespace detail {
Backend &ConsoleBackend() {
  static Console console;
  return console;
}
}  // namespace detail

}  // namespace port::ui
