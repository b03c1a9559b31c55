/*
 * Tests destroying local objects and their server, building both by hand from the application
 * object's pool. Destroying an object empties its slot, lowers the live count and sets only its
 * active links to -1. Broken rules end the process with an assertion. The server can only be
 * destroyed after every object is gone and its liveLinks is zero.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../ap/pool_fixture.h"
#include "lobj/lobj.h"
#include "lsrv/lsrv.h"

namespace {

// Nothing in the platform makes local objects; the tests build them as
// their maker would, from the application object's pool.
class LocalObjectTest : public PoolAPTest {
protected:
  template <class T>
  T *Alloc(int32_t count = 1) {
    // The size is computed as int32_t, so sizeof(T) * count must fit in 32 bits. The zeroing that
    // follows starts every field the makers leave alone at zero or null.
    auto *block = static_cast<T *>(IAlloc_MP(ap_->mp, static_cast<int32_t>(sizeof(T)) * count, "LocalObjectTest",
                                             __FILE__, __LINE__, 0));
    std::memset(block, 0, sizeof(T) * count);
    return block;
  }
  // With links zero the link array is never allocated and stays null from the zeroing in Alloc.
  LSRV *MakeServer(int32_t capacity, int32_t links) {
    LSRV *server = Alloc<LSRV>();
    server->mp = ap_->mp;
    server->capacity = capacity;
    server->objects = Alloc<LSRVOBJECT>(capacity);
    server->linkCount = links;
    if (links) server->links = Alloc<LSRVLINK>(links);
    server->tag = kTag_LSRV;
    return server;
  }
  // index must be below the server's capacity. The two buffers, of 16 and 32 bytes, give
  // destruction real blocks to free.
  LOBJ *MakeObject(LSRV *server, int32_t index) {
    LOBJ *object = Alloc<LOBJ>();
    object->mp = ap_->mp;
    object->server = server;
    object->buffers[0] = Alloc<char>(16);
    object->buffers[1] = Alloc<char>(32);
    object->index = index;
    object->tag = kTag_LOBJ;
    server->objects[index].object = object;
    ++server->liveObjects;
    return object;
  }
};

TEST_F(LocalObjectTest, RemovingAnObjectCutsOnlyItsActiveLinks) {
  LSRV *server = MakeServer(4, 4);
  LOBJ *a = MakeObject(server, 1);
  LOBJ *b = MakeObject(server, 2);
  // The second value names the object by its index and the third marks the link active, as the
  // expectations below read them.
  server->links[0] = {10, 1, 1};
  server->links[1] = {11, 1, 0};  // inactive: kept
  server->links[2] = {12, 1, 1};
  server->links[3] = {13, 2, 1};  // another object
  Destr_LOBJ(a);
  // Links 0 and 2 were active and pointed at object 1, so they alone become -1.
  EXPECT_EQ(server->links[0].object, -1);
  EXPECT_EQ(server->links[1].object, 1);
  EXPECT_EQ(server->links[2].object, -1);
  EXPECT_EQ(server->links[3].object, 2);
  EXPECT_EQ(server->objects[1].object, nullptr);
  EXPECT_EQ(server->liveObjects, 1);
  Destr_LOBJ(b);
  Destr_LSRV(server);  // the pool's leak check at the end sees every block freed
}

TEST_F(LocalObjectTest, BrokenRulesAreFatal) {
  LSRV *server = MakeServer(2, 0);
  LOBJ *object = MakeObject(server, 0);
  // Object 0 is still live here, so destroying the server fails an assertion.
  EXPECT_EXIT(Destr_LSRV(server), testing::ExitedWithCode(1), "Assertion Failed");
  // With capacity 2 and only slot 0 filled, an empty slot (1), an index equal to the capacity (2)
  // and a negative index (-1) are all rejected.
  EXPECT_EXIT(DelObjLSRV(server, 1), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(DelObjLSRV(server, 2), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(DelObjLSRV(server, -1), testing::ExitedWithCode(1), "Assertion Failed");
  Destr_LOBJ(object);
  // With no objects left, a nonzero live link count alone is enough to make destruction fail.
  server->liveLinks = 1;
  EXPECT_EXIT(Destr_LSRV(server), testing::ExitedWithCode(1), "Assertion Failed");
  server->liveLinks = 0;
  Destr_LSRV(server);
}

}  // namespace
