// The Qt back end.  Each test runs this program again as a child with
// ZOV_UI=qt, so that the toolkit owns the child's first thread and the
// child's tests (the DISABLED_ ones below, run only there) stay on its logic
// thread.  Offscreen for the behaviour; under Xvfb for a real window, whose
// screenshot is left in ZOV_ARTEFACT_DIR (no pixels are compared).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "port/port_thread.h"
#include "port/ui/ui_backend.h"
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_qt.h"
#include "port/ui/ui_queue.h"
#include "ui_test_support.h"

namespace {

using namespace port::ui;
using Clock = std::chrono::steady_clock;

// No session bus: the toolkit would otherwise have D-Bus start one, forking
// from a threaded process under the sanitizers.
const std::vector<std::string> kOffscreen = {"ZOV_UI=qt", "QT_QPA_PLATFORM=offscreen",
                                             "DBUS_SESSION_BUS_ADDRESS=disabled:"};

void ExpectChildPasses(const uitest::ChildResult &child) {
  EXPECT_EQ(0, child.exitCode) << child.output;
  EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
}

TEST(QtBackend, TestDialogClickRunsItsHandlerOnTheLogicThread) {
  ExpectChildPasses(uitest::RunChild("QtChild.DISABLED_TestDialogClick", kOffscreen, 300));
}

TEST(QtBackend, SendTimesOutToABusyThreadWhileAnotherThreadsWindowStaysLive) {
  ExpectChildPasses(uitest::RunChild("QtChild.DISABLED_BusyThread", kOffscreen, 300));
}

TEST(QtBackend, OneLineLabelsHoldTheirWholeTextTallerOnesWrapTheirWords) {
  ExpectChildPasses(uitest::RunChild("QtChild.DISABLED_Labels", kOffscreen, 300));
}

// Two screens side by side, of fixed sizes, for the offscreen platform.
const Rect kScreens[] = {{0, 0, 1024, 768}, {1024, 0, 2304, 800}};

TEST(QtBackend, DialogsBoxesAndCentredWindowsStayInTheWorkAreaOfTheirOwnersScreen) {
  std::string config = uitest::TempFolder() + "/screens.json";
  {
    std::FILE *file = std::fopen(config.c_str(), "w");
    ASSERT_TRUE(file);
    std::fprintf(file, "{\"windowFrameMargins\": true, \"screens\": [");
    for (int i = 0; i < 2; ++i) {
      const Rect &s = kScreens[i];
      std::fprintf(file, "%s{\"name\": \"s%d\", \"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d}",
                   i ? ", " : "", i, s.left, s.top, s.Width(), s.Height());
    }
    std::fprintf(file, "]}\n");
    std::fclose(file);
  }
  ExpectChildPasses(uitest::RunChild("QtChild.DISABLED_OwnersInScreenCorners",
                                     {"ZOV_UI=qt", "QT_QPA_PLATFORM=offscreen:configfile=" + config,
                                      "DBUS_SESSION_BUS_ADDRESS=disabled:"},
                                     300));
}

TEST(QtBackend, TestDialogIsARealWindowUnderXvfb) {
  if (!uitest::OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  std::string picture = uitest::ArtefactFolder() + "/ui_xvfb_dialog.png";
  std::remove(picture.c_str());
  auto child = uitest::RunChildUnderXvfb("QtChild.DISABLED_XvfbScreenshot", {"ZOV_UI_PICTURE=" + picture}, 300);
  ExpectChildPasses(child);
  EXPECT_EQ(std::string("\x89PNG"), uitest::ReadFile(picture).substr(0, 4)) << picture;
}

// ---------------------------------------------------------------- in the child

TEST(QtChild, DISABLED_TestDialogClick) {
  ASSERT_EQ(BackendKind::Qt, CurrentBackend().Which());
  uint32_t logic = port::CurrentThreadId();
  ASSERT_NE(0u, ToolkitThreadId());
  ASSERT_NE(logic, ToolkitThreadId());
  uitest::TestDialog dialog;
  int32_t answer = 0;
  dialog.onInit = [](uitest::TestDialog &d) { SetTimer(d.Window(), 1, 50); };
  dialog.onApply = [&](uitest::TestDialog &d) {
    SetProgressPos(d.Item(uitest::kBar), 500);
    SetTimer(d.Window(), 2, 100);  // answers the box below while it runs
    answer = MessageBox(d.Window(), u"Proceed?", u"Question", kBoxYesNo | kBoxIconQuestion);
    SetTimer(d.Window(), 3, 100);
  };
  dialog.onTimer = [&](uitest::TestDialog &d, uintptr_t id) {
    KillTimer(d.Window(), id);
    if (id == 1) {
      EXPECT_TRUE(QtType(d.Item(uitest::kEdit), u"typed"));
      EXPECT_TRUE(QtClick(d.Item(uitest::kApply)));
    } else if (id == 2) {
      EXPECT_TRUE(QtKey(ActiveWindow(), true));  // Enter: the box's default, Yes
    } else {
      EXPECT_TRUE(QtGrab(d.Window(), uitest::ArtefactFolder() + "/ui_offscreen_dialog.png"));
      EXPECT_TRUE(QtClick(d.Item(kIdOk)));
    }
  };
  EXPECT_EQ(kIdOk, dialog.RunModal());
  EXPECT_EQ(1, dialog.applyCount);
  EXPECT_EQ(logic, dialog.applyThread);  // the handler ran on the owning logic thread
  EXPECT_EQ(kIdYes, answer);
  EXPECT_EQ(u"typed", dialog.editAtOk);
}

constexpr uint32_t kStop = kMsgUser + 9;

// A modeless test dialog on a thread of its own: its bar moves every 20 ms
// and it answers the verify message with 7.
class LiveDialog : public Dialog {
public:
  explicit LiveDialog(uint32_t verify) : Dialog(Visible()), verify_(verify) {}

private:
  static DialogTemplate Visible() {
    DialogTemplate t = uitest::TestTemplate();
    t.flags |= kFlagVisible;
    return t;
  }
  intptr_t OnMessage(const Message &m) override {
    if (m.message == verify_) return 7;
    if (m.message == kStop) PostQuitMessage(0);
    if (m.message == kMsgTimer) SetProgressPos(Item(uitest::kBar), (GetProgressPos(Item(uitest::kBar)) + 50) % 1000);
    return 0;
  }
  uint32_t verify_;
};

TEST(QtChild, DISABLED_BusyThread) {
  ASSERT_EQ(BackendKind::Qt, CurrentBackend().Which());
  uint32_t verify = RegisterMessage(u"ui-test-verify");
  Hwnd main = CreateWindow(uitest::Desc(Kind::Window, u"busy main"),
                           [verify](const Message &m) -> intptr_t { return m.message == verify ? 42 : 0; });
  ShowWindow(main, Show::Show);
  SetMainWindow(main);

  std::atomic<Hwnd> live{0}, bar{0};
  std::thread second([&] {
    LiveDialog dialog(verify);
    dialog.Create();
    SetProgressRange(dialog.Item(uitest::kBar), 0, 1000);
    SetTimer(dialog.Window(), 1, 20);
    bar = dialog.Item(uitest::kBar);
    live = dialog.Window();
    RunMessageLoop();
  });

  std::atomic<bool> busyOver{false}, probed{false};
  std::thread prober([&] {  // as the progress thread does
    while (!live) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 500 && QtPaintCount(bar) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int round = 0; round < 5; ++round) {
      uint32_t paintsBefore = QtPaintCount(bar);
      auto start = Clock::now();
      intptr_t result = 0;
      EXPECT_EQ(SendResult::TimedOut, SendMessageTimeout(MainWindow(), verify, 0, 0, 50, &result));
      auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      EXPECT_GE(took, 50);
      EXPECT_LT(took, 500);
      EXPECT_EQ(SendResult::Ok, SendMessageTimeout(live, verify, 0, 0, 50, &result));
      EXPECT_EQ(7, result);
      // The other thread's window keeps repainting (its timer moves the bar).
      auto until = Clock::now() + std::chrono::seconds(20);
      while (QtPaintCount(bar) == paintsBefore && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_GT(QtPaintCount(bar), paintsBefore) << round;
    }
    busyOver = true;
    intptr_t result = 0;
    EXPECT_EQ(SendResult::Ok, SendMessageTimeout(MainWindow(), verify, 0, 0, 5000, &result));
    EXPECT_EQ(42, result);
    probed = true;
  });

  // Busy: no messages served on this thread until the prober is done.
  while (!busyOver) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  while (!probed) {
    WaitMessage(10);
    Message m;
    while (PeekMessage(&m)) DispatchMessage(m);
  }
  prober.join();
  PostMessage(live, kStop, 0, 0);
  second.join();
  DestroyWindow(main);
}

// Labels whose templates give them too little room across for their text.
class LabelDialog : public Dialog {
public:
  static constexpr char16_t kLong[] = u"A label far wider than the room its template gives it";
  LabelDialog() : Dialog(Template()) {}
  struct Seen {
    int32_t id = 0;
    Rect rect;  // the model's
    bool measured = false;
    QtLabelFit fit;
  };
  std::vector<Seen> seen;

private:
  static DialogTemplate Template() {
    DialogTemplate t;
    t.id = 901;
    t.caption = u"Labels";
    t.cx = 200;
    t.cy = 100;
    t.controls = {
        Control(Kind::Static, 11, kLong, 7, 7, 40, 8),                  // one line, left
        Control(Kind::Static, 12, kLong, 100, 20, 40, 8, kFlagRight),   // one line, right
        Control(Kind::Static, 13, kLong, 60, 33, 40, 8, kFlagCenter),   // one line, centred
        Control(Kind::Static, 14, kLong, 60, 46, 40, 10, kFlagSunken),  // one line, framed
        Control(Kind::Static, 15, kLong, 7, 60, 60, 32),                // room for lines below
    };
    return t;
  }
  bool OnInitDialog() override {
    SetTimer(Window(), 1, 50);
    return true;
  }
  intptr_t OnMessage(const Message &m) override {
    if (m.message != kMsgTimer) return 0;
    if (++ticks_ > 400) EndDialog(-2);  // never shown: give up after 20 s
    if (!QtIsExposed(Window())) return 0;
    KillTimer(Window(), 1);
    for (int32_t id = 11; id <= 15; ++id) {
      Seen label;
      label.id = id;
      label.rect = GetWindowRect(Item(id));
      label.measured = QtLabelFits(Item(id), &label.fit);
      seen.push_back(label);
    }
    EndDialog(kIdOk);
    return 0;
  }
  int ticks_ = 0;
};

TEST(QtChild, DISABLED_Labels) {
  ASSERT_EQ(BackendKind::Qt, CurrentBackend().Which());
  LabelDialog dialog;
  EXPECT_EQ(kIdOk, dialog.RunModal());
  ASSERT_EQ(5u, dialog.seen.size());
  for (const LabelDialog::Seen &label : dialog.seen) {
    ASSERT_TRUE(label.measured) << label.id;
    EXPECT_GE(label.fit.height, label.fit.textHeight) << label.id;
    if (label.id == 15) {  // wraps inside its own rectangle
      EXPECT_LE(label.fit.width, label.rect.Width());
      EXPECT_FALSE(label.fit.oneLine);
    } else {
      EXPECT_GT(label.fit.textWidth, label.rect.Width()) << label.id << ": the template gives too little room";
      EXPECT_GE(label.fit.width, label.fit.textWidth) << label.id;
      EXPECT_TRUE(label.fit.oneLine) << label.id;
    }
  }
}

// A dialog larger than the owners below (about 630 x 420 pixels).
class WideDialog : public Dialog {
public:
  WideDialog() : Dialog(Template()) {}

private:
  static DialogTemplate Template() {
    DialogTemplate t;
    t.id = 901;
    t.caption = u"Wide dialog";
    t.cx = 420;
    t.cy = 260;
    t.controls = {Control(Kind::Static, kIdStatic, u"Far from its owner's middle", 7, 7, 300, 8),
                  Control(Kind::Button, kIdOk, u"OK", 363, 239, 50, 14, kFlagDefault)};
    return t;
  }
};

bool Inside(const Rect &frame, const Rect &area) {
  return frame.left >= area.left && frame.top >= area.top && frame.right <= area.right && frame.bottom <= area.bottom;
}

std::string Text(const Rect &r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// An owner flush with each corner of each screen: a dialog centred on it, a
// message box it asks, and a window centred on it as the progress window
// is, each larger than the owner, all have their frames inside the owner's
// screen (the offscreen platform has no panels: its work area is the whole
// screen).
TEST(QtChild, DISABLED_OwnersInScreenCorners) {
  ASSERT_EQ(BackendKind::Qt, CurrentBackend().Which());
  constexpr int32_t kOwnerWidth = 240, kOwnerHeight = 120;
  int placed = 0;
  for (const Rect &screen : kScreens) {
    for (int corner = 0; corner < 4; ++corner) {
      const int32_t left = corner % 2 ? screen.right - kOwnerWidth : screen.left;
      const int32_t top = corner / 2 ? screen.bottom - kOwnerHeight : screen.top;
      const std::string where = Text(screen) + " corner " + std::to_string(corner);
      Rect boxFrame;
      bool boxSeen = false;
      Hwnd owner = CreateWindow(uitest::Desc(Kind::Window, u"owner"), [&](const Message &m) -> intptr_t {
        if (m.message != kMsgTimer) return 0;
        KillTimer(m.window, m.wParam);
        // The box's modal loop serves this timer: the box is up.
        Hwnd box = ActiveWindow();
        boxSeen = QtFrameRect(box, &boxFrame);
        EndModal(box, kIdOk);
        return 0;
      });
      MoveWindow(owner, Rect{left, top, left + kOwnerWidth, top + kOwnerHeight});
      ShowWindow(owner, Show::Show);
      Rect ownerFrame;
      ASSERT_TRUE(QtFrameRect(owner, &ownerFrame)) << where;

      WideDialog dialog;
      ASSERT_TRUE(dialog.Create(owner)) << where;
      ShowWindow(dialog.Window(), Show::Show);
      Rect frame;
      ASSERT_TRUE(QtFrameRect(dialog.Window(), &frame)) << where;
      EXPECT_GT(frame.Width(), kOwnerWidth) << where;
      EXPECT_TRUE(Inside(frame, screen)) << where << ": dialog at " << Text(frame);
      dialog.Destroy();

      SetTimer(owner, 1, 10);
      EXPECT_EQ(kIdOk, MessageBox(owner, u"A question asked near the edge of the screen, in a box wider than its owner?",
                                  u"Question", kBoxOkCancel | kBoxIconQuestion));
      ASSERT_TRUE(boxSeen) << where;
      EXPECT_TRUE(Inside(boxFrame, screen)) << where << ": box at " << Text(boxFrame);

      Hwnd centred = CreateWindow(uitest::Desc(Kind::Dialog, u"progress"), {});
      MoveWindow(centred, Rect{0, 0, 420, 200});
      CenterWindow(centred, GetWindowRect(owner));
      ShowWindow(centred, Show::Show);
      ASSERT_TRUE(QtFrameRect(centred, &frame)) << where;
      EXPECT_TRUE(Inside(frame, screen)) << where << ": centred window at " << Text(frame);
      DestroyWindow(centred);
      DestroyWindow(owner);
      ++placed;
    }
  }
  EXPECT_EQ(8, placed);
}

TEST(QtChild, DISABLED_XvfbScreenshot) {
  ASSERT_EQ(BackendKind::Qt, CurrentBackend().Which());
  const char *picture = std::getenv("ZOV_UI_PICTURE");
  ASSERT_TRUE(picture);
  uitest::TestDialog dialog;
  int ticks = 0;
  bool shot = false;
  dialog.onInit = [](uitest::TestDialog &d) {
    AddItem(d.Item(uitest::kList), u"Third component");
    SetWindowText(d.Item(uitest::kEdit), u"A real window");
    SetProgressPos(d.Item(uitest::kBar), 650);
    SetTimer(d.Window(), 1, 50);
  };
  dialog.onTimer = [&](uitest::TestDialog &d, uintptr_t) {
    if (++ticks > 400) d.EndDialog(-2);  // never shown: give up after 20 s
    // Photographed once the toolkit has drawn it on the screen.
    if (!shot && QtIsExposed(d.Window()) && QtPaintCount(d.Window()) > 0) {
      shot = true;
      EXPECT_TRUE(QtScreenshot(picture));
      QtClick(d.Item(kIdOk));
    }
  };
  EXPECT_EQ(kIdOk, dialog.RunModal());
}

}  // namespace
