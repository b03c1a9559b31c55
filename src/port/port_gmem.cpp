#include "port/port_gmem.h"
#include "port/port_heap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "port/port_seam.h"

namespace port {
namespace {

struct Block {
  unsigned char *data = nullptr;
  size_t size = 0;
  int32_t locks = 0;
  bool mapped = false;  // a mapping of its own rather than a heap block
  size_t capacity = 0;  // a mapping's length
};

// A freed mapping kept for the next large block.
struct Spare {
  unsigned char *data = nullptr;
  size_t bytes = 0;
};

// Freed mappings kept at once, and their most bytes in all.
constexpr int kSpares = 4;
constexpr size_t kKeepMapped = size_t{64} << 20;

struct Table {
  std::mutex lock;
  std::unordered_map<uintptr_t, Block> blocks;
  uintptr_t next = 0x1000;
  Spare spares[kSpares];
};

std::atomic<MemFault> g_fault{nullptr};

Table &TheTable() {
  static Table *table = new Table;  // outlives every static user
  return *table;
}

bool Faults(MemCall call) {
  MemFault fault = g_fault.load();
  return fault && fault(call);
}

// Blocks of 1 MiB and more are mappings of their own: resizing one moves
// its pages instead of copying them.  A large table that grows step by step
// then costs about what one made at its full size costs.  A block stays a
// mapping once it is one.
constexpr size_t kMapFrom = size_t{1} << 20;

// A mapping is made of whole 2 MiB stretches and starts on a stretch
// boundary, and is marked for huge pages: the system can back each stretch
// with one huge page, so the first touch of a fresh table costs one fault
// per stretch instead of one per page (on a virtual machine each page's
// first touch can cost tens of microseconds).  A mapping that must move to
// grow goes to another boundary, so its huge pages move whole instead of
// being split.
constexpr size_t kStretch = kStretchBytes;

// Freed mappings, up to four of them and 64 MiB in all, are kept with their
// pages for the next blocks that need a mapping: a large table that is freed
// and made again, as a store rebuilt for every file is, reuses its pages
// instead of having fresh ones faulted in and cleared by the system.  Several
// are kept because a job such as a merge frees a few large tables of
// different sizes together (a node table, the indexes beside it) and makes
// them again in its next run: each finds the smallest kept mapping that
// holds it, so a small index does not take the large table's pages.

// Whole stretches for size bytes; at least one, so that a block resized to
// 0 bytes stays a live block, as a heap block does.
size_t MappedBytes(size_t size) { return (std::max<size_t>(size, 1) + kStretch - 1) / kStretch * kStretch; }

// A mapping of from bytes grown to to bytes (both whole stretches), its
// pages kept: in place when the addresses after it are free, else moved to
// a fresh boundary.  Null when memory is short; the mapping is then as it
// was.
unsigned char *GrowStretches(unsigned char *data, size_t from, size_t to) {
  void *p = mremap(data, from, to, 0);
  if (p != MAP_FAILED) return static_cast<unsigned char *>(p);
  unsigned char *target = MapStretches(to);
  if (!target) return nullptr;
  p = mremap(data, from, to, MREMAP_MAYMOVE | MREMAP_FIXED, target);
  if (p == MAP_FAILED) {
    UnmapStretches(target, to);
    return nullptr;
  }
  return static_cast<unsigned char *>(p);
}

// A mapping of at least size bytes in b (data and capacity); false when
// memory is short.  with reused set, the bytes may hold old contents;
// otherwise they are zero.
bool Map(Table &t, size_t size, Block &b, bool &reused) {
  const size_t bytes = MappedBytes(size);
  reused = false;
  // The smallest kept mapping that is large enough, else the largest one,
  // grown.
  int chosen = -1;
  for (int i = 0; i < kSpares; ++i) {
    const Spare &s = t.spares[i];
    if (s.data && s.bytes >= bytes && (chosen < 0 || s.bytes < t.spares[chosen].bytes)) chosen = i;
  }
  for (int i = 0; i < kSpares && chosen < 0; ++i) {
    const Spare &s = t.spares[i];
    if (s.data && (chosen < 0 || s.bytes > t.spares[chosen].bytes)) chosen = i;
  }
  if (chosen >= 0) {
    Spare spare = t.spares[chosen];
    t.spares[chosen] = Spare{};
    unsigned char *p = spare.bytes >= bytes ? spare.data : GrowStretches(spare.data, spare.bytes, bytes);
    if (p) {
      b.data = p;
      b.capacity = std::max(spare.bytes, bytes);
      reused = true;
      return true;
    }
    UnmapStretches(spare.data, spare.bytes);
  }
  unsigned char *p = MapStretches(bytes);
  if (!p) return false;
  b.data = p;
  b.capacity = bytes;
  return true;
}

// Keeps a freed mapping among the spares: the smallest kept ones give way
// to a larger one when there is no free place or the total would pass the
// limit; a mapping smaller than every one kept then is given back.
void Keep(Table &t, unsigned char *data, size_t bytes) {
  while (bytes <= kKeepMapped) {
    size_t total = bytes;
    int empty = -1, smallest = -1;
    for (int i = 0; i < kSpares; ++i) {
      const Spare &s = t.spares[i];
      if (!s.data) {
        empty = i;
        continue;
      }
      total += s.bytes;
      if (smallest < 0 || s.bytes < t.spares[smallest].bytes) smallest = i;
    }
    if (empty >= 0 && total <= kKeepMapped) {
      t.spares[empty] = Spare{data, bytes};
      return;
    }
    if (smallest < 0 || t.spares[smallest].bytes > bytes) break;
    UnmapStretches(t.spares[smallest].data, t.spares[smallest].bytes);
    t.spares[smallest] = Spare{};
  }
  UnmapStretches(data, bytes);
}

void Release(Table &t, const Block &b) {
  if (!b.mapped) {
    std::free(b.data);
    return;
  }
  Keep(t, b.data, b.capacity);
}

// Gives the block size bytes, its first bytes kept and, with zero, the new
// ones zeroed; false with the block unchanged when memory is short.
bool Resize(Table &t, Block &b, size_t size, bool zero) {
  if (b.mapped) {
    const size_t to = MappedBytes(size);
    // Bytes past the block's size and below this may hold old contents; the
    // pages a mapping gains from the system are zero.
    // A block that shrinks below half its mapping gives the rest back.
    size_t dirty = b.capacity;
    if (to > b.capacity) {
      unsigned char *p = GrowStretches(b.data, b.capacity, to);
      if (!p) return false;
      b.data = p;
      b.capacity = to;
    } else if (size < b.size && to < b.capacity / 2) {
      void *p = mremap(b.data, b.capacity, to, 0);
      if (p == MAP_FAILED) return false;
      dirty = to;
      b.capacity = to;
    }
    if (zero && size > b.size) std::memset(b.data + b.size, 0, std::min(size, dirty) - b.size);
    b.size = size;
    return true;
  }
  if (size >= kMapFrom) {
    Block grown = b;
    bool reused;
    if (!Map(t, size, grown, reused)) return false;
    std::memcpy(grown.data, b.data, b.size);
    if (zero && reused) std::memset(grown.data + b.size, 0, size - b.size);
    std::free(b.data);
    grown.mapped = true;
    grown.size = size;
    b = grown;
    return true;
  }
  auto *data = static_cast<unsigned char *>(std::realloc(b.data, size ? size : 1));
  if (!data) return false;
  if (zero && size > b.size) std::memset(data + b.size, 0, size - b.size);
  b.data = data;
  b.size = size;
  return true;
}

}  // namespace

MemHandle MemAlloc(uint32_t flags, size_t size) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  if (Faults(MemCall::Alloc)) return nullptr;
  Block b;
  b.size = size;
  if (size >= kMapFrom) {
    bool reused;
    if (!Map(t, size, b, reused)) return nullptr;
    b.mapped = true;
    if ((flags & kMemZeroInit) && reused) std::memset(b.data, 0, size);
  } else {
    b.data = static_cast<unsigned char *>(std::malloc(size ? size : 1));
    if (!b.data) return nullptr;
    if (flags & kMemZeroInit) std::memset(b.data, 0, size);
  }
  // Handles advance in steps of 8 and wrap only after 2^29 blocks.
  uintptr_t id = t.next;
  do {
    id = (id + 8) & 0x7FFFFFF8u;
    if (id == 0) id = 0x1000;
  } while (t.blocks.count(id));
  t.next = id;
  t.blocks[id] = b;
  return reinterpret_cast<MemHandle>(id);
}

MemHandle MemReAlloc(MemHandle handle, size_t size, uint32_t flags) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.blocks.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.blocks.end() || it->second.locks > 0) return nullptr;
  if (Faults(MemCall::ReAlloc)) return nullptr;
  if (!Resize(t, it->second, size, (flags & kMemZeroInit) != 0)) return nullptr;
  return handle;
}

void *MemLock(MemHandle handle) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.blocks.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.blocks.end() || Faults(MemCall::Lock)) return nullptr;
  ++it->second.locks;
  return it->second.data;
}

bool MemUnlock(MemHandle handle) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.blocks.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.blocks.end() || it->second.locks == 0) return false;
  return --it->second.locks > 0;
}

size_t MemSize(MemHandle handle) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.blocks.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.blocks.end() ? 0 : it->second.size;
}

MemHandle MemFree(MemHandle handle) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.blocks.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.blocks.end()) return handle;
  Release(t, it->second);
  t.blocks.erase(it);
  return nullptr;
}

void SetMemFault(MemFault fault) { g_fault.store(fault); }

size_t MemLiveCount() {
  std::lock_guard<std::mutex> guard(TheTable().lock);
  return TheTable().blocks.size();
}

}  // namespace port
