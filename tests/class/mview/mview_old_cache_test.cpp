// The view's object caches: data links loaded when a view opens (their
// areas become the groups' extents), the release of cached objects with
// and without the data links, a cache shorter than the group table, the
// data-link query on bad indexes, and the 3-D cache's destruction with a
// live worker.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ap/ap.h"
#include "ap/ap_services.h"
#include "arcobjects/arclyr.h"
#include "mp/mp.h"
#include "mview/mview3d.h"
#include "mview/objmview.h"
#include "objmview_fixture.h"
#include "sync/sync.h"
#include "vv/vv.h"
#include "vv/vvv.h"
#include "zov3d/zov3d.h"

namespace {

// Counts the releases of an object the 3-D cache owns.
struct Owned : IOwned_MVIEW {
  int releases = 0;
  void Reserved() override {}
  void Release() override { ++releases; }
};

// A cached object of a kind other than a data link: counts its destroyer.
struct Counted {
  int destroyed = 0;
  int16_t kind = 0;
};
void DestroyCounted(MVIEW *, MVIEW_GROUP *, void *object, int16_t kind) {
  auto *counted = static_cast<Counted *>(object);
  ++counted->destroyed;
  counted->kind = kind;
}

MVIEW_CACHE *Entry(MVIEW *view, int32_t index) {
  return static_cast<MVIEW_CACHE *>(pPtr_VVV(view->hCacheVVV, index));
}
const MVIEW_GROUP *Group(MVIEW *view, int32_t index) {
  return static_cast<const MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, index));
}

class CacheTest : public ObjMviewTest {
protected:
  // The bare application object of the tests keeps a 3-D server made on
  // demand: it goes before the pool is checked.
  void TearDown() override {
    CloseMap();
    if (ap_->server3d) Destr_ZOV3DSVR(ap_->server3d);
    ap_->server3d = nullptr;
    ObjMviewTest::TearDown();
  }
  // A view "V" with a plain group "P", a data-link group "L" and a second
  // plain group "Q"; L's stream holds the link between other records.
  void LinkedView(const std::string &lStream) {
    MapWithGroups(R"([{"name": "P"}, {"name": "L", "flags": 32768}, {"name": "Q"}])",
                  {{"P", End()}, {"L", lStream}, {"Q", End()}});
  }
  std::string LinkStream() { return Short(301, "ABCDEFGH") + Long(610, Links({"Roads"})[0]) + End(); }
  void *Block(MP *mp, int32_t size = 16) { return IAlloc_MP(mp, size, "CacheTest", __FILE__, __LINE__, 0); }
  // A 3-D cache as a renderer builds one: sets of items, table entries,
  // object caches, the owned objects and both locks, all from the pool.
  MVIEW3D *Cache3D(Owned *owned) {
    MP *mp = hGethMP_AP(ap_);
    auto *cache = static_cast<MVIEW3D *>(Block(mp, sizeof(MVIEW3D)));
    std::memset(cache, 0, sizeof *cache);
    cache->hAP = ap_;
    cache->hMP = mp;
    cache->pWork = Block(mp);
    cache->lNumSets = 2;
    cache->pSets = static_cast<MVIEW3D_SET *>(Block(mp, 2 * sizeof(MVIEW3D_SET)));
    for (int s = 0; s < 2; ++s) {
      cache->pSets[s].lNumItems = s + 1;
      cache->pSets[s].pItems = static_cast<MVIEW3D_ITEM *>(Block(mp, (s + 1) * sizeof(MVIEW3D_ITEM)));
      for (int i = 0; i <= s; ++i)
        for (void *&b : cache->pSets[s].pItems[i].pBlocks) b = Block(mp);
      cache->pSets[s].pBlock = Block(mp);
    }
    for (int t : {0, 7, kTableSize_MVIEW3D - 1}) cache->pTable[t] = Block(mp);
    for (int b : {0, 3, 7}) cache->pBlocks[b] = Block(mp);
    for (MVIEW3D_OBJCACHE &c : cache->Caches) {
      c.lCount = 3;
      c.pBlock = Block(mp);
    }
    cache->hSetLock = hCreat_SYNC();
    cache->hCacheLock = hCreat_SYNC();
    cache->pBitmap = &owned[0];
    cache->pMemDC = &owned[1];
    cache->pRender = &owned[2];
    cache->tag = kTag_MVIEW3D;
    return cache;
  }
};

