// Shared pieces of the GUI helper tests: an answerer of boxes and dialogs
// that works the same in every back end, and a fixture with the shared
// application object.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ap/ap.h"
#include "isolated_fixture.h"
#include "port/ui/ui_types.h"

namespace guitest {

struct SeenBox {
  std::string caption, text;
  uint32_t style = 0;
  int32_t answer = 0;
};

// Answers the questions of the code under test from entries in the headless
// script's form ("box no", "18855 set 18718 alice", "18855 press 1",
// "18855 escape"), in order; a box without an entry takes its default
// button.  Headless, the back end's own script does it; with Qt a watcher
// thread finds the windows and answers them as input would.  Every box is
// recorded, and (with Qt) also written to standard error as the headless
// back end logs it.  With a picture path, the first box is photographed
// once it is on the screen, before it is answered.
class Answerer {
public:
  explicit Answerer(std::vector<std::string> entries, std::string picture = "");
  ~Answerer();
  Answerer(const Answerer &) = delete;
  Answerer &operator=(const Answerer &) = delete;
  // The boxes shown so far.
  std::vector<SeenBox> Boxes();
  // Headless: the back end's log so far; with Qt empty.
  std::string Log() const;

private:
  void Watch();

  bool qt_ = false;
  std::vector<std::string> entries_;
  std::string picture_, log_;
  port::ui::Hwnd base_ = 0;
  std::atomic<bool> stop_{false};
  std::thread watcher_;
  std::vector<SeenBox> seen_;
  std::atomic<int32_t> seenCount_{0};
};

bool UsingQt();

// The process attached, a fresh folder as the work folder, and the shared
// application object "GuiTest".  A message file "guitest.ger" in the work
// folder holds the entries the tests report.
class GuiTest : public IsolatedTest {
protected:
  void SetUp() override;
  void TearDown() override;
  AP *ap_ = nullptr;
};

// The calling thread's own top-level window as the application's main
// window while it lives.
class MainWindowScope {
public:
  MainWindowScope();
  ~MainWindowScope();
  port::ui::Hwnd Window() const { return window_; }

private:
  port::ui::Hwnd window_ = 0;
};

}  // namespace guitest
