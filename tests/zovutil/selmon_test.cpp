// Selection monitors on a selection server: the connect callback while a
// selection is current, connecting and disconnecting change sessions, slot
// reuse and the limit of ten monitors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ap/ap.h"
#include "gui_test_support.h"
#include "meta/meta.h"
#include "meta/smeta.h"
#include "sel/selmon.h"

namespace {

// What the callbacks saw, and whether the connect callback should connect.
struct Owner {
  std::vector<std::string> events;
  bool connectOnCallback = false;
  SMETA *session = nullptr;
};

// Passed to hCreat_SELMON as the connect callback; user is the Owner given at creation, and name
// is the current selection's name, so the log reads e.g. "connect Property Tool Selection".
void OnConnect(SELMON *monitor, void *user, const char *name) {
  auto *owner = static_cast<Owner *>(user);
  owner->events.push_back(std::string("connect ") + name);
  // Connecting from inside the callback checks that a monitor can already connect while
  // hCreat_SELMON has not yet returned.
  if (owner->connectOnCallback) owner->session = hConnect_SELMON(monitor);
}

void OnDisconnect(SELMON *, void *user) { static_cast<Owner *>(user)->events.push_back("disconnect"); }

class SelectionMonitor : public guitest::GuiTest {
protected:
  // The selection is built here but not made current; tests that need one call Select first.
  void SetUp() override {
    GuiTest::SetUp();
    server_ = hCreat_SELSRV(ap_);
    ASSERT_NE(server_, nullptr);
    meta_ = hCreat_META(ap_);
    ASSERT_NE(meta_, nullptr);
    selection_ = SELSRV_SELECTION{"Property Tool Selection", meta_};
  }
  void TearDown() override {
    if (server_) {
      // selection_ is a value member of the fixture, so the server's pointer to it is cleared
      // before the server is destroyed.
      server_->selection = nullptr;
      Destr_SELSRV(server_);
    }
    if (meta_) Destr_META(meta_);
    GuiTest::TearDown();
  }
  // The number of change sessions open on the store.
  int32_t Sessions() const {
    int32_t n = 0;
    // Counts the non-null entries of the store's session table: one open session gives 1, none
    // gives 0.
    for (SMETA *s : meta_->sessions) n += s != nullptr;
    return n;
  }
  void Select() { server_->selection = &selection_; }

