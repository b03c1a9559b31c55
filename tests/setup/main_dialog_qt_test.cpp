// The main dialog on the Qt back end.  Each test runs this program again as
// a child with ZOV_UI=qt, so that the toolkit owns the child's first thread
// and the dialog runs on its logic thread, as in the program: offscreen for
// the behaviour, under Xvfb for a real window whose screenshot is left in
// ZOV_ARTEFACT_DIR for a person to look at (no pixels are compared).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "port/ui/ui_backend.h"
#include "port/ui/ui_qt.h"
#include "port/ui/ui_window.h"
#include "run_test_support.h"
#include "ap/ap.h"
#include "optionsdlg.h"
#include "program.h"
#include "setrovin_dlg.h"
#include "sys/sys.h"
#include "zovutil.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace port::ui;

void ExpectChildPasses(const uitest::ChildResult &child) {
  EXPECT_EQ(0, child.exitCode) << child.output;
  EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
}

TEST(SetupQt, TheInstallButtonClickedWithTheMouseRunsTheInstall) {
  ExpectChildPasses(uitest::RunChild("SetupQtChild.DISABLED_InstallClicked",
                                     {"ZOV_UI=qt", "QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=disabled:"},
                                     300));
}

TEST(SetupQt, TheOptionsDialogRoundTrip) {
  ExpectChildPasses(uitest::RunChild("SetupQtChild.DISABLED_OptionsRoundTrip",
                                     {"ZOV_UI=qt", "QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=disabled:"},
                                     300));
}

