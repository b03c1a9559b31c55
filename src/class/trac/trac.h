// trac: thread-safe tracking of live values.
//
// A tracker records values (typically pointers to live resources) with the
// function, source file and line that created them, the names and lines of
// up to six trace frames of the creator's caller chain and a fixed number of
// bytes of user data per entry.  It lives on a private heap of its own and
// grows in pages of 256 entries.  A caller chain is kept once in the
// tracker's chain table however many entries record it; an entry holds its
// number.  Threads of a free-list tracker take
// indexes from stashes of their own without a lock and refill them from
// shards, each with its lock; walks over all entries, the live count among
// them, hold every shard's lock.  A caller that empties and fills one entry
// again and again (a block that is freed and handed out anew) may keep its
// index (Vacate, bRefill) and so never touch a free list.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "trace.h"

// Number of caller frames an entry records.
constexpr int32_t kTraceNames_TRAC = 6;

// Called by Enum for every live entry, under the tracker's lock.  The texts
// are copies: a text that was not readable printable text shorter than 200
// bytes is handed over empty.  The result is not used.
using TRACENUM = int16_t (*)(void *context, void *value, void *userData, const char *function,
                             const char *file, int32_t line, int32_t count,
                             const char *const *names, const int32_t *lines);

// One entry.  The fields are written without a lock by the thread that
// owns the entry and read by walks and look-ups of other threads: each is a
// word of its own, stored and loaded whole (plain moves on this processor).
// The value is stored last when an entry is filled, with release order, so
// that a walk that sees the value sees the rest of the entry.  Two entries
// fill a cache line: its pages are aligned to a line.
struct alignas(32) EntryTRAC {
  std::atomic<void *> value;  // null: entry free
  std::atomic<const char *> file;
  std::atomic<const char *> function;
  std::atomic<int32_t> line;
  std::atomic<int32_t> chain;  // the caller chain's number in the chain table
};
static_assert(sizeof(EntryTRAC) == 32, "two entries to a cache line");

// A page of 256 entries and their user data.
struct PageTRAC {
  EntryTRAC *entries;  // inside entriesBlock, aligned to a cache line
  void *entriesBlock;  // null: the entries lie in one of the tracker's stretches
  unsigned char *user;
  int32_t shard;  // the shard whose free list holds the page's free entries
};

// A caller chain, outermost frame first: names and lines, null names with
// line 0 after the frames when there were fewer than six.  Chain 0 of every
// tracker has no frames.
struct ChainTRAC {
  const char *names[kTraceNames_TRAC];
  int32_t lines[kTraceNames_TRAC];
};

// The caller chains that the calling thread recorded last, found by their
// innermost frame: most entries record a chain that their thread recorded
// just before, and find its number here without a look-up in the table.
struct ChainCacheTRAC {
  uint64_t serial;  // the tracker's serial number; 0: unused
  const ChainTRAC *chain;
  int32_t number;
};
constexpr int32_t kChainCache_TRAC = 8;
extern constinit thread_local ChainCacheTRAC t_chainCache_TRAC[kChainCache_TRAC]
    __attribute__((tls_model("initial-exec")));

class ITRAC {
public:
  virtual ~ITRAC() {}
  // Deletes the tracker.
  virtual void Release() = 0;
  // Adds an entry: with a free list the tracker picks the index, otherwise
  // *index is the index to use.  The index is stored in *index and returned.
  virtual int32_t lAdd(int32_t *index, void *value, const char *function, const char *file,
                       int32_t line, const void *userData) = 0;
  // Removes the entry at index, giving back its value and user data (either
  // pointer may be null).  A free entry, or an index outside the table,
  // gives back a null value and changes nothing.
  virtual void DelIndex(int32_t index, void **value, void *userData) = 0;
  // Empties a live entry like DelIndex, but the index stays with the
  // caller, who fills the entry again with bRefill: it never returns to
  // the free list.  Inline, without a lock: a path of every small block of
  // the memory pool.
  void Vacate(int32_t index, void **value, void *userData) {
    if (!InTable(index)) {
      if (value) *value = nullptr;
      return;
    }
    EntryTRAC &e = At(index);
    void *held = e.value.load(std::memory_order_acquire);
    if (value) *value = held;
    if (!held) return;
    if (userData && userSize_ > 0) CopyUser(userData, UserAt(index));
    e.value.store(nullptr, std::memory_order_relaxed);
  }
  // Fills an entry that Vacate emptied, as Set does; false, with nothing
  // changed, when the index is outside the table or the entry is not empty.
  bool bRefill(int32_t index, void *value, const char *function, const char *file, int32_t line,
               const void *userData) {
    if (!InTable(index) || At(index).value.load(std::memory_order_relaxed) != nullptr) return false;
    Fill(index, value, function, file, line, lOwnChain(), userData);
    return true;
  }
  // Adds an entry without function, file and line.
  virtual void AddValue(void *value, const void *userData) = 0;
  // Removes the first entry that holds value: its index, -1 when no entry
  // holds it, -2 for a null value.
  virtual int32_t lDelValue(void *value, void *userData) = 0;
  // Replaces an entry's value, function, file, line and caller chain, and
  // its user data when userData is not null.
  virtual void Set(int32_t index, void *value, const char *function, const char *file,
                   int32_t line, const void *userData) = 0;
  // Reads an entry (any output pointer may be null).  An index outside the
  // table reads as a free entry.
  virtual void Get(int32_t index, void **value, const char **function, const char **file,
                   int32_t *line, void *userData) = 0;
  // Number of live entries (those holding a value), counted under every
  // shard's lock: exact whenever no thread adds or removes entries meanwhile.
  virtual int32_t lCount() = 0;
  // Calls the callback for every live entry in index order.
  virtual void Enum(void *context, TRACENUM callback) = 0;