// Opening: groups without the data-link flag load nothing and leave no
// group open; a data-link group's link is cached, its area becomes the
// group's extents and the group stays open; a data-link group whose stream
// has no 610 record makes the view fail to open.
TEST_F(CacheTest, OpeningLoadsTheDataLinks) {
  struct Case {
    const char *what;
    bool linked;
    std::string stream;
    bool opens;
  } cases[] = {
      {"no data-link groups", false, LinkStream(), true},
      {"data link", true, LinkStream(), true},
      {"no 610", true, Short(301, "ABCDEFGH") + End(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MapWithGroups(std::string(R"([{"name": "P"}, {"name": "L", "flags": )") + (c.linked ? "32768" : "0") +
                      R"(}, {"name": "Q"}])",
                  {{"P", End()}, {"L", c.stream}, {"Q", End()}});
    MVIEW *view = Open("V", 2);
    ClearErr_AP(shared_);
    if (!c.opens) {
      EXPECT_EQ(view, nullptr);
      CloseMap();
      // Nothing was written back.
      WithViewStorage("V", [&](SBF *storage) { EXPECT_EQ(Hex(Get(storage, "L")), Hex(c.stream)); });
      ClearErr_AP(ap_);
      continue;
    }
    ASSERT_NE(view, nullptr) << LastMessage();
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(hGetCachedDatalinkIfExistsMVIEW(view, i) != nullptr, c.linked && i == 1);
    EXPECT_EQ(view->lCurGroup, c.linked ? 1 : -1);
    if (c.linked) {
      double range[4];
      std::memcpy(range, &Group(view, 1)->range, sizeof range);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(range[k], ViewTestLink::kAOI[k]) << k;
      auto *link = static_cast<IDataLinkD *>(hGetCachedDatalinkIfExistsMVIEW(view, 1));
      EXPECT_STREQ(link->pcGetLinkName(), "Roads");
    }
    Destr_MVIEW(view);
    CloseMap();
    // The link went back into its stream unchanged on release.
    WithViewStorage("V", [&](SBF *storage) { EXPECT_EQ(Hex(Unstamped(Get(storage, "L"))), Hex(Unstamped(c.stream))); });
    ClearErr_AP(ap_);
  }
}

// The data-link query: the flag for valid indexes, 0 and an untouched
// error stack for invalid ones.
TEST_F(CacheTest, DataLinkGroupQuery) {
  LinkedView(LinkStream());
  MVIEW *view = Open("V", 0);
  ASSERT_NE(view, nullptr) << LastMessage();
  RegistErr_AP(ap_, 10000, "CacheTest");
  const int16_t errors = sNumErrors_AP(ap_);
  const struct {
    int32_t index;
    int16_t flag;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {-1, 0}, {3, 0}, {1000, 0}};
  for (const auto &c : cases) {
    EXPECT_EQ(sIsGroupDataLinkD_MVIEW(view, c.index), c.flag) << c.index;
    EXPECT_EQ(sNumErrors_AP(ap_), errors) << c.index;
  }
  ClearErr_AP(ap_);
  Destr_MVIEW(view);
}

// The group that messages about a layer name: the first data-link group
// whose cached link is the layer's owner link; none for another link, for
// no link and for no view.
TEST_F(CacheTest, TheGroupHoldingALinkNamesItsLayer) {
  LinkedView(LinkStream());
  MVIEW *view = Open("V", 0);
  ASSERT_NE(view, nullptr) << LastMessage();
  auto *link = static_cast<IDataLinkD *>(hGetCachedDatalinkIfExistsMVIEW(view, 1));
  ASSERT_NE(link, nullptr);
  char group[32] = "untouched";
  EXPECT_TRUE(OwnerGroup_ARCLYR(view, link, group));
  EXPECT_STREQ(group, "L");
  const auto *other = reinterpret_cast<const IDataLinkD *>(&group);
  for (const auto &[v, l] : {std::pair<MVIEW *, const IDataLinkD *>{view, other}, {view, nullptr}, {nullptr, link}}) {
    std::strcpy(group, "untouched");
    EXPECT_FALSE(OwnerGroup_ARCLYR(v, l, group));
    EXPECT_STREQ(group, "untouched");
  }
  Destr_MVIEW(view);
}

// Release: with all = 0 the data links stay and the other objects are
// destroyed; with all = 1 every filled entry is destroyed exactly once;
// a cache shorter than the group table is visited to its own length; the
// 3-D cache's object caches are emptied.
TEST_F(CacheTest, ReleaseOfCachedObjects) {
  LinkedView(LinkStream());
  MVIEW *view = Open("V", 0);
  ASSERT_NE(view, nullptr) << LastMessage();
  Counted p, q;
  *Entry(view, 0) = {&p, 5, &DestroyCounted};
  *Entry(view, 2) = {&q, 6, &DestroyCounted};
  Owned owned[3];
  view->p3DCache = Cache3D(owned);

  DestroyCacheMVIEW(view, 0);
  EXPECT_EQ(p.destroyed, 1);
  EXPECT_EQ(p.kind, 5);
  EXPECT_EQ(q.destroyed, 1);
  EXPECT_NE(hGetCachedDatalinkIfExistsMVIEW(view, 1), nullptr);
  EXPECT_EQ(hGetCachedDatalinkIfExistsMVIEW(view, 0), nullptr);
  EXPECT_EQ(Entry(view, 0)->sKind, 5);  // the kind stays
  for (const MVIEW3D_OBJCACHE &c : view->p3DCache->Caches) {
    EXPECT_EQ(c.lCount, 0);
    EXPECT_EQ(c.pBlock, nullptr);
  }

  // The cache vector now ends before group 2, whose object is never seen.
  *Entry(view, 2) = {&q, 6, &DestroyCounted};
  FreeLock_VVV(view->hCacheVVV);
  ASSERT_EQ(SetLn_VV(view->hCacheVV, 2), 0);
  DestroyCacheMVIEW(view, 1);
  EXPECT_EQ(hGetCachedDatalinkIfExistsMVIEW(view, 1), nullptr);
  EXPECT_EQ(p.destroyed, 1);
  EXPECT_EQ(q.destroyed, 1);
  DestroyCacheMVIEW(view, 1);
  EXPECT_EQ(p.destroyed, 1);
  Destr_MVIEW(view);
  for (const Owned &o : owned) EXPECT_EQ(o.releases, 1);
}

// The 3-D cache: a live worker woken for its job and joined by the
// destroyer before anything is freed; the owned objects released once;
// the 3-D server's entries of the cache dropped; every block back in the
// pool (the pool reports leaks when the application object goes).
TEST_F(CacheTest, ThreeDCacheWithWorker) {
  Owned owned[3];
  MVIEW3D *cache = Cache3D(owned);
  struct Job {
    std::atomic<int> runs{0};
  } job;
  ASSERT_EQ(sStartWorker_MVIEW3D(
                cache, [](MVIEW3D *, void *context) { static_cast<Job *>(context)->runs.fetch_add(1); }, &job),
            0);
  for (int i = 0; i < 3; ++i) {
    Wake_MVIEW3D(cache);
    WaitJob_MVIEW3D(cache);
  }
  EXPECT_EQ(job.runs.load(), 3);
  ZOV3DSVR *server = hGethZOV3DSVR_AP(ap_);
  ASSERT_NE(server, nullptr);
  static int dropped;
  dropped = 0;
  Lock_SYNC(server->lock);
  server->cache[5] = {1, 0, cache, &dropped, [](void *object) { ++*static_cast<int *>(object); }};
  server->cache[6] = {1, 0, &job, &dropped, [](void *object) { *static_cast<int *>(object) += 100; }};
  Unlock_SYNC(server->lock);
  Destr_MVIEW3D(cache);
  EXPECT_EQ(job.runs.load(), 3);
  EXPECT_EQ(dropped, 1);
  for (const Owned &o : owned) EXPECT_EQ(o.releases, 1);
  DelObjectCache_ZOV3DSVR(server, &job);
  EXPECT_EQ(dropped, 101);
}

}  // namespace