TEST(SetupQt, TheOptionsDialogUnderXvfb) {
  if (!uitest::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string picture = uitest::ArtefactFolder() + "/setup_options_dialog_xvfb.png";
  std::remove(picture.c_str());
  auto child =
      uitest::RunChildUnderXvfb("SetupQtChild.DISABLED_OptionsRoundTrip", {"ZOV_UI_PICTURE=" + picture}, 300);
  ExpectChildPasses(child);
  EXPECT_EQ(std::string("\x89PNG"), uitest::ReadFile(picture).substr(0, 4)) << picture;
}

TEST(SetupQt, TheMainDialogIsARealWindowUnderXvfb) {
  if (!uitest::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string picture = uitest::ArtefactFolder() + "/setup_main_dialog_xvfb.png";
  std::remove(picture.c_str());
  auto child = uitest::RunChildUnderXvfb("SetupQtChild.DISABLED_OnScreen", {"ZOV_UI_PICTURE=" + picture}, 300);
  ExpectChildPasses(child);
  EXPECT_EQ(std::string("\x89PNG"), uitest::ReadFile(picture).substr(0, 4)) << picture;
}

// ---------------------------------------------------------------- in the child

// A 24-bit banner of the dialog's banner size: a blue band that lightens
// downwards, with a light rule across.
std::string Banner(int width, int height) {
  const int stride = (width * 3 + 3) / 4 * 4;
  std::string pixels;
  for (int row = height - 1; row >= 0; --row) {  // bottom-up
    std::string line;
    for (int x = 0; x < width; ++x) {
      const bool rule = row > height / 3 && row < height / 3 + 3;
      const int t = 255 * row / height;
      line += rule ? std::string("\xF0\xF0\xF0", 3)
                   : std::string{static_cast<char>(150 + t * 100 / 255), static_cast<char>(80 + t / 3),
                                 static_cast<char>(30 + x / 4)};
    }
    line.resize(static_cast<size_t>(stride), '\0');
    pixels += line;
  }
  std::string file = "BM";
  auto put = [&](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<char>(value >> (8 * i)));
  };
  put(static_cast<uint32_t>(54 + pixels.size()), 4), put(0, 4), put(54, 4);
  put(40, 4), put(static_cast<uint32_t>(width), 4), put(static_cast<uint32_t>(height), 4), put(1, 2), put(24, 2);
  put(0, 4), put(static_cast<uint32_t>(pixels.size()), 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  return file + pixels;
}

class SetupQtChild : public run_test::RunTest {
 protected:
  void Configure(const std::string &completed) {
    setup_test::WriteBytes(folder_ / "banner.bmp", Banner(113, 211));
    WriteConfiguration(
        "dialog_caption=\"Quarlex Demonstration Setup\" "
        "dialog_message=\"This setup installs what the Quarlex demonstration product needs, then runs the "
        "product's own installer.\" dialog_bitmap=\"" + (folder_ / "banner.bmp").string() + "\" "
        "install_caption=\"Install\" cancel_caption=\"Cancel\" status_installed=\"- installed\" "
        "status_notinstalled=\"- not installed\" installation_completed=\"" + completed + "\"",
        Component("Quarlex demonstration runtime", Installer("runtime", MakeMarker("runtime")), "runtime") +
            Component("Quarlex fonts", Installer("fonts", "exit 0"), "fonts"));
    component_test::WriteScript(Marker("fonts"), "");
  }
  // Waits on another thread until the main dialog is on the screen.
  static Hwnd WaitForMainDialog() {
    for (int i = 0; i < 400; ++i) {
      const Hwnd main = MainWindow();
      if (main != 0 && QtIsExposed(main)) return main;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }
  // Waits on another thread until the toolkit has painted the window more
  // than `paints` times (counted on its thread, so the painting is on the
  // screen by the next call to it); 20 s at the most.
  static void WaitForPaint(Hwnd window, uint32_t paints) {
    for (int i = 0; i < 2000 && QtPaintCount(window) <= paints; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

TEST_F(SetupQtChild, DISABLED_InstallClicked) {
  ASSERT_EQ(BackendKind::Qt, CurrentBackend().Which());
  Configure("");
  std::atomic<bool> clicked{false};
  std::thread driver([&] {
    const Hwnd main = WaitForMainDialog();
    if (main == 0) return;
    clicked = QtClick(DialogItem(main, kIdInstallButton));
  });
  CSetrovinDlg dialog;
  const intptr_t result = dialog.RunModal();
  driver.join();
  EXPECT_TRUE(clicked);
  EXPECT_EQ(result, kIdOk);  // everything installed, nothing more to run
  EXPECT_EQ(Runs(), std::vector<std::string>{"runtime"});
}

TEST_F(SetupQtChild, DISABLED_OnScreen) {
  ASSERT_EQ(BackendKind::Qt, CurrentBackend().Which());
  const char *picture = std::getenv("ZOV_UI_PICTURE");
  ASSERT_TRUE(picture);
  Configure("Run the product");
  std::atomic<bool> shot{false};
  std::thread driver([&] {
    const Hwnd main = WaitForMainDialog();
    if (main == 0) return;
    WaitForPaint(main, 0);
    shot = QtScreenshot(picture);
    QtGrab(main, uitest::ArtefactFolder() + "/setup_main_dialog.png");
    QtClick(DialogItem(main, kIdCancel));
  });
  CSetrovinDlg dialog;
  const intptr_t result = dialog.RunModal();
  driver.join();
  EXPECT_TRUE(shot);
  EXPECT_EQ(result, kIdCancel);
  EXPECT_TRUE(Runs().empty());
}

// The options dialog that names its window once it is built.
class PublishedOptions : public CDG_Options {
 public:
  explicit PublishedOptions(std::atomic<Hwnd> &window) : window_(window) {}

 protected:
  bool OnInitDialog() override {
    const bool result = CDG_Options::OnInitDialog();
    window_ = Window();
    return result;
  }

 private:
  std::atomic<Hwnd> &window_;
};

TEST_F(SetupQtChild, DISABLED_OptionsRoundTrip) {
  ASSERT_EQ(BackendKind::Qt, CurrentBackend().Which());
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 1);
  sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 1);
  sProcessAttach_GUI(nullptr, kAttachProcess_SYS, 0);
  sProcessAttach_GUI(nullptr, kAttachThread_SYS, 0);
  fs::create_directories(folder_ / "user");
  SetEnvOverride_SYS(kOverrideQuarlex2_SYS, (folder_ / "user").c_str());  // this child's own process
  AP *ap = hCreateSharedAP("Setup Options Qt Test", "1");
  ASSERT_NE(ap, nullptr);
  ASSERT_EQ(sSetParm_AP(ap, "DRAVIK.HTTP_STREAM_COMMAND", "POST"), 0);
  ASSERT_EQ(sSetParm_AP(ap, "DRAVIK.USE_PROXY", "Yes"), 0);
  ASSERT_EQ(sSetParm_AP(ap, "DRAVIK.PROXY_ADDRESS", "old.host"), 0);
  ASSERT_EQ(sFlushSettingsMETA_AP(ap), 0);

  const char *picture = std::getenv("ZOV_UI_PICTURE");
  std::atomic<Hwnd> window{0};
  std::atomic<bool> shown{false}, clicked{false};
  std::thread driver([&] {
    Hwnd options = 0;
    for (int i = 0; i < 400 && options == 0; ++i) {
      if (window != 0 && QtIsExposed(window)) options = window;
      else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (options == 0) return;
    shown = GetSelection(DialogItem(options, kIdHttpStyleCombo)) == 1 &&
            GetSelection(DialogItem(options, kIdUseProxyCombo)) == 1 &&
            GetWindowText(DialogItem(options, kIdProxyAddressEdit)) == u"old.host";
    SetSelection(DialogItem(options, kIdHttpStyleCombo), 0);
    SetSelection(DialogItem(options, kIdUseProxyCombo), 2);
    SetWindowText(DialogItem(options, kIdProxyAddressEdit), u"");
    QtType(DialogItem(options, kIdProxyAddressEdit), u"typed.host");
    // Nothing else touches the port's edit: its next paint comes after the
    // typing, in the same pass as the changes made before it.
    const uint32_t portPaints = QtPaintCount(DialogItem(options, kIdProxyPortEdit));
    QtType(DialogItem(options, kIdProxyPortEdit), u"3128");
    if (picture != nullptr) {
      WaitForPaint(DialogItem(options, kIdProxyPortEdit), portPaints);
      QtScreenshot(picture);
      QtGrab(options, uitest::ArtefactFolder() + "/setup_options_dialog.png");
    }
    clicked = QtClick(DialogItem(options, kIdOk));
  });
  intptr_t result = 0;
  {
    PublishedOptions dialog(window);
    dialog.m_pAP = ap;
    result = dialog.RunModal();
  }
  driver.join();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(clicked);
  EXPECT_EQ(result, kIdOk);
  // Read back as a restarted program reads them: from the file.
  DestrSettings_AP(ap);
  const struct {
    const char *key, *value;
  } expected[] = {{"DRAVIK.HTTP_STREAM_COMMAND", "GET"}, {"DRAVIK.USE_PROXY", "Yes"},
                  {"DRAVIK.USE_WINDOWS_PROXY_SETTINGS", "Yes"}, {"DRAVIK.PROXY_ADDRESS", "typed.host"},
                  {"DRAVIK.PROXY_PORT", "3128"}};
  for (const auto &e : expected) {
    char value[1040] = "";
    sGetParm_AP(ap, e.key, value, sizeof value);
    EXPECT_STREQ(value, e.value) << e.key;
  }
  DestrSettings_AP(ap);
  ReleaseSharedAP(ap);
  sProcessAttach_GUI(nullptr, kDetachThread_SYS, 0);
  sProcessAttach_GUI(nullptr, kDetachProcess_SYS, 0);
  sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 1);
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 1);
}

}  // namespace
