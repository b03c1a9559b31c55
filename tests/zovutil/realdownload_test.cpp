// Downloads with progress through the platform's HTTP client against real
// servers on 127.0.0.1 (tests/class/http/real_servers.h): apache2 asking
// for Basic and Digest credentials and squid asking for proxy credentials
// with 407, each answered in the credentials dialog, give the bytes curl
// gives; a download from a throttled nginx cancelled in the progress dialog
// leaves no file, and its error is shown.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ap/ap.h"
#include "gui_test_support.h"
#include "http/http.h"
#include "port/port_thread.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_text.h"
#include "progdialog.h"
#include "real_servers.h"
#include "ui_test_support.h"
#include "zovutil.h"

namespace {

using namespace port::ui;
using namespace realserver;

// The settings the HTTP layer reads through GetSetting; cleared in SetUp and for each row.
std::map<std::string, std::string> g_settings;

// Returns 1 for an unknown key. Otherwise it copies the value, cut by snprintf to size - 1
// characters plus the terminator, and returns 0.
int16_t GetSetting(AP *, const char *key, char *value, int32_t size) {
  auto found = g_settings.find(key);
  if (found == g_settings.end()) return 1;
  std::snprintf(value, static_cast<size_t>(size), "%s", found->second.c_str());
  return 0;
}

// Waits (not pumping this thread's queue) until done; false after 30 s.
bool Until(const std::function<bool()> &done) {
  // Polls every 10 ms; unsigned subtraction of the tick counts stays right across a wrap of the
  // counter.
  uint32_t start = port::TickCount();
  while (!done()) {
    if (port::TickCount() - start > 30000) return false;
    port::Sleep(10);
  }
  return true;
}

class RealGuiDownload : public guitest::GuiTest {
protected:
  // The error stack's numbers and functions, for failure messages.
  std::string Errors() {
    std::string out;
    for (int i = 0; i < sNumErrors_AP(ap_); ++i) {
      const APERRREC &r = pGetTLS_AP(ap_)->errors[i];
      out += std::to_string(r.number) + " " + (r.function ? r.function : "") + "; ";
    }
    return out;
  }
  void SetUp() override {
    guitest::GuiTest::SetUp();
    // Both proxy variables are saved and unset, so only the settings choose a proxy; TearDown sets
    // back the old values and unsets the variables that were absent.
    for (const char *name : {"http_proxy", "HTTP_PROXY"}) {
      const char *value = std::getenv(name);
      savedProxy_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      SetVar(name, nullptr);
    }
    // The credentials prompt is the GUI helpers' dialog, as in the program.
    ASSERT_EQ(sGetGUIFunctions_SYS(ap_, &savedGui_), 0);
    GUIFUNCTIONS_SYS table = savedGui_;
    // Only the credentials entry is replaced; the rest of the table is the saved one, which
    // TearDown restores.
    table.requestAuthentication = reinterpret_cast<void (*)()>(&sRequestAuthentication_GUI);
    SetGUIFunctions_SYS(&table);
    g_settings.clear();
    SetParmGetter_HTTP(GetSetting);
    // Clears any credentials kept by an earlier test, so the dialog is asked.
    ForgetCredentials_HTTP();
    servers_ = std::make_unique<ServerRoot>(root_);
    ASSERT_TRUE(servers_->ok());
    docs_ = servers_->Path("docs/");
    // 1,200,000 bytes, each computed from its index, written as big.cab for every download.
    std::string big(1200000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 40503u) >> 7);
    Write(docs_ + "/big.cab", big);
  }
  void TearDown() override {
    servers_.reset();
    SetGUIFunctions_SYS(&savedGui_);
    SetParmGetter_HTTP(nullptr);
    ForgetCredentials_HTTP();
    for (const auto &[name, value] : savedProxy_) SetVar(name.c_str(), value ? value->c_str() : nullptr);
    guitest::GuiTest::TearDown();
  }

  std::map<std::string, std::optional<std::string>> savedProxy_;
  GUIFUNCTIONS_SYS savedGui_{};
  std::unique_ptr<ServerRoot> servers_;
  std::string docs_;
};

