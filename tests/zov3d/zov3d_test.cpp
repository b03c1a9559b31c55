#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "class/ap/pool_fixture.h"
#include "zov3d/zov3d.h"

namespace {

std::vector<int> g_destroyed;
void Destroy(void *object) { g_destroyed.push_back(*static_cast<int *>(object)); }

class Server3DTest : public PoolAPTest {
protected:
  void SetUp() override {
    PoolAPTest::SetUp();
    g_destroyed.clear();
    server_ = hCreat_ZOV3DSVR(ap_);
    ASSERT_NE(server_, nullptr);
  }
  void Put(int entry, const void *owner, int *object) {
    server_->cache[entry] = ZOV3DENTRY{1, entry, owner, object, Destroy};
  }
  ZOV3DSVR *server_ = nullptr;
  int objects_[256] = {};
  const int viewA_ = 0, viewB_ = 0;
};

TEST_F(Server3DTest, NewServerHasAnEmptyCache) {
  EXPECT_EQ(server_->tag, kTag_ZOV3DSVR);
  for (const ZOV3DENTRY &entry : server_->cache) EXPECT_EQ(entry.used, 0);
  Destr_ZOV3DSVR(server_);
  EXPECT_TRUE(g_destroyed.empty());
}

TEST_F(Server3DTest, RemovingAnOwnersEntriesLeavesTheOthers) {
  for (int i = 0; i < 256; ++i) objects_[i] = i;
  Put(3, &viewA_, &objects_[3]);
  Put(200, &viewA_, &objects_[200]);
  Put(50, &viewB_, &objects_[50]);
  const int stranger = 0;
  DelObjectCache_ZOV3DSVR(server_, &stranger);  // owns nothing
  EXPECT_TRUE(g_destroyed.empty());
  DelObjectCache_ZOV3DSVR(server_, &viewA_);
  EXPECT_EQ(g_destroyed, (std::vector<int>{3, 200}));
  EXPECT_EQ(server_->cache[3].used, 0);
  EXPECT_EQ(server_->cache[200].used, 0);
  EXPECT_EQ(server_->cache[50].used, 1);
  DelObjectCache_ZOV3DSVR(server_, &viewA_);  // nothing left of it
  EXPECT_EQ(g_destroyed.size(), 2u);

  // The server's end destroys what is left, whatever its owner, in entry
  // order.
  Put(7, &viewB_, &objects_[7]);
  Destr_ZOV3DSVR(server_);
  EXPECT_EQ(g_destroyed, (std::vector<int>{3, 200, 7, 50}));
}

TEST_F(Server3DTest, BrokenRulesAreFatal) {
  EXPECT_EXIT(DelObjectCache_ZOV3DSVR(server_, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(
      {
        server_->tag = 0;
        Destr_ZOV3DSVR(server_);
      },
      testing::ExitedWithCode(1), "Assertion Failed");
  Destr_ZOV3DSVR(server_);
}

}  // namespace
