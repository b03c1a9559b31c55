/*
 * Gives private heaps and raw memory for allocators to carve. Each heap block is obtained from
 * malloc with a Link header in front of it. HeapAlloc and HeapReAlloc chain that link into the
 * heap's circular ring, HeapFree unchains it, and HeapDestroy walks the ring to free whatever is
 * left. For serialised heaps, a HeapGuard holds the heap's mutex around every ring change.
 * MapStretches over-maps anonymous memory and trims it to a stretch boundary; in sanitized builds
 * the Scan calls register stretches as leak-checker roots.
 */
#include "port/port_heap.h"

#include <sys/mman.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define PORT_LEAK_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(PORT_LEAK_CHECKER)
#define PORT_LEAK_CHECKER 1
#endif
#ifdef PORT_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace port {

namespace {

// Every block sits behind a link that chains it into its heap, so that
// destroying a heap finds what it still holds.  The link keeps the block
// aligned to 16 bytes.
struct alignas(16) Link {
  Link *prev;
  Link *next;
};
// Keeps BlockOf(link) on a 16-byte boundary, given that malloc aligns to at least 16 as the next
// assertion demands.
static_assert(sizeof(Link) % 16 == 0, "block link breaks the alignment");
static_assert(alignof(std::max_align_t) >= 16, "malloc does not align to 16 bytes");

// Only meaningful for pointers that BlockOf returned, because the link sits directly before the
// block.
Link *LinkOf(void *block) { return reinterpret_cast<Link *>(static_cast<char *>(block) - sizeof(Link)); }
void *BlockOf(Link *link) { return reinterpret_cast<char *>(link) + sizeof(Link); }

}  // namespace

struct Heap {
  bool serialised;
  std::mutex lock;
  Link ring;  // sentinel of the circular chain of blocks
  size_t count;
};

namespace {

class HeapGuard {
public:
  explicit HeapGuard(Heap *heap) : heap_(heap) {
    if (heap_->serialised) heap_->lock.lock();
  }
  ~HeapGuard() {
    if (heap_->serialised) heap_->lock.unlock();
  }
  HeapGuard(const HeapGuard &) = delete;
  HeapGuard &operator=(const HeapGuard &) = delete;

private:
  Heap *heap_;
};

void Chain(Heap *heap, Link *link) {
  link->next = heap->ring.next;
  link->prev = &heap->ring;
  heap->ring.next->prev = link;
  heap->ring.next = link;
  ++heap->count;
}

void Unchain(Heap *heap, Link *link) {
  link->prev->next = link->next;
  link->next->prev = link->prev;
  --heap->count;
}

// Refuses sizes whose addition of the link would wrap, e.g. SIZE_MAX - 8 with a 16-byte link.
bool TooLarge(size_t size) { return size > SIZE_MAX - sizeof(Link); }

}  // namespace

Heap *HeapCreate(bool serialised) {
  Heap *heap = new (std::nothrow) Heap;
  if (!heap) return nullptr;
  heap->serialised = serialised;
  heap->ring.prev = heap->ring.next = &heap->ring;
  heap->count = 0;
  return heap;
}

void HeapDestroy(Heap *heap) {
  if (!heap) return;
  Link *link = heap->ring.next;
  while (link != &heap->ring) {
    Link *next = link->next;
    std::free(link);
    link = next;
  }
  delete heap;
}

void *HeapAlloc(Heap *heap, size_t size) {
  if (TooLarge(size)) return nullptr;
  // Allocated before the guard is taken, so the lock covers only the ring update.
  auto *link = static_cast<Link *>(std::malloc(sizeof(Link) + size));
  if (!link) return nullptr;
  HeapGuard guard(heap);
  Chain(heap, link);
  return BlockOf(link);
}

void *HeapReAlloc(Heap *heap, void *block, size_t size) {
  if (!block) return HeapAlloc(heap, size);
  if (TooLarge(size)) return nullptr;
  HeapGuard guard(heap);
  Link *link = LinkOf(block);
  // Unchained first because realloc may move the link and leave its neighbours pointing at freed
  // memory; on failure the untouched link is chained back.
  Unchain(heap, link);
  auto *moved = static_cast<Link *>(std::realloc(link, sizeof(Link) + size));
  if (!moved) {
    Chain(heap, link);
    return nullptr;
  }
  Chain(heap, moved);
  return BlockOf(moved);
}

void HeapFree(Heap *heap, void *block) {
  if (!block) return;
  Link *link = LinkOf(block);
  {
    HeapGuard guard(heap);
    Unchain(heap, link);
  }
  // Freed after the guard's scope ends, since the block is no longer reachable through the ring.
  std::free(link);
}

size_t HeapBlockCount(Heap *heap) {
  HeapGuard guard(heap);
  return heap->count;
}

unsigned char *MapStretches(size_t bytes) {
  void *p = mmap(nullptr, bytes + kStretchBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(p);
  // Rounds up to the next 2 MiB boundary; the mask works because kStretchBytes is a power of two.
  const uintptr_t aligned = (start + kStretchBytes - 1) & ~(kStretchBytes - 1);
  if (aligned > start) munmap(p, aligned - start);
  // Example: a start 0x100000 past a boundary trims a head of 0x100000 above and a tail of
  // 0x100000 here; head plus tail always equals the extra kStretchBytes mapped.
  const size_t tail = start + bytes + kStretchBytes - (aligned + bytes);
  if (tail > 0) munmap(reinterpret_cast<void *>(aligned + bytes), tail);
  madvise(reinterpret_cast<void *>(aligned), bytes, MADV_HUGEPAGE);
  return reinterpret_cast<unsigned char *>(aligned);
}

void UnmapStretches(void *at, size_t bytes) { munmap(at, bytes); }

#ifdef PORT_LEAK_CHECKER
void ScanStretches(void *at, size_t bytes) { __lsan_register_root_region(at, bytes); }
void UnscanStretches(void *at, size_t bytes) { __lsan_unregister_root_region(at, bytes); }
#else
void ScanStretches(void *, size_t) {}
void UnscanStretches(void *, size_t) {}
#endif

}  // namespace port
