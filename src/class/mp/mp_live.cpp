// The set of blocks handed out to callers, split in shards by address so
// that threads freeing different blocks rarely meet on one lock.
#include <cstdlib>
#include <new>

#include "mp/mp_local.h"

namespace {

constexpr uint32_t kFirstSlots = 64;

uint64_t Mix(uintptr_t address) { return (static_cast<uint64_t>(address) >> 4) * 0x9E3779B97F4A7C15ull; }

}  // namespace

LiveSetMP::~LiveSetMP() {
  for (Shard &shard : shards_) std::free(shard.slots);
}

LiveSetMP::Shard &LiveSetMP::ShardOf(const void *data) {
  return shards_[Mix(reinterpret_cast<uintptr_t>(data)) >> 58];
}

// The slot where the address's probe starts: bits of the hash other than
// those that chose the shard.
uint32_t LiveSetMP::HomeOf(const Shard &shard, uintptr_t address) {
  return static_cast<uint32_t>(Mix(address) >> 20) & shard.mask;
}

// The address's slot, or null when the shard does not hold it.
LiveSetMP::Slot *LiveSetMP::Locate(Shard &shard, uintptr_t address) {
  if (!shard.slots) return nullptr;
  for (uint32_t i = HomeOf(shard, address);; i = (i + 1) & shard.mask) {
    Slot &slot = shard.slots[i];
    if (slot.address == address) return &slot;
    if (slot.address == 0) return nullptr;
  }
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
    uint32_t i = HomeOf(shard, old[k].address);
    while (table[i].address != 0) i = (i + 1) & shard.mask;
    table[i] = old[k];
  }
  std::free(old);
  return true;
}

bool LiveSetMP::Insert(const void *data, int32_t area) {
  const auto address = reinterpret_cast<uintptr_t>(data);
  Shard &shard = ShardOf(data);
  SpinGuardMP guard(shard.lock);
  if (Slot *slot = Locate(shard, address)) {
    slot->area = area;
    return true;
  }
  if ((shard.count + 1) * 2 > (shard.slots ? shard.mask + 1 : 0) && !Grow(shard)) return false;
  uint32_t i = HomeOf(shard, address);
  while (shard.slots[i].address != 0) i = (i + 1) & shard.mask;
  shard.slots[i] = Slot{address, area};
  ++shard.count;
  return true;
}

bool LiveSetMP::Take(const void *data, int32_t *area) {
  Shard &shard = ShardOf(data);
  SpinGuardMP guard(shard.lock);
  Slot *slot = Locate(shard, reinterpret_cast<uintptr_t>(data));
  if (!slot) return false;
  *area = slot->area;
  // The entries after the hole move back when their probe passes it, so
  // that every probe still ends at an empty slot only after its address.
  uint32_t hole = static_cast<uint32_t>(slot - shard.slots);
  for (uint32_t i = (hole + 1) & shard.mask; shard.slots[i].address != 0; i = (i + 1) & shard.mask) {
    const uint32_t home = HomeOf(shard, shard.slots[i].address);
    // An entry whose home lies cyclically in (hole, i] stays: its probe
    // does not pass the hole.
    const bool between = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
    if (between) continue;
    shard.slots[hole] = shard.slots[i];
    hole = i;
  }
  shard.slots[hole] = Slot{0, 0};
  --shard.count;
  return true;
}

bool LiveSetMP::Find(const void *data, int32_t *area) {
  Shard &shard = ShardOf(data);
  SpinGuardMP guard(shard.lock);
  const Slot *slot = Locate(shard, reinterpret_cast<uintptr_t>(data));
  if (!slot) return false;
  *area = slot->area;
  return true;
}