  // A new tracker, or null when it cannot be allocated.  With freeList set
  // the tracker assigns indexes; traceSkip innermost trace frames are left
  // out of every recorded caller chain.
  static ITRAC *ipCreate(int16_t freeList, int32_t userSize, int32_t traceSkip);

protected:
  ITRAC(int32_t userSize, int32_t traceSkip, uint64_t serial)
      : userSize_(userSize < 0 ? 0 : userSize), traceSkip_(traceSkip), serial_(serial) {}

  static constexpr int32_t kPageEntries = 256;
  static constexpr int32_t kGroupPages = 4096;
  static constexpr int32_t kGroups = 2048;  // 2^31 entries in all

  // Indexes in the table are never negative: the arithmetic is unsigned.
  PageTRAC &PageOf(int32_t index) {
    const uint32_t page = static_cast<uint32_t>(index) / kPageEntries;
    return groups_[page / kGroupPages].load(std::memory_order_acquire)[page % kGroupPages];
  }
  static uint32_t SlotOf(int32_t index) { return static_cast<uint32_t>(index) % kPageEntries; }
  EntryTRAC &At(int32_t index) { return PageOf(index).entries[SlotOf(index)]; }
  unsigned char *UserAt(int32_t index) {
    return PageOf(index).user + static_cast<size_t>(SlotOf(index)) * static_cast<size_t>(userSize_);
  }
  // Copies one entry's user data; a single word, the memory pool's, without
  // a call.
  void CopyUser(void *to, const void *from) const {
    if (userSize_ == sizeof(int32_t)) std::memcpy(to, from, sizeof(int32_t));
    else std::memcpy(to, from, static_cast<size_t>(userSize_));
  }
  bool InTable(int32_t index) const { return index >= 0 && index < capacity_.load(std::memory_order_acquire); }

  // Fills the entry, with the number of its caller chain.
  void Fill(int32_t index, void *value, const char *function, const char *file, int32_t line,
            int32_t chain, const void *userData) {
    constexpr auto relaxed = std::memory_order_relaxed;
    EntryTRAC &e = At(index);
    e.function.store(function, relaxed);
    e.file.store(file, relaxed);
    e.line.store(line, relaxed);
    // Release: a walk that reads the number also sees the chain it names.
    e.chain.store(chain, std::memory_order_release);
    if (userData && userSize_ > 0) CopyUser(UserAt(index), userData);
    e.value.store(value, std::memory_order_release);
  }
  // The number of the calling thread's caller chain: the frames that
  // GetCallerFrames_SYS gives, the innermost six below the skipped ones.
  int32_t lOwnChain() {
    const TraceStack *stack = pPeekThreadStack_SYS();
    const int32_t available = stack ? stack->depth - traceSkip_ : 0;
    if (available <= 0) return 0;
    const int32_t count = available < kTraceNames_TRAC ? available : kTraceNames_TRAC;
    const TraceEntry *from = stack->entries + (available - count);
    const TraceEntry &inner = from[count - 1];
    const auto key = reinterpret_cast<uintptr_t>(inner.name) ^ static_cast<uint32_t>(inner.line);
    ChainCacheTRAC &cached = t_chainCache_TRAC[(key ^ (key >> 7) ^ static_cast<uint32_t>(count)) % kChainCache_TRAC];
    if (cached.serial == serial_ && bSameChain(*cached.chain, from, count)) return cached.number;
    return lCacheChain(cached);
  }
  static bool bSameChain(const ChainTRAC &chain, const TraceEntry *from, int32_t count) {
    if (count == kTraceNames_TRAC) [[likely]] {
      bool same = true;
      for (int32_t k = 0; k < kTraceNames_TRAC; ++k)
        same &= chain.names[k] == from[k].name && chain.lines[k] == from[k].line;
      return same;
    }
    for (int32_t k = 0; k < kTraceNames_TRAC; ++k) {
      const char *name = k < count ? from[k].name : nullptr;
      const int32_t line = k < count ? from[k].line : 0;
      if (chain.names[k] != name || chain.lines[k] != line) return false;
    }
    return true;
  }
  // The number of the calling thread's caller chain, looked up or added,
  // and kept in the thread's cache.
  virtual int32_t lCacheChain(ChainCacheTRAC &cached) = 0;
  // The number of the chain, looked up or added.
  virtual int32_t lChainNumber(const ChainTRAC &chain) = 0;

  const int32_t userSize_;
  const int32_t traceSkip_;
  const uint64_t serial_;  // no two trackers of the process have the same
  std::atomic<int32_t> capacity_{0};
  std::atomic<PageTRAC *> groups_[kGroups] = {};
};
