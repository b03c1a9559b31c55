#include "port/port_gmem.h"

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

}  // namespace

MemHandle MemAlloc(uint32_t flags, size_t size) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  if (Faults(MemCall::Alloc)) return nullptr;
  auto *data = static_cast<unsigned char *>(std::malloc(size ? size : 1));
  if (!data) return nullptr;
  if (flags & kMemZeroInit) std::memset(data, 0, size);
  // Handles advance in steps of 8 and wrap only after 2^29 blocks.
  uintptr_t id = t.next;
  do {
    id = (id + 8) & 0x7FFFFFF8u;
    if (id == 0) id = 0x1000;
  } while (t.blocks.count(id));
  t.next = id;
  t.blocks[id] = Block{data, size, 0};
  return reinterpret_cast<MemHandle>(id);
}

MemHandle MemReAlloc(MemHandle handle, size_t size, uint32_t flags) {
  Table &t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.blocks.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.blocks.end() || it->second.locks > 0) return nullptr;
  if (Faults(MemCall::ReAlloc)) return nullptr;
  Block &b = it->second;
  auto *data = static_cast<unsigned char *>(std::realloc(b.data, size ? size : 1));
  if (!data) return nullptr;
  if ((flags & kMemZeroInit) && size > b.size) std::memset(data + b.size, 0, size - b.size);
  b.data = data;
  b.size = size;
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
  std::free(it->second.data);
  t.blocks.erase(it);
  return nullptr;
}

void SetMemFault(MemFault fault) { g_fault.store(fault); }

size_t MemLiveCount() {
  std::lock_guard<std::mutex> guard(TheTable().lock);
  return TheTable().blocks.size();
}

}  // namespace port
