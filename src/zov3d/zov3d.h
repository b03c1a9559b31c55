// zov3d: the 3-D server object of the application object, a cache of up to
// 256 objects with their destroy functions, grouped by owner so that a 3-D
// view can remove its own entries.  Which code fills the cache, and what
// the entry data word means, is up to that code.
#pragma once
#include <cstdint>

struct AP;
struct MP;
struct SYNC;

constexpr uint32_t kTag_ZOV3DSVR = 0x33445A53;
constexpr int32_t kCacheSize_ZOV3DSVR = 256;

struct ZOV3DENTRY {
  int16_t used;  // 1 while the entry holds an object
  int32_t data;
  const void *owner;
  void *object;
  void (*destroy)(void *object);
};

struct ZOV3DSVR {
  AP *ap;
  MP *mp;
  SYNC *lock;  // guards the cache
  ZOV3DENTRY cache[kCacheSize_ZOV3DSVR];
  uint32_t tag;
};

ZOV3DSVR *hCreat_ZOV3DSVR(AP *ap);
// Destroys every cached object, in entry order, then the server.
void Destr_ZOV3DSVR(ZOV3DSVR *server);
// Destroys the cached objects of one owner, in entry order, and frees
// their entries.
void DelObjectCache_ZOV3DSVR(ZOV3DSVR *server, const void *owner);
