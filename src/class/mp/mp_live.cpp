// The set of blocks handed out to callers, split in shards by address so
// that threads freeing different blocks rarely meet on one lock.
#include <new>

#include "mp/mp_local.h"

LiveSetMP::Shard &LiveSetMP::ShardOf(const void *data) {
  uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)) >> 4;
  return shards_[(key * 0x9E3779B97F4A7C15ull) >> 58];
}

bool LiveSetMP::Insert(const void *data, int32_t area) {
  Shard &shard = ShardOf(data);
  std::lock_guard<std::mutex> guard(shard.lock);
  try {
    shard.areas[reinterpret_cast<uintptr_t>(data)] = area;
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

bool LiveSetMP::Take(const void *data, int32_t *area) {
  Shard &shard = ShardOf(data);
  std::lock_guard<std::mutex> guard(shard.lock);
  auto it = shard.areas.find(reinterpret_cast<uintptr_t>(data));
  if (it == shard.areas.end()) return false;
  *area = it->second;
  shard.areas.erase(it);
  return true;
}

bool LiveSetMP::Find(const void *data, int32_t *area) {
  Shard &shard = ShardOf(data);
  std::lock_guard<std::mutex> guard(shard.lock);
  auto it = shard.areas.find(reinterpret_cast<uintptr_t>(data));
  if (it == shard.areas.end()) return false;
  *area = it->second;
  return true;
}
