#include "port/port_gmem.h"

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
};

struct Table {
  std::mutex lock;
  std::unordered_map<uintptr_t, Block> blocks;
  uintptr_t next = 0x1000;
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
// its pages instead of copying them, pages it gains are zero already, and
// its whole 2 MiB stretches may be huge pages where the system offers them.
// A large table that grows step by step then costs about what one made at
// its full size costs.  A block stays a mapping once it is one.
constexpr size_t kMapFrom = size_t{1} << 20;

// A mapping holds at least one page, so that a block resized to 0 bytes
// stays a live block, as a heap block does.
size_t MappedBytes(size_t size) {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (std::max<size_t>(size, 1) + page - 1) / page * page;
}

unsigned char *Map(size_t size) {
  void *p = mmap(nullptr, MappedBytes(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, MappedBytes(size), MADV_HUGEPAGE);
  return static_cast<unsigned char *>(p);
}

void Release(const Block &b) {
  if (b.mapped) {
    munmap(b.data, MappedBytes(b.size));
  } else {
    std::free(b.data);
  }
}

// Gives the block size bytes, its first bytes kept and, with zero, the new
// ones zeroed; false with the block unchanged when memory is short.
bool Resize(Block &b, size_t size, bool zero) {
  unsigned char *data;
  if (b.mapped) {
    const size_t from = MappedBytes(b.size), to = MappedBytes(size);
    void *p = from == to ? b.data : mremap(b.data, from, to, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) return false;
    data = static_cast<unsigned char *>(p);
    // Only the rest of the old last page can hold old bytes.
    if (zero && size > b.size) std::memset(data + b.size, 0, std::min(size, from) - b.size);
  } else if (size >= kMapFrom) {
    data = Map(size);
    if (!data) return false;
    std::memcpy(data, b.data, std::min(size, b.size));
    std::free(b.data);
    b.mapped = true;
  } else {
    data = static_cast<unsigned char *>(std::realloc(b.data, size ? size : 1));
    if (!data) return false;
    if (zero && size > b.size) std::memset(data + b.size, 0, size - b.size);
  }
  b.data = data;
  b.size = size;
  return true;
}

}  // namespace

MemHandle MemAlloc(uint32_t flags, size_t size) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  if (Faults(MemCall::Alloc)) return nullptr;
  const bool mapped = size >= kMapFrom;
  auto *data = mapped ? Map(size) : static_cast<unsigned char *>(std::malloc(size ? size : 1));
  if (!data) return nullptr;
  if ((flags & kMemZeroInit) && !mapped) std::memset(data, 0, size);
  // Handles advance in steps of 8 and wrap only after 2^29 blocks.
  uintptr_t id = t.next;
  do {
    id = (id + 8) & 0x7FFFFFF8u;
    if (id == 0) id = 0x1000;
  } while (t.blocks.count(id));
  t.next = id;
  t.blocks[id] = Block{data, size, 0, mapped};
  return reinterpret_cast<MemHandle>(id);
}

MemHandle MemReAlloc(MemHandle handle, size_t size, uint32_t flags) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.blocks.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.blocks.end() || it->second.locks > 0) return nullptr;
  if (Faults(MemCall::ReAlloc)) return nullptr;
  if (!Resize(it->second, size, (flags & kMemZeroInit) != 0)) return nullptr;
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
  Release(it->second);
  t.blocks.erase(it);
  return nullptr;
}

void SetMemFault(MemFault fault) { g_fault.store(fault); }

size_t MemLiveCount() {
  std::lock_guard<std::mutex> guard(TheTable().lock);
  return TheTable().blocks.size();
}

}  // namespace port
