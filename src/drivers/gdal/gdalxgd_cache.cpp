// The bounded cache of a grid's decoded blocks: slots in a list from the
// most to the least recently used, found by block through a hash map, with
// the last slot of each column of blocks tried first.
#include "drivers/gdal/gdalxgd_cache.h"

#include <algorithm>

namespace gdalxgd {

// Sizes the cache as the bound divided by a block's bytes, at least one slot; e.g. a 64 MB bound
// with 256 x 256 Double blocks of 524288 bytes gives 128 slots, and chunks of at most a row of
// blocks.
void BlockCache::Reset(size_t blockBytes, int64_t boundBytes, int32_t across) {
  blockBytes_ = blockBytes;
  const int64_t fit = blockBytes > 0 ? std::max<int64_t>(boundBytes, 0) / static_cast<int64_t>(blockBytes) : 1;
  maxSlots_ = static_cast<size_t>(std::max<int64_t>(fit, 1));
  chunkSlots_ = std::min(maxSlots_, static_cast<size_t>(std::max(across, 1)));
  slots_.clear();
  chunks_.clear();
  spare_.clear();
  index_.clear();
  putOut_.clear();
  // A negative across leaves no recent slots, so every lookup goes through the hash map.
  recent_.assign(static_cast<size_t>(std::max(across, 0)), kNone);
  first_ = last_ = kNone;
}

void BlockCache::Unlink(int32_t slot) {
  Slot &s = slots_[static_cast<size_t>(slot)];
  if (s.prev != kNone) slots_[static_cast<size_t>(s.prev)].next = s.next; else first_ = s.next;
  if (s.next != kNone) slots_[static_cast<size_t>(s.next)].prev = s.prev; else last_ = s.prev;
  s.prev = s.next = kNone;
}

void BlockCache::LinkFirst(int32_t slot) {
  Slot &s = slots_[static_cast<size_t>(slot)];
  s.prev = kNone;
  s.next = first_;
  if (first_ != kNone) slots_[static_cast<size_t>(first_)].prev = slot;
  first_ = slot;
  if (last_ == kNone) last_ = slot;
}

// A recent guess counts only if its slot is still held under this key, since the slot may since
// have been forgotten or reused for another block.
unsigned char *BlockCache::Find(int32_t column, int32_t row) {
  const uint64_t key = Key(column, row);
  int32_t slot = kNone;
  const bool inRow = column >= 0 && static_cast<size_t>(column) < recent_.size();
  if (inRow) {
    const int32_t guess = recent_[static_cast<size_t>(column)];
    if (guess != kNone && slots_[static_cast<size_t>(guess)].held && slots_[static_cast<size_t>(guess)].key == key)
      slot = guess;
  }
  if (slot == kNone) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    slot = found->second;
    if (inRow) recent_[static_cast<size_t>(column)] = slot;
  }
  // Moving the block to the front keeps last_ at the least recently used block, the one Add
  // evicts.
  if (slot != first_) {
    Unlink(slot);
    LinkFirst(slot);
  }
  return slots_[static_cast<size_t>(slot)].values;
}

// The buffer goes to spare_ for reuse; recent_ may still name the slot, which Find's key check
// covers.
void BlockCache::Forget(int32_t slot) {
  Slot &s = slots_[static_cast<size_t>(slot)];
  Unlink(slot);
  index_.erase(s.key);
  s.held = false;
  spare_.push_back(slot);
}

unsigned char *BlockCache::Add(int32_t column, int32_t row) {
  const uint64_t key = Key(column, row);
  // Re-adding a held block drops it first, so each key has at most one slot.
  if (index_.count(key)) Drop(column, row);
  if (spare_.empty()) {
    // The cache grows on the first Add, or for a block put out before; otherwise the least
    // recently used block is evicted.
    if (slots_.size() < maxSlots_ && (slots_.empty() || putOut_.count(key))) {
      const size_t count = std::min(chunkSlots_, maxSlots_ - slots_.size());
      chunks_.emplace_back(new unsigned char[count * blockBytes_]);
      // Pushing the buffers in reverse puts the chunk's first buffer at the back of spare_, so it
      // is taken first.
      for (size_t k = count; k-- > 0;) {
        Slot fresh;
        fresh.values = chunks_.back().get() + k * blockBytes_;
        slots_.push_back(fresh);
        spare_.push_back(static_cast<int32_t>(slots_.size() - 1));
      }
    } else {
      // Clearing the set keeps it to at most maxSlots_ keys.
      if (putOut_.size() >= maxSlots_) putOut_.clear();
      putOut_.insert(slots_[static_cast<size_t>(last_)].key);
      Forget(last_);
    }
  }
  const int32_t slot = spare_.back();
  spare_.pop_back();
  Slot &s = slots_[static_cast<size_t>(slot)];
  s.key = key;
  s.held = true;
  index_.emplace(key, slot);
  LinkFirst(slot);
  if (column >= 0 && static_cast<size_t>(column) < recent_.size()) recent_[static_cast<size_t>(column)] = slot;
  return s.values;
}

void BlockCache::Drop(int32_t column, int32_t row) {
  const auto found = index_.find(Key(column, row));
  if (found != index_.end()) Forget(found->second);
}

void BlockCache::Clear() {
  while (last_ != kNone) Forget(last_);
}

}  // namespace gdalxgd
