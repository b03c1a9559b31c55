// The progress thread for real: a download whose transfer keeps the main
// thread busy brings the dialog up, centred on the active window; while the
// main thread pumps (as under a credentials prompt) the dialog hides; a
// Cancel and Yes from the user aborts the blocked transfer, the file goes
// and the error stays.  Under Xvfb the dialog is photographed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "ap/ap.h"
#include "bf/bf.h"
#include "downloadhttp.h"
#include "gui_test_support.h"
#include "port/port_thread.h"
#include "port/ui/ui_dialog.h"
#include "port/ui/ui_qt.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_text.h"
#include "progdialog.h"
#include "ui_test_support.h"
#include "zovutil.h"

namespace {

using namespace port::ui;

constexpr uint32_t kLimit = 30000;  // a generous bound on each wait, never a measure

// Waits (not pumping this thread's queue) until done, at most kLimit.
bool Until(const std::function<bool()> &done, bool pump = false) {
  uint32_t start = port::TickCount();
  while (!done()) {
    if (port::TickCount() - start > kLimit) return false;
    if (pump) {
      Message message;
      while (PeekMessage(&message)) DispatchMessage(message);
      WaitMessage(10);
    } else {
      port::Sleep(10);
    }
  }
  return true;
}

bool DialogVisible() { return ProgDialogWindow_GUI() && IsWindowVisible(ProgDialogWindow_GUI()); }

// The transfer: reports progress, then blocks "in the socket" until the
// abort function is called; in between it pumps once, as a modal prompt does.
struct Slow {
  AP *ap = nullptr;
  std::atomic<bool> aborted{false}, pumpNow{false}, pumpDone{false}, busyAgain{false};
  uint32_t switchedOn = 0;
};
Slow *g_slow = nullptr;
struct SlowHTTP {};

HTTP *SlowCreate(AP *, const char *, const char *, const char *, const char *, int32_t) {
  return reinterpret_cast<HTTP *>(new SlowHTTP);
}
void SlowAbort(void *object) { static_cast<Slow *>(object)->aborted = true; }
int16_t SlowDownload(HTTP *, const char *path, IBF *target, int16_t, const char *) {
  TRACE_FRAME();
  Slow &slow = *g_slow;
  int32_t depth = TraceFrame::lTop();
  ProgName_AP(slow.ap, depth, (std::string("Downloading <") + path + "> ...").c_str(), 1);
  target->sWrite("partial", 7);
  ProgUpdateL_AP(slow.ap, depth, 3, 10);
  StartCommunication_AP(slow.ap, depth, &slow, SlowAbort);
  Until([&] { return slow.pumpNow.load(); });
  Until([&] { return slow.pumpDone.load(); }, true);
  slow.busyAgain = true;
  Until([&] { return slow.aborted.load(); });
  EndCommunication_AP(slow.ap, depth, 7);
  RegistErr_AP(slow.ap, 11000, "sDownload_HTTP");
  return 1;
}
void SlowDestroy(HTTP *http) { delete reinterpret_cast<SlowHTTP *>(http); }
const HTTPCLIENT_GUI kSlow = {SlowCreate, SlowDownload, SlowDestroy};

// What the user does meanwhile, on a thread of its own.
struct Seen {
  bool appeared = false, centred = false, hidWhilePumping = false, reappeared = false, asked = false;
  uint32_t delay = 0;
  std::string caption;
};

void RunSlowDownload(AP *ap, const std::string &folder, const std::string &picture) {
  guitest::MainWindowScope main;
  Rect active{200, 100, 700, 400};
  MoveWindow(main.Window(), active);
  SetForegroundWindow(main.Window());
  Slow slow;
  slow.ap = ap;
  g_slow = &slow;
  SetHTTPClient_GUI(&kSlow);
  InitAppProg_GUI(ap);
  ResetAppProg_GUI();
  Seen seen;
  std::thread user([&] {
    seen.appeared = Until(DialogVisible);
    seen.delay = port::TickCount() - slow.switchedOn;
    Hwnd dialog = ProgDialogWindow_GUI();
    Rect r = GetWindowRect(dialog);
    seen.centred = r.left == active.left + (active.Width() - r.Width()) / 2 &&
                   r.top == active.top + (active.Height() - r.Height()) / 2;
    Until([&] { return ToUtf8(GetWindowText(dialog)).find("(30%)") != std::string::npos; });
    seen.caption = ToUtf8(GetWindowText(dialog));
    slow.pumpNow = true;
    seen.hidWhilePumping = Until([] { return !DialogVisible(); });
    // Counted once the toolkit has taken the dialog off the screen (it
    // hears of the hide after the window list does): a later paint is one
    // of the dialog shown again.
    uint32_t paintsHidden = 0;
    if (!picture.empty()) {
      Until([&] { return !QtIsExposed(dialog); });
      paintsHidden = QtPaintCount(dialog);
    }
    slow.pumpDone = true;
    // The main thread's own word that it pumps no more.  A loaded main thread
    // misses the verify message's 50 ms now and then, so the dialog may come
    // up while it still pumps and go again at its next answer; that hide
    // takes back a question the Cancel below brought up.  Answers all come
    // before this word, and a tick that had one ends before the thread
    // handles a Cancel posted after it: from here the dialog comes back and
    // stays.
    Until([&] { return slow.busyAgain.load(); });
    seen.reappeared = Until(DialogVisible);
    if (!picture.empty()) {
      // Shown again after the main thread pumped: it must be on top.  The
      // toolkit has drawn it once it is exposed and has been painted.
      Until([&] { return QtIsExposed(dialog) && QtPaintCount(dialog) > paintsHidden; });
      QtScreenshot(picture);
    }
    PressButton(dialog, kProgCancelId_GUI);
    seen.asked = Until([&] { return IsWindowVisible(DialogItem(dialog, kProgYesId_GUI)); });
    PressButton(dialog, kProgYesId_GUI);
    if (!Until([&] { return slow.aborted.load(); })) slow.aborted = true;  // never leave the transfer blocked
  });
  std::string file = folder + "/big.cab";
  slow.switchedOn = port::TickCount();
  sProgress_AP(ap, 1);
  int16_t status = sDownloadHTTP_GUI(ap, "http://127.0.0.1:8080/pkg/big.cab", file.c_str(), 0, 0);
  int16_t stopped = bCheckStop_AP(ap, 0);
  sProgress_AP(ap, 0);
  user.join();
  EXPECT_TRUE(seen.appeared);
  EXPECT_GE(seen.delay, 900u);  // ten ticks of the 100 ms timer at the least
  EXPECT_TRUE(seen.centred);
  EXPECT_EQ(seen.caption, "Quarlex Progress : Downloading </pkg/big.cab> ... (30%)");
  EXPECT_TRUE(seen.hidWhilePumping);
  EXPECT_TRUE(seen.reappeared);
  EXPECT_TRUE(seen.asked);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(stopped, 1);
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_GE(sNumErrors_AP(ap), 1);
  EXPECT_EQ(pGetTLS_AP(ap)->errors[sNumErrors_AP(ap) - 1].number, 11000);
  ClearErr_AP(ap);
  EXPECT_TRUE(Until([] { return !DialogVisible(); }));
  TermAppProg_GUI(ap);
  SetHTTPClient_GUI(nullptr);
  g_slow = nullptr;
}

class ProgressLive : public guitest::GuiTest {};

TEST_F(ProgressLive, ASlowDownloadShowsTheDialogAndIsCancelled) { RunSlowDownload(ap_, root_, ""); }

TEST_F(ProgressLive, TheDialogDuringASlowDownloadUnderXvfb) {
  if (guitest::UsingQt()) GTEST_SKIP() << "run once, from the headless run";
  if (!uitest::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  const std::string picture = uitest::ArtefactFolder() + "/gui_progress_dialog_xvfb.png";
  std::remove(picture.c_str());
  const std::string temp = uitest::TempFolder() + "/";
  auto child = uitest::RunChildUnderXvfb("ProgressLiveChild.DISABLED_SlowDownload",
                                         {"GTEST_COLOR=no", "TEST_TMPDIR=" + temp, "ZOV_GUI_PICTURE=" + picture}, 300);
  EXPECT_EQ(child.exitCode, 0) << child.output;
  EXPECT_EQ(uitest::ReadFile(picture).substr(0, 4), std::string("\x89PNG")) << picture;
  std::filesystem::remove_all(temp);
}

// On a terminal the console front end draws the dialog's bar as a line.
TEST_F(ProgressLive, TheConsoleDrawsTheBarOnATerminal) {
  if (guitest::UsingQt()) GTEST_SKIP() << "run once, from the headless run";
  const std::string temp = uitest::TempFolder() + "/";
  {
    uitest::TerminalChild child("ProgressLiveChild.DISABLED_ConsoleSlowDownload",
                                {"ZOV_UI=console", "GTEST_COLOR=no", "TEST_TMPDIR=" + temp});
    EXPECT_TRUE(child.Expect("[######--------------] 30%", 60000)) << child.Output();
    EXPECT_EQ(child.Wait(120), 0) << child.Output();
  }
  std::filesystem::remove_all(temp);
}

// The same in a real terminal emulator: tmux renders the console front
// end's output, and its screen shows the bar.
TEST_F(ProgressLive, TheConsoleBarOnATmuxScreen) {
  if (guitest::UsingQt()) GTEST_SKIP() << "run once, from the headless run";
  if (!uitest::OnPath("tmux")) GTEST_SKIP() << "tmux is not installed";
  const std::string temp = uitest::TempFolder() + "/";
  const std::string socket = temp + "tmux.sock", done = temp + "exit";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto quote = [](const std::string &text) { return "'" + text + "'"; };
  // The pane stays after the program ends, so that its last screen can
  // still be read.
  const std::string command = "env ZOV_UI=console GTEST_COLOR=no TEST_TMPDIR=" + quote(temp) + " " + quote(self) +
                              " --gtest_filter=ProgressLiveChild.DISABLED_ConsoleSlowDownload"
                              " --gtest_also_run_disabled_tests; echo $? > " + quote(done) + "; sleep 30";
  const std::string script = temp + "run.sh";
  std::ofstream(script) << command << "\n";
  const std::string tmux = "tmux -S " + quote(socket) + " ";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 100 -y 30 \"sh " + script + "\" >/dev/null 2>&1").c_str()), 0);
  auto screen = [&] {
    std::string out;
    if (std::FILE *pipe = popen((tmux + "capture-pane -p 2>/dev/null").c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
      pclose(pipe);
    }
    return out;
  };
  bool seen = false;
  std::string last;
  // Until the bar shows or the child has ended (its last screen stays).
  for (int i = 0; i < 600 && !seen; ++i) {
    const bool ended = !uitest::ReadFile(done).empty();
    last = screen();
    seen = last.find("[######--------------] 30%") != std::string::npos;
    if (ended) break;
    if (!seen) port::Sleep(100);
  }
  EXPECT_TRUE(seen) << last;
  // The shell makes the file before it writes the status into it.
  for (int i = 0; i < 1200 && uitest::ReadFile(done).empty(); ++i) port::Sleep(100);
  EXPECT_EQ(uitest::ReadFile(done), "0\n");
  std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
  std::filesystem::remove_all(temp);
}

class ProgressLiveChild : public guitest::GuiTest {};

TEST_F(ProgressLiveChild, DISABLED_ConsoleSlowDownload) { RunSlowDownload(ap_, root_, ""); }

TEST_F(ProgressLiveChild, DISABLED_SlowDownload) {
  const char *picture = std::getenv("ZOV_GUI_PICTURE");
  ASSERT_TRUE(picture);
  RunSlowDownload(ap_, root_, picture);
}

}  // namespace
