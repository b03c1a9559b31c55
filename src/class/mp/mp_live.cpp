// The set of blocks handed out to callers, split in shards by address so
// that threads freeing different blocks rarely meet on one lock.
#include <cstdlib>
#include <new>

#include "mp/mp_local.h"

namespace {

constexpr uint32_t kFirstSlots = 64;

}  // namespace

LiveSetMP::~LiveSetMP() {
  for (Shard &shard : shards_) std::free(shard.slots);
}

// Doubles the shard's table; false when there is no memory for it.
bool LiveSetMP::Grow(Shard &shard) {
  const uint32_t slots = shard.slots ? (shard.mask + 1) * 2 : kFirstSlots;
  auto *table = static_cast<Slot *>(std::calloc(slots, sizeof(Slot)));
  if (!table) return false;
  Slot *old = shard.slots;
  const uint32_t oldSlots = old ? shard.mask + 1 : 0;
  shard.slots = table;
  shard.mask = slots - 1;
  for (uint32_t k = 0; k < oldSlots; ++k) {
    if (old[k].address == 0) continue;
    uint32_t i = old[k].hash & shard.mask;
    while (table[i].address != 0) i = (i + 1) & shard.mask;
    table[i] = old[k];
  }
  std::free(old);
  return true;
}

// One probe finds the address or the empty slot that ends its run, where a
// new entry goes unless the table must grow first.
bool LiveSetMP::Insert(const void *data, int32_t area) {
  const auto address = reinterpret_cast<uintptr_t>(data);
  const uint64_t mixed = Mix(address);
  const uint32_t hash = SlotHash(mixed);
  Shard &shard = ShardOf(mixed);
  SpinGuardMP guard(shard.lock);
  uint32_t i = 0;
  if (shard.slots) [[likely]] {
    for (i = hash & shard.mask;; i = (i + 1) & shard.mask) {
      Slot &slot = shard.slots[i];
      if (slot.address == address) {
        slot.area = area;
        return true;
      }
      if (slot.address == 0) break;
    }
  }
  if ((shard.count + 1) * 2 > (shard.slots ? shard.mask + 1 : 0)) [[unlikely]] {
    if (!Grow(shard)) return false;
    for (i = hash & shard.mask; shard.slots[i].address != 0; i = (i + 1) & shard.mask) {
    }
  }
  shard.slots[i] = Slot{address, area, hash};
  ++shard.count;
  return true;
}

bool LiveSetMP::Take(const void *data, int32_t *area) {
  const auto address = reinterpret_cast<uintptr_t>(data);
  const uint64_t mixed = Mix(address);
  Shard &shard = ShardOf(mixed);
  SpinGuardMP guard(shard.lock);
  if (!shard.slots) return false;
  const uint32_t mask = shard.mask;
  Slot *slots = shard.slots;
  uint32_t hole = SlotHash(mixed) & mask;
  for (;; hole = (hole + 1) & mask) {
    if (slots[hole].address == address) break;
    if (slots[hole].address == 0) return false;
  }
  *area = slots[hole].area;
  // The entries after the hole move back when their probe passes it, so
  // that every probe still ends at an empty slot only after its address.
  for (uint32_t i = (hole + 1) & mask; slots[i].address != 0; i = (i + 1) & mask) {
    const uint32_t home = slots[i].hash & mask;
    // An entry whose home lies cyclically in (hole, i] stays: its probe
    // does not pass the hole.
    const bool between = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (between) continue;
    slots[hole] = slots[i];
    hole = i;
  }
  slots[hole] = Slot{0, 0, 0};
  --shard.count;
  return true;
}

bool LiveSetMP::Find(const void *data, int32_t *area) {
  const auto address = reinterpret_cast<uintptr_t>(data);
  const uint64_t mixed = Mix(address);
  Shard &shard = ShardOf(mixed);
  SpinGuardMP guard(shard.lock);
  if (!shard.slots) return false;
  for (uint32_t i = SlotHash(mixed) & shard.mask;; i = (i + 1) & shard.mask) {
    const Slot &slot = shard.slots[i];
    if (slot.address == address) {
      *area = slot.area;
      return true;
    }
    if (slot.address == 0) return false;
  }
}
