// The setup program on the Qt back end: the back end's library goes
// wherever the program is copied, and the Options dialog's labels show
// their whole text in the toolkit's font (offscreen, and on a real X server
// under Xvfb).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "optionsdlg.h"
#include "port/tool_runner.h"
#include "port/ui/ui_backend.h"
#include "port/ui/ui_qt.h"
#include "port/ui/ui_qtmodule.h"
#include "port/ui/ui_text.h"
#include "port/ui/ui_window.h"
#include "ui_test_support.h"

namespace {

using namespace port::ui;
using namespace tooltest;

// Runs make-setup.sh on the resource packer, the program, a configuration and a package. It then
// checks that the Qt back end's library, which the build places beside ZOV_SETROVIN, is copied
// byte for byte into the output folder.
TEST(MakeSetup, TheQtBackEndGoesWithTheProgram) {
  const fs::path folder = MakeTempFolder("zovmakesetupqt");
  const fs::path script = fs::path(ZOV_SETUP_FIXTURES) / ".." / ".." / ".." / "tools" / "setupres" / "make-setup.sh";
  // The length is passed explicitly because the bytes contain NULs, which would end a plain C
  // string early.
  WriteText(folder / "configuration.xml", std::string("\xFF\xFE<\0c\0/\0>\0", 10));
  WriteText(folder / "product.msi", "a product's package");
  fs::create_directories(folder / "out");
  ASSERT_EQ(0, RunCommand(folder, "bash " + Quote(script) + " -r " + Quote(ZOV_RESPACK) + " " + Quote(ZOV_SETROVIN) +
                                      " " + Quote(folder / "configuration.xml") + " " + Quote(folder / "product.msi") +
                                      " " + Quote(folder / "out" / "product-setup")));
  // Only the library's file name is taken, so the same name can be looked up beside the built
  // program and in the output folder.
  const fs::path library = fs::path(QtModulePath()).filename();
  const fs::path built = fs::path(ZOV_SETROVIN).parent_path() / library;
  ASSERT_TRUE(fs::is_regular_file(built)) << built << ": the build puts the library beside the program";
  EXPECT_EQ(ReadBytes(folder / "out" / library), ReadBytes(built));
  fs::remove_all(folder);
}

// Selects the Qt back end on Qt's offscreen platform with the D-Bus session disabled, so the child
// needs no display or session bus.
const std::vector<std::string> kOffscreen = {"ZOV_UI=qt", "QT_QPA_PLATFORM=offscreen",
                                             "DBUS_SESSION_BUS_ADDRESS=disabled:"};

// Requires exit status 0 and one passed test. A child whose filter matched nothing reports zero
// tests and fails this check.
void ExpectChildPasses(const uitest::ChildResult &child) {
  EXPECT_EQ(0, child.exitCode) << child.output;
  EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
}

// The DISABLED_ prefix keeps the measuring test out of ordinary runs. Here it is started by name
// in a child process with the offscreen settings.
TEST(SetupQtLabels, EveryOptionsLabelShowsItsWholeTextOffscreen) {
  ExpectChildPasses(uitest::RunChild("SetupQtLabelsChild.DISABLED_OptionsLabels", kOffscreen, 300));
}

TEST(SetupQtLabels, EveryOptionsLabelShowsItsWholeTextUnderXvfb) {
  // The same child test runs on a real X server, but only when xvfb-run is available.
  if (!uitest::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  ExpectChildPasses(uitest::RunChildUnderXvfb("SetupQtLabelsChild.DISABLED_OptionsLabels", {}, 300));
}

// ---------------------------------------------------------------- in the child

// The Options dialog's template, naming its window once it is built.
class OptionsLayout : public Dialog {
 public:
  // window is shared with the driver thread. OnInitDialog stores the dialog's handle there, which
  // is the signal the driver polls for.
  explicit OptionsLayout(std::atomic<Hwnd> &window) : Dialog(OptionsDialogTemplate()), window_(window) {}

 protected:
  bool OnInitDialog() override {
    window_ = Window();
    return true;
  }

 private:
  std::atomic<Hwnd> &window_;
};

// The dialog runs modally on this thread. A driver thread waits up to 400 times 50 ms for it to be
// exposed, records each static control's text and Qt measurement, and clicks Cancel to end the
// modal loop. labels is written only by the driver and read only after join.
TEST(SetupQtLabelsChild, DISABLED_OptionsLabels) {
  ASSERT_EQ(BackendKind::Qt, CurrentBackend().Which());
  std::atomic<Hwnd> window{0};
  struct Seen {
    std::string text;
    bool measured = false;
    QtLabelFit fit;
  };
  std::vector<Seen> labels;
  std::thread driver([&] {
    Hwnd shown = 0;
    for (int i = 0; i < 400 && shown == 0; ++i) {
      if (window != 0 && QtIsExposed(window)) shown = window;
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    WindowState dialog;
    if (shown == 0 || !GetWindowState(shown, &dialog)) return;
    for (Hwnd child : dialog.children) {
      WindowState control;
      if (!GetWindowState(child, &control) || control.kind != Kind::Static) continue;
      Seen seen;
      seen.text = ToUtf8(control.text);
      seen.measured = QtLabelFits(child, &seen.fit);
      labels.push_back(seen);
    }
    QtClick(DialogItem(shown, kIdCancel));
  });
  OptionsLayout dialog(window);
  EXPECT_EQ(kIdCancel, dialog.RunModal());
  driver.join();

  size_t expected = 0;
  // The expected count is the number of static controls in the template, so each label must be
  // found in the live window.
  for (const ControlTemplate &control : OptionsDialogTemplate().controls) expected += control.kind == Kind::Static;
  ASSERT_EQ(expected, labels.size());
  for (const Seen &label : labels) {
    ASSERT_TRUE(label.measured) << label.text;
    // A label fits when its box is at least as wide and tall as its text and the text stays on one
    // line.
    EXPECT_GE(label.fit.width, label.fit.textWidth) << label.text;
    EXPECT_GE(label.fit.height, label.fit.textHeight) << label.text;
    EXPECT_TRUE(label.fit.oneLine) << label.text;
  }
}

}  // namespace
