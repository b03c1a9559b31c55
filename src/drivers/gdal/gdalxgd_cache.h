// The decoded blocks of one open grid that the driver decodes itself, kept
// for reuse up to a byte bound: a window read again, or a row read once per
// line through the same blocks, decodes each block once while it stays.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace gdalxgd {

class BlockCache {
public:
  // Empties the cache and sets it for blocks of blockBytes, at most
  // boundBytes of them held (always room for one block), in rows of across
  // blocks.
  void Reset(size_t blockBytes, int64_t boundBytes, int32_t across);
  // The block's values, or null when it is not held; a block found becomes
  // the most recently used.
  unsigned char *Find(int32_t column, int32_t row);
  // Room for the block, to be filled by the caller: the least recently
  // used block's buffer, or a new one.  The cache starts with a row of
  // blocks and grows, while the bound allows, only for a block asked for
  // again after it was put out: a pass that reads every block once (a
  // statistics pass over the grid) keeps one row of blocks and faults in
  // no more memory than that, a window read again grows the cache until
  // it holds the window.  New buffers come a row of blocks at a time, in
  // one allocation: blocks of a few hundred kilobytes each allocated alone
  // would each be mapped and unmapped by the C library, their pages
  // faulted in again by every grid opened after.  The block is
  // held from now on; a caller that cannot fill it calls Drop.
  unsigned char *Add(int32_t column, int32_t row);
  void Drop(int32_t column, int32_t row);
  // Forgets every block (the buffers stay for reuse).
  void Clear();

  size_t HeldBytes() const { return index_.size() * blockBytes_; }
  size_t BoundBytes() const { return maxSlots_ * blockBytes_; }

private:
  static constexpr int32_t kNone = -1;
  static uint64_t Key(int32_t column, int32_t row) {
    return static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32 | static_cast<uint32_t>(column);
  }
  struct Slot {
    uint64_t key = 0;
    bool held = false;
    int32_t prev = kNone;  // toward the most recently used
    int32_t next = kNone;  // toward the least recently used
    unsigned char *values = nullptr;  // inside one of the chunks
  };
  void Unlink(int32_t slot);
  void LinkFirst(int32_t slot);
  void Forget(int32_t slot);

  size_t blockBytes_ = 0;
  size_t maxSlots_ = 1;
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<unsigned char[]>> chunks_;
  size_t chunkSlots_ = 1;
  std::vector<int32_t> spare_;  // slots with a buffer and no block
  std::unordered_map<uint64_t, int32_t> index_;
  // Blocks put out to make room, at most as many as the bound holds: one
  // of them asked for again lets the cache grow.
  std::unordered_set<uint64_t> putOut_;
  // The slot last found or added for each column of blocks: rows of a
  // window read line by line ask for the same blocks again and again.
  std::vector<int32_t> recent_;
  int32_t first_ = kNone;
  int32_t last_ = kNone;
};

}  // namespace gdalxgd