  SELSRV *server_ = nullptr;
  META *meta_ = nullptr;
  SELSRV_SELECTION selection_{};
};

// With no current selection: no callback, the first free slot is 0, connecting yields null and
// leaves the slot's connected flag at 0, and destruction empties the slot.
TEST_F(SelectionMonitor, WithoutASelectionThereIsNoCallbackAndNothingToConnectTo) {
  Owner owner;
  SELMON *monitor = hCreat_SELMON(server_, &owner, OnConnect, OnDisconnect);
  ASSERT_NE(monitor, nullptr);
  EXPECT_TRUE(owner.events.empty());
  EXPECT_EQ(monitor->slot, 0);
  EXPECT_EQ(server_->monitors[0].monitor, monitor);
  EXPECT_EQ(server_->monitors[0].connected, 0);
  EXPECT_EQ(monitor->ap, ap_);
  EXPECT_EQ(monitor->userData, &owner);
  EXPECT_EQ(hConnect_SELMON(monitor), nullptr);
  EXPECT_EQ(server_->monitors[0].connected, 0);
  Destr_SELMON(monitor);
  EXPECT_EQ(server_->monitors[0].monitor, nullptr);
}

TEST_F(SelectionMonitor, ACurrentSelectionCallsBackBeforeCreationReturnsAndMayConnectThere) {
  Select();
  Owner owner;
  owner.connectOnCallback = true;
  SELMON *monitor = hCreat_SELMON(server_, &owner, OnConnect, OnDisconnect);
  ASSERT_NE(monitor, nullptr);
  ASSERT_EQ(owner.events, std::vector<std::string>{"connect Property Tool Selection"});
  ASSERT_NE(owner.session, nullptr);
  EXPECT_EQ(monitor->session, owner.session);
  EXPECT_EQ(hGethMETA_SMETA(owner.session), meta_);
  // The server's slot records the connection as 1 while the monitor holds a session.
  EXPECT_EQ(server_->monitors[monitor->slot].connected, 1);
  Disconnect_SELMON(monitor);
  EXPECT_EQ(monitor->session, nullptr);
  // Disconnecting closes the session on the store as well as clearing the monitor's pointer.
  EXPECT_EQ(Sessions(), 0);
  Destr_SELMON(monitor);
}

// Each round must open exactly one session and leave none after disconnecting, so the second round
// starts from the same state as the first.
TEST_F(SelectionMonitor, ReconnectingOpensANewSession) {
  Select();
  Owner owner;
  SELMON *monitor = hCreat_SELMON(server_, &owner, OnConnect, OnDisconnect);
  ASSERT_NE(monitor, nullptr);
  for (int round = 0; round < 2; ++round) {
    SMETA *session = hConnect_SELMON(monitor);
    ASSERT_NE(session, nullptr) << round;
    EXPECT_EQ(Sessions(), 1) << round;
    EXPECT_EQ(session->tag, kTag_SMETA);
    Disconnect_SELMON(monitor);
    // The session of the round is gone with the disconnection.
    EXPECT_EQ(Sessions(), 0) << round;
    EXPECT_EQ(server_->monitors[monitor->slot].connected, 0);
  }
  Destr_SELMON(monitor);
}

TEST_F(SelectionMonitor, ASessionThatCannotBeOpenedLeavesTheMonitorDisconnected) {
  Select();
  // The store holds sixteen sessions at most.
  std::vector<SMETA *> taken;
  // Filling every session place first makes the monitor's own hConnect_SELMON fail.
  for (int32_t i = 0; i < kSmetaPerStore; ++i) taken.push_back(hCreat_SMETA(meta_));
  ASSERT_NE(taken.back(), nullptr);
  Owner owner;
  SELMON *monitor = hCreat_SELMON(server_, &owner, OnConnect, OnDisconnect);
  EXPECT_EQ(hConnect_SELMON(monitor), nullptr);
  EXPECT_EQ(server_->monitors[monitor->slot].connected, 0);
  EXPECT_EQ(monitor->session, nullptr);
  // Freeing one place is enough for the next connection to succeed, showing the failed attempt
  // left nothing behind.
  Destr_SMETA(taken.back());
  taken.pop_back();
  EXPECT_NE(hConnect_SELMON(monitor), nullptr);
  Disconnect_SELMON(monitor);
  Destr_SELMON(monitor);
  for (SMETA *s : taken) Destr_SMETA(s);
}

// Slots 0 to 3 are taken in order; slot 2 is freed before slot 1, yet the next monitor gets 1, so
// the lowest free slot wins over the most recently freed one.
TEST_F(SelectionMonitor, FreedSlotsAreReusedLowestFirst) {
  Owner owner;
  std::vector<SELMON *> monitors;
  for (int i = 0; i < 4; ++i) monitors.push_back(hCreat_SELMON(server_, &owner, OnConnect, OnDisconnect));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(monitors[i]->slot, i);
  Destr_SELMON(monitors[2]);
  Destr_SELMON(monitors[1]);
  SELMON *next = hCreat_SELMON(server_, &owner, OnConnect, OnDisconnect);
  EXPECT_EQ(next->slot, 1);
  SELMON *after = hCreat_SELMON(server_, &owner, OnConnect, OnDisconnect);
  EXPECT_EQ(after->slot, 2);
  for (SELMON *m : {monitors[0], monitors[3], next, after}) Destr_SELMON(m);
}

TEST_F(SelectionMonitor, AnEleventhMonitorIsRefusedWithAReason) {
  Owner owner;
  std::vector<SELMON *> monitors;
  for (int32_t i = 0; i < kMaxMonitors_SELSRV; ++i) {
    monitors.push_back(hCreat_SELMON(server_, &owner, OnConnect, OnDisconnect));
    ASSERT_NE(monitors.back(), nullptr);
  }
  // Clearing first makes errorCount count only the refused creation.
  ClearErr_AP(ap_);
  EXPECT_EQ(hCreat_SELMON(server_, &owner, OnConnect, OnDisconnect), nullptr);
  APTLS *block = pGetTLS_AP(ap_);
  ASSERT_EQ(block->errorCount, 1);
  const APERRREC &error = block->errors[0];
  // The error carries the refusing function's name and the reason as its two parameters.
  EXPECT_EQ(error.number, 10000);
  ASSERT_EQ(error.parmCount, 2);
  EXPECT_STREQ(error.parmValues[0], "hCreat_SELMON");
  EXPECT_STREQ(error.parmValues[1], "all 10 selection slots are taken");
  ClearErr_AP(ap_);
  for (SELMON *m : monitors) Destr_SELMON(m);
  // Destroying every monitor empties every slot of the server.
  for (const auto &slot : server_->monitors) EXPECT_EQ(slot.monitor, nullptr);
}

// Each broken precondition ends the process with an assertion.
TEST_F(SelectionMonitor, BrokenPreconditionsAreFatal) {
  Select();
  Owner owner;
  SELMON *monitor = hCreat_SELMON(server_, &owner, OnConnect, OnDisconnect);
  ASSERT_NE(hConnect_SELMON(monitor), nullptr);
  // EXPECT_EXIT runs the call in a child process, so in this process the monitor stays connected;
  // connecting twice is fatal, and so is destroying a connected monitor.
  EXPECT_EXIT(hConnect_SELMON(monitor), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Destr_SELMON(monitor), testing::ExitedWithCode(1), "Assertion Failed");
  // Only after this real disconnection is a second disconnection the broken precondition.
  Disconnect_SELMON(monitor);
  EXPECT_EXIT(Disconnect_SELMON(monitor), testing::ExitedWithCode(1), "Assertion Failed");
  // A value-initialised SELSRV that never went through hCreat_SELSRV is refused by hCreat_SELMON.
  SELSRV untagged{};
  EXPECT_EXIT(hCreat_SELMON(&untagged, &owner, OnConnect, OnDisconnect),
              testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(hConnect_SELMON(nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  Destr_SELMON(monitor);
}

}  // namespace
