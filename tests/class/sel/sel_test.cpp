/*
 * Checks that a new selection server starts with no selection, no monitors and its lock flag clear
 * but a lock object made, and that lock and unlock must alternate.
 */
#include <gtest/gtest.h>

#include "../ap/pool_fixture.h"
#include "sel/sel.h"

namespace {

using SelectionServerTest = PoolAPTest;

TEST_F(SelectionServerTest, NewServerIsEmptyAndUnlocked) {
  SELSRV *server = hCreat_SELSRV(ap_);
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->tag, kTag_SELSRV);
  EXPECT_EQ(server->selection, nullptr);
  EXPECT_EQ(server->locked, 0);
  EXPECT_NE(server->lock, nullptr);
  for (const auto &slot : server->monitors) EXPECT_EQ(slot.monitor, nullptr);
  Destr_SELSRV(server);
}

TEST_F(SelectionServerTest, LockIsAMarkerThatMustAlternate) {
  SELSRV *server = hCreat_SELSRV(ap_);
  Lock_SELSRV(server);
  EXPECT_EQ(server->locked, 1);
  // A second lock with no unlock between fails an assertion that exits with code 1, so it runs in
  // a death-test child.
  EXPECT_EXIT(Lock_SELSRV(server), testing::ExitedWithCode(1), "Assertion Failed");
  Unlock_SELSRV(server);
  EXPECT_EQ(server->locked, 0);
  EXPECT_EXIT(Unlock_SELSRV(server), testing::ExitedWithCode(1), "Assertion Failed");
  Destr_SELSRV(server);
}

}  // namespace