// For Basic, Digest and proxy Digest, the dialog supplies the credentials. The downloaded file's
// SHA-256 must equal that of the source and of curl's copy, fetched with the same credentials.
TEST_F(RealGuiDownload, CredentialsFromTheDialogGiveCurlsBytes) {
  std::string missing = Missing({kApache, kHtpasswd, kSquid, "/usr/bin/curl"});
  if (!missing.empty()) GTEST_SKIP() << "needs a real web server and proxy: " << missing;
  Apache apache(servers_->Path("apache/"), docs_);
  ASSERT_TRUE(apache.running()) << apache.error();
  Squid squid(servers_->Path("squid/"), true);
  ASSERT_TRUE(squid.running()) << squid.error();
  std::string expected = Sha256(docs_ + "/big.cab");
  guitest::MainWindowScope main;
  // The dialog's user name (18718) and password (17940) fields, then OK.
  auto typed = [](const char *user, const char *password) {
    return std::vector<std::string>{std::string("18855 set 18718 ") + user, std::string("18855 set 17940 ") + password,
                                    "18855 press 1"};
  };
  std::string server = std::string(kUser) + ":" + kPassword, proxy = std::string(kProxyUser) + ":" + kProxyPassword;
  struct {
    const char *name, *path;
    bool proxied;
    std::string curl;
  } rows[] = {
      {"basic", "basic/big.cab", false, "--basic -u " + Quote(server)},
      {"digest", "digest/big.cab", false, "--digest -u " + Quote(server)},
      {"proxied", "files/big.cab", true,
       "-x " + Quote("http://127.0.0.1:" + std::to_string(squid.port())) + " --proxy-digest -U " + Quote(proxy)},
  };
  for (auto &row : rows) {
    SCOPED_TRACE(row.name);
    // Credentials and settings are cleared for each row, so every row asks the dialog again and
    // only the proxied row uses the proxy.
    ForgetCredentials_HTTP();
    g_settings.clear();
    if (row.proxied)
      g_settings = {{"DRAVIK.USE_PROXY", "yes"},
                    {"DRAVIK.PROXY_ADDRESS", "127.0.0.1"},
                    {"DRAVIK.PROXY_PORT", std::to_string(squid.port())}};
    guitest::Answerer answers(row.proxied ? typed(kProxyUser, kProxyPassword) : typed(kUser, kPassword));
    std::string file = Path(std::string(row.name) + ".cab");
    ASSERT_EQ(sDownloadHTTP_GUI(ap_, apache.Url(row.path).c_str(), file.c_str(), 0, 0), 0)
        << Errors() << apache.ErrorLog();
    std::string curled = Path(std::string("curl-") + row.name + ".cab");
    ASSERT_EQ(Shell("curl -s -f " + row.curl + " -o " + Quote(curled) + " " + Quote(apache.Url(row.path))), 0);
    EXPECT_EQ(Sha256(file), expected);
    EXPECT_EQ(Sha256(curled), expected);
    // Outside Qt, the log must show which kind of prompt was asked, and it must not contain the
    // password.
    if (!guitest::UsingQt()) {
      std::string log = answers.Log();
      EXPECT_NE(log.find(row.proxied ? "\"Proxy\"" : "\"Server\""), std::string::npos) << log;
      EXPECT_EQ(log.find(row.proxied ? kProxyPassword : kPassword), std::string::npos) << log;
    }
  }
}

// A second thread presses Cancel once the caption shows a share above 0%, then presses Yes. The
// download must return 1 well before its full time, leave no file, and leave error 11000 on top of
// the error stack.
TEST_F(RealGuiDownload, ACancelAgainstAThrottledServerLeavesNoFileAndShowsTheError) {
  std::string missing = Missing({kNginx});
  if (!missing.empty()) GTEST_SKIP() << "needs a real web server: " << missing;
  // 1.2 MB at 16 KiB a second: more than a minute unless it is cancelled.
  Nginx nginx(servers_->Path("nginx/"), docs_, 16384);
  ASSERT_TRUE(nginx.running()) << nginx.error();
  guitest::MainWindowScope main;
  InitAppProg_GUI(ap_);
  ResetAppProg_GUI();
  auto visible = [] { return ProgDialogWindow_GUI() && IsWindowVisible(ProgDialogWindow_GUI()); };
  std::atomic<bool> pressed{false};
  bool appeared = false, asked = false;
  std::string caption;
  // Runs beside the blocking download; each Until gives up after 30 s, so a dialog that never
  // appears fails the flags checked below instead of hanging the test.
  std::thread user([&] {
    appeared = Until(visible);
    Hwnd dialog = ProgDialogWindow_GUI();
    // Some of the file has come: the caption shows a share above 0%.
    Until([&] {
      std::string text = ToUtf8(GetWindowText(dialog));
      return text.find("%)") != std::string::npos && text.find("(0%)") == std::string::npos;
    });
    caption = ToUtf8(GetWindowText(dialog));
    PressButton(dialog, kProgCancelId_GUI);
    asked = Until([&] { return IsWindowVisible(DialogItem(dialog, kProgYesId_GUI)); });
    PressButton(dialog, kProgYesId_GUI);
    pressed = true;
  });
  std::string file = Path("slow.cab");
  uint32_t start = port::TickCount();
  // The download runs inside this progress level, which is closed right after it.
  sProgress_AP(ap_, 1);
  int16_t status = sDownloadHTTP_GUI(ap_, nginx.Url("slow/big.cab").c_str(), file.c_str(), 0, 0);
  uint32_t took = port::TickCount() - start;
  sProgress_AP(ap_, 0);
  user.join();
  EXPECT_TRUE(appeared);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(pressed);
  EXPECT_NE(caption.find("Downloading <slow/big.cab> ..."), std::string::npos) << caption;
  EXPECT_EQ(status, 1);
  EXPECT_LT(took, 60000u);  // broken off, not run to its end
  EXPECT_FALSE(Exists(file));
  EXPECT_GE(sNumErrors_AP(ap_), 1);
  if (sNumErrors_AP(ap_) >= 1) {
    EXPECT_EQ(pGetTLS_AP(ap_)->errors[sNumErrors_AP(ap_) - 1].number, 11000) << Errors();
  }
  {
    guitest::Answerer answers({});
    // Shows the pending errors in a message box, read back through the Answerer, and empties the
    // error stack, as the count of 0 below checks.
    ErrorTool_GUI(0);
    auto boxes = answers.Boxes();
    EXPECT_FALSE(boxes.empty());
    if (!boxes.empty()) {
      EXPECT_NE(boxes.back().text.find("canceled"), std::string::npos) << boxes.back().text;
    }
  }
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  TermAppProg_GUI(ap_);
}

}  // namespace
