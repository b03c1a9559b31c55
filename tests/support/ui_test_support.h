// Shared pieces of the user-interface tests: the test dialog, a temporary
// folder, and running this test program again as a child (for the back ends
// that need the toolkit on the first thread, a terminal, or an X server).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "port/ui/ui_dialog.h"

namespace uitest {

using namespace port::ui;

// Template 900: a label, a list box, a sorted combo box, an edit, a
// progress bar (0 to 1000) and three buttons: Apply (1010), OK (1, the
// default) and Cancel (2).
enum : int32_t { kList = 1001, kCombo = 1002, kEdit = 1003, kBar = 1004, kApply = 1010 };
DialogTemplate TestTemplate();
using port::ui::Control;
// A plain or other top-level window, 200 by 100 pixels at 0,0.
WindowDesc Desc(Kind kind = Kind::Window, std::u16string text = u"", Hwnd owner = 0, uint32_t flags = 0);

class TestDialog : public Dialog {
public:
  TestDialog() : Dialog(TestTemplate()) {}
  std::function<void(TestDialog &)> onInit, onApply;
  std::function<void(TestDialog &, uintptr_t timer)> onTimer;
  int applyCount = 0;
  uint32_t applyThread = 0;
  std::u16string editAtOk;
  int32_t comboAtOk = -2;

protected:
  bool OnInitDialog() override;
  void OnOK() override;
  bool OnCommand(int32_t id, uint16_t code, Hwnd control) override;
  intptr_t OnMessage(const Message &message) override;
};

// A fresh folder under the test temp folder.
std::string TempFolder();
std::string ReadFile(const std::string &path);
// Folder for pictures the tests leave for a person to look at.
std::string ArtefactFolder();

struct ChildResult {
  int exitCode = -1;
  std::string output;
};
// Runs this program again with only `test` (a DISABLED_ test), with `env`
// ("NAME=value") added to the environment, under `wrapper` when given (a
// command found on PATH, e.g. xvfb-run).  Killed after `seconds`.
ChildResult RunChild(const std::string &test, const std::vector<std::string> &env, int seconds,
                     const std::vector<std::string> &wrapper = {});
// The same on the Qt back end with a real X server: under xvfb-run (a
// 1024x768 screen) with ZOV_UI=qt, QT_QPA_PLATFORM=xcb, no session bus and
// `env` added; the buffers that the X connection's own libraries keep until
// exit are not reported as leaks.
ChildResult RunChildUnderXvfb(const std::string &test, const std::vector<std::string> &env, int seconds);

// The same with a pseudo-terminal as the child's standard input and output.
class TerminalChild {
public:
  TerminalChild(const std::string &test, const std::vector<std::string> &env);
  ~TerminalChild();
  // Waits until the output (since the last Expect) contains `text`.
  bool Expect(const std::string &text, int milliseconds = 10000);
  void Type(const std::string &text);
  int Wait(int seconds);  // exit code, -1 when it had to be killed
  const std::string &Output() const { return output_; }

private:
  int master_ = -1;
  int pid_ = -1;
  std::string output_;
  size_t seen_ = 0;
};

bool OnPath(const std::string &program);

}  // namespace uitest
