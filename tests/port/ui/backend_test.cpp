// Choosing the back end, and the headless back end set up from the
// environment in a program started by RunApplication.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "port/port_thread.h"
#include "port/ui/ui_backend.h"
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_qt.h"
#include "ui_test_support.h"

namespace {

using namespace port::ui;

// Sets environment variables for one scope and puts them back afterwards.
class Environment {
public:
  // Writes back every saved variable in the order it was saved: a saved value is restored with
  // setenv, and a variable that had no value before is removed.
  ~Environment() {
    for (auto &[name, value] : saved_) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }
  // A null value unsets the variable. The old value, or nullopt when there was none, is recorded
  // before the change so that the destructor can put it back.
  void Set(const std::string &name, const char *value) {
    const char *old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? setenv(name.c_str(), value, 1) : unsetenv(name.c_str());
  }

private:
  // Each entry holds a variable's name and the value it had before Set; nullopt means it was
  // unset.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A known ZOV_UI value decides the choice, in upper or mixed case, even when a display is present.
// Without one, DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM leads to Qt.
TEST(BackendChoice, VariableThenDisplayThenTerminal) {
  struct Case {
    const char *ui, *display, *wayland, *platform;
    BackendKind expected;
  } cases[] = {
      {"console", ":1", nullptr, nullptr, BackendKind::Console},
      {"HEADLESS", ":1", nullptr, nullptr, BackendKind::Headless},
      {"Qt", nullptr, nullptr, nullptr, BackendKind::Qt},
      {nullptr, ":1", nullptr, nullptr, BackendKind::Qt},
      {"unknown", nullptr, "wayland-0", nullptr, BackendKind::Qt},
      {nullptr, "", nullptr, "offscreen", BackendKind::Qt},
  };
  for (const Case &c : cases) {
    // A fresh Environment for each case restores the real variables at the end of every iteration,
    // so one case never leaks into the next.
    Environment environment;
    environment.Set("ZOV_UI", c.ui);
    environment.Set("DISPLAY", c.display);
    environment.Set("WAYLAND_DISPLAY", c.wayland);
    environment.Set("QT_QPA_PLATFORM", c.platform);
    EXPECT_EQ(c.expected, ChooseBackend()) << (c.ui ? c.ui : "-") << " " << (c.display ? c.display : "-");
  }
}

// This process starts no toolkit thread (its id is 0), so asking for Qt and clicking both fail and
// the back end stays headless.
TEST(BackendChoice, QtOnlyWhereTheToolkitRuns) {
  EXPECT_EQ(0u, ToolkitThreadId());
  EXPECT_FALSE(UseBackend(BackendKind::Qt));
  EXPECT_FALSE(QtClick(1));
  EXPECT_EQ(BackendKind::Headless, CurrentBackend().Which());
}

// The child gets both a script file and ZOV_UI_SCRIPT. Its box is answered No, so the file's "box
// no" is taken before the variable's "box yes".
TEST(HeadlessBackend, ScriptFileAndLogFromTheEnvironment) {
  std::string folder = uitest::TempFolder();
  std::ofstream(folder + "/answers") << "# answers\nbox no\n900 set 1003 from a file\n900 press 1\n";
  auto child = uitest::RunChild("HeadlessChild.DISABLED_FromEnvironment",
                                {"ZOV_UI=headless", "ZOV_UI_SCRIPT_FILE=" + folder + "/answers",
                                 "ZOV_UI_SCRIPT=box yes", "ZOV_UI_LOG=" + folder + "/ui.log"},
                                120);
  EXPECT_EQ(0, child.exitCode) << child.output;
  std::string log = uitest::ReadFile(folder + "/ui.log");
  EXPECT_NE(std::string::npos, log.find("ui: box \"test_ui\" \"Go on?\" style 0x4 -> No (script)\n")) << log;
  EXPECT_NE(std::string::npos, log.find("ui: text 900/1003 \"from a file\"\n")) << log;
  // ZOV_UI_LOG sends the log to the file only, so no "ui: " line may appear in the child's output.
  EXPECT_EQ(std::string::npos, child.output.find("ui: ")) << "the log went to standard error";
}

// Disabled, so it runs only when the parent starts it in a child with the environment set above.
TEST(HeadlessChild, DISABLED_FromEnvironment) {
  ASSERT_EQ(BackendKind::Headless, CurrentBackend().Which());
  EXPECT_EQ(kIdNo, MessageBox(0, u"Go on?", u"", kBoxYesNo));
  uitest::TestDialog dialog;
  EXPECT_EQ(kIdOk, dialog.RunModal());
  EXPECT_EQ(u"from a file", dialog.editAtOk);
}

}  // namespace
