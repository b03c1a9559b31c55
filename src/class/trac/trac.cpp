// The tracker: pages of 256 entries on a private heap, a free list of
// indexes, and a table of the caller chains, taken from the calling
// thread's trace stack, that the entries record.
// The tracker opens no trace frame: the caller chain it records is counted
// from the innermost frame of its caller.
#include "trac/trac.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "gs/gs.h"
#include "port/port_heap.h"
#include "port/port_probe.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kTextSize = 1040;      // function name and source file
constexpr int32_t kNameSize = 64;        // caller names
constexpr int32_t kReadableLimit = 200;  // texts at least this long are not used

constexpr auto kRelaxed = std::memory_order_relaxed;

// The lock of a shard: taken by one atomic exchange and released by one
// store, which matters on a path that every allocation takes.  The owner
// may take it again (an Enum callback may use the tracker); a waiting
// thread yields its processor.
class ShardLock {
public:
  void Lock() {
    const void *me = &t_identity;
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    while (taken_.exchange(1, std::memory_order_acquire) != 0)
      while (taken_.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  void Unlock() {
    if (--depth_ > 0) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    taken_.store(0, std::memory_order_release);
  }

private:
  static thread_local char t_identity;
  std::atomic<uint32_t> taken_{0};
  std::atomic<const void *> owner_{nullptr};
  int32_t depth_ = 0;
};
thread_local char ShardLock::t_identity;

class ShardGuard {
public:
  explicit ShardGuard(ShardLock &lock) : lock_(lock) { lock_.Lock(); }
  ~ShardGuard() { lock_.Unlock(); }
  ShardGuard(const ShardGuard &) = delete;
  ShardGuard &operator=(const ShardGuard &) = delete;

private:
  ShardLock &lock_;
};

// Copies text into out (size bytes, always terminated) when it is readable
// printable text shorter than 200 bytes; otherwise out is empty.
void CopyPrintable(char *out, int32_t size, const char *text) {
  out[0] = '\0';
  if (!text) return;
  char probe[kReadableLimit];
  size_t readable = port::CopyReadable(probe, text, sizeof probe);
  size_t length = 0;
  while (length < readable && probe[length] != '\0') {
    auto c = static_cast<unsigned char>(probe[length]);
    if (c < 32 || c > 127) return;
    ++length;
  }
  if (length == readable) return;  // no terminator within the readable 200 bytes
  strcpyNoTrace_SYS(out, probe, size);
}

}  // namespace

// Threads of a free-list tracker keep a stash of free indexes of their own:
// adding an entry takes an index from the stash and fills the entry, and
// removing one puts its index back, with no lock.  A stash is refilled from
// and spills into shards: each shard has its lock and its free list, so
// that threads meeting there rarely wait on one another; a thread that ends
// hands its indexes back to the tracker.
// The pages are reached through a directory of fixed place, so finding an
// entry needs no lock of the table as a whole.
class TRAC;

constinit thread_local ChainCacheTRAC t_chainCache_TRAC[kChainCache_TRAC] __attribute__((tls_model("initial-exec"))) = {};

namespace {

constexpr int32_t kStashSize = 64;   // indexes a thread keeps
constexpr int32_t kStashBatch = 32;  // indexes moved at a time
constexpr int32_t kStashSlots = 8;   // trackers a thread keeps stashes for

struct Stash {
  TRAC *tracker;    // null: slot unused
  uint64_t serial;  // the tracker's serial number, so that a new tracker at the address of one that is gone is not taken for it
  int32_t count;
  int32_t indices[kStashSize];  // the next index to hand out is the last
};

struct ThreadStashes {
  Stash slots[kStashSlots];
};
thread_local ThreadStashes t_stashes;

// Hands the calling thread's stashes back when the thread ends.
struct StashExit {
  ~StashExit();
};
thread_local StashExit t_stashExit;

// The trackers that exist, so that a thread that ends touches none that is
// gone.
std::mutex g_trackersLock;
TRAC *g_trackers = nullptr;
std::atomic<uint64_t> g_trackerSerial{0};

}  // namespace

class TRAC final : public ITRAC {
public:
  TRAC(int16_t freeList, int32_t userSize, int32_t traceSkip);
  ~TRAC() override;

  void Release() override { delete this; }
  int32_t lAdd(int32_t *index, void *value, const char *function, const char *file, int32_t line,
               const void *userData) override;
  void DelIndex(int32_t index, void **value, void *userData) override;
  void AddValue(void *value, const void *userData) override;
  int32_t lDelValue(void *value, void *userData) override;
  void Set(int32_t index, void *value, const char *function, const char *file, int32_t line,
           const void *userData) override;
  void Get(int32_t index, void **value, const char **function, const char **file, int32_t *line,
           void *userData) override;
  int32_t lCount() override;
  void Enum(void *context, TRACENUM callback) override;
  int32_t lCacheChain(ChainCacheTRAC &cached) override;
  int32_t lChainNumber(const ChainTRAC &chain) override;

  // Takes the stash of an ending thread back; the caller holds the lock of
  // the trackers that exist.
  void RetireStash(Stash &stash);
  // Whether the tracker with this serial number still exists; the caller
  // holds the lock of the trackers that exist.
  static bool bExists(const TRAC *tracker, uint64_t serial);

private:
  static constexpr int32_t kShards = 16;

  struct alignas(64) Shard {
    ShardLock lock;
    int32_t *free = nullptr;  // free indexes, the next to hand out last
    int32_t count = 0;
    int32_t capacity = 0;
  };

  // The shard of the calling thread, and that of an entry's page.
  Shard &OwnShard();
  Shard &ShardOf(int32_t index) { return shards_[PageOf(index).shard]; }
  // The calling thread's stash for this tracker, or null when the thread
  // has no room for one (it then works through the shards).
  Stash *OwnStash() {
    for (Stash &stash : t_stashes.slots)
      if (stash.tracker == this && stash.serial == serial_) return &stash;
    return AttachStash();
  }
  Stash *AttachStash();
  void Refill(Stash &stash);
  void Spill(Stash &stash);
  // Puts an index freed by the calling thread into its stash.
  void StashIndex(Stash &stash, int32_t index) {
    if (stash.count == kStashSize) Spill(stash);
    stash.indices[stash.count++] = index;
  }
  void AddPage(int32_t shard);
  // Makes room for at least size free indexes in the shard, whose lock the
  // caller holds; the process ends when there is no memory for it.
  void Reserve(Shard &shard, int32_t size);
  void Push(Shard &shard, int32_t index) {
    if (shard.count == shard.capacity) Reserve(shard, shard.count + 1);
    shard.free[shard.count++] = index;
  }
  int32_t TakeIndex(Shard &shard, int32_t requested);
  ChainTRAC CallerChain() const {
    ChainTRAC chain;
    GetCallerFrames_SYS(chain.names, chain.lines, kTraceNames_TRAC, traceSkip_);
    return chain;
  }
  void Free(Shard &shard, int32_t index, void *userData);
  // The paths of lAdd and DelIndex that take a shard's lock, kept out of
  // the lock-free ones.
  [[gnu::noinline]] int32_t lAddLocked(int32_t *index, void *value, const char *function,
                                       const char *file, int32_t line, const void *userData);
  [[gnu::noinline]] void DelIndexLocked(int32_t index, void **value, void *userData);
  void LockAll() {
    for (int32_t i = 0; i < shardCount_; ++i) shards_[i].lock.Lock();
  }
  void UnlockAll() {
    for (int32_t i = shardCount_; i-- > 0;) shards_[i].lock.Unlock();
  }

  int16_t freeList_;
  int32_t shardCount_;
  Shard shards_[kShards];
  SYNC *growSync_;  // page growth and the private heap
  port::Heap *heap_;
  int32_t pageCount_ = 0;
  // A tracker of many entries takes the entries of its further pages from
  // stretches of memory marked for huge pages, one page after the other:
  // the entries of nearby indexes then lie in the same huge page, and the
  // entries of blocks in use take a few translation entries instead of one
  // per page, however far apart a busy past left their indexes.  A small
  // tracker keeps its pages on its heap and costs no stretch.  Each stretch
  // begins with the address of the one before it.
  static constexpr int32_t kStretchFromPages = 32;
  static constexpr size_t kStretchHeadBytes = 64;
  unsigned char *stretch_ = nullptr;  // the latest stretch
  size_t stretchUsed_ = 0;
  EntryTRAC *StretchPage();
  // The chain table: chains in chunks that never move, and an index of
  // them by their hash.
  static constexpr int32_t kChainChunk = 1024;
  static constexpr int32_t kChainChunks = 4096;
  struct ChainIndex {
    ChainIndex *older;  // the index it replaced
    uint32_t mask;      // slots minus one
    std::atomic<int32_t> slots[1];
  };
  const ChainTRAC &ChainAt(int32_t number) const {
    return chainChunks_[number / kChainChunk].load(std::memory_order_acquire)[number % kChainChunk];
  }
  int32_t lFindChain(const ChainIndex *index, const ChainTRAC &chain, uint64_t hash);
  ChainIndex *NewChainIndex(uint32_t capacity);
  static void PutChain(ChainIndex *index, uint64_t hash, int32_t number);
  std::mutex chainLock_;  // adding chains
  int32_t chainCount_ = 0;
  std::atomic<ChainTRAC *> chainChunks_[kChainChunks] = {};
  std::atomic<ChainIndex *> chainIndex_{nullptr};
  std::mutex stashLock_;      // the indexes that ended threads left
  int32_t *spare_ = nullptr;  // free indexes of the stashes of ended threads
  int32_t spareCount_ = 0;
  int32_t spareCapacity_ = 0;
  TRAC *nextTracker_ = nullptr;  // the trackers that exist, under their lock
};

namespace {

StashExit::~StashExit() {
  std::lock_guard<std::mutex> guard(g_trackersLock);
  for (Stash &stash : t_stashes.slots) {
    if (stash.tracker && TRAC::bExists(stash.tracker, stash.serial)) stash.tracker->RetireStash(stash);
    stash.tracker = nullptr;
    stash.count = 0;
  }
}

}  // namespace

bool TRAC::bExists(const TRAC *tracker, uint64_t serial) {
  for (const TRAC *t = g_trackers; t; t = t->nextTracker_)
    if (t == tracker) return t->serial_ == serial;
  return false;
}

TRAC::Shard &TRAC::OwnShard() {
  if (shardCount_ == 1) return shards_[0];
  static std::atomic<uint32_t> next{0};
  thread_local uint32_t mine = next.fetch_add(1, std::memory_order_relaxed);
  return shards_[mine % kShards];
}

TRAC::TRAC(int16_t freeList, int32_t userSize, int32_t traceSkip)
    : ITRAC(userSize, traceSkip, g_trackerSerial.fetch_add(1) + 1),
      freeList_(freeList),
      shardCount_(freeList ? kShards : 1) {
  growSync_ = hCreat_SYNC();
  Assert_SYS(growSync_ != nullptr);
  heap_ = port::HeapCreate(false);
  Assert_SYS(heap_ != nullptr);
  // Chain 0, the chain without frames.
  static_cast<void>(lChainNumber(ChainTRAC{}));
  std::lock_guard<std::mutex> guard(g_trackersLock);
  nextTracker_ = g_trackers;
  g_trackers = this;
}

TRAC::~TRAC() {
  {
    std::lock_guard<std::mutex> guard(g_trackersLock);
    for (TRAC **link = &g_trackers; *link; link = &(*link)->nextTracker_) {
      if (*link == this) {
        *link = nextTracker_;
        break;
      }
    }
  }
  // The calling thread's stash goes with the tracker; those of other
  // threads are known stale by the serial number.
  for (Stash &stash : t_stashes.slots)
    if (stash.tracker == this && stash.serial == serial_) {
      stash.tracker = nullptr;
      stash.count = 0;
    }
  Destr_SYNC(growSync_);
  for (Shard &shard : shards_)
    if (shard.free) port::HeapFree(heap_, shard.free);
  if (spare_) port::HeapFree(heap_, spare_);
  for (int32_t i = 0; i < pageCount_; ++i) {
    PageTRAC &page = groups_[i / kGroupPages].load()[i % kGroupPages];
    // Entries in a stretch have no block of their own.
    port::HeapFree(heap_, page.entriesBlock);
    port::HeapFree(heap_, page.user);
  }
  for (unsigned char *stretch = stretch_; stretch;) {
    unsigned char *before = nullptr;
    std::memcpy(&before, stretch, sizeof before);
    port::UnscanStretches(stretch, port::kStretchBytes);
    port::UnmapStretches(stretch, port::kStretchBytes);
    stretch = before;
  }
  for (auto &group : groups_)
    if (group.load()) port::HeapFree(heap_, group.load());
  for (auto &chunk : chainChunks_)
    if (chunk.load()) port::HeapFree(heap_, chunk.load());
  for (ChainIndex *index = chainIndex_.load(); index;) {
    ChainIndex *older = index->older;
    port::HeapFree(heap_, index);
    index = older;
  }
  port::HeapDestroy(heap_);
}

namespace {

uint64_t ChainHash(const ChainTRAC &chain) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int32_t k = 0; k < kTraceNames_TRAC; ++k) {
    h = (h ^ reinterpret_cast<uintptr_t>(chain.names[k])) * 0xFF51AFD7ED558CCDull;
    h = (h ^ static_cast<uint32_t>(chain.lines[k])) * 0xC4CEB9FE1A85EC53ull;
  }
  return h ^ (h >> 29);
}

bool SameChain(const ChainTRAC &a, const ChainTRAC &b) {
  for (int32_t k = 0; k < kTraceNames_TRAC; ++k)
    if (a.names[k] != b.names[k] || a.lines[k] != b.lines[k]) return false;
  return true;
}

}  // namespace

// The number of the chain in the index, or -1.  The slots hold chain
// numbers plus one (0: empty) and are set once, after their chain.
int32_t TRAC::lFindChain(const ChainIndex *index, const ChainTRAC &chain, uint64_t hash) {
  for (uint32_t i = static_cast<uint32_t>(hash) & index->mask;; i = (i + 1) & index->mask) {
    const int32_t slot = index->slots[i].load(std::memory_order_acquire);
    if (slot == 0) return -1;
    if (SameChain(ChainAt(slot - 1), chain)) return slot - 1;
  }
}

// Puts the chain's number into the first empty slot from its hash, after
// the chain itself: a reader that finds the number finds the chain.
void TRAC::PutChain(ChainIndex *index, uint64_t hash, int32_t number) {
  uint32_t i = static_cast<uint32_t>(hash) & index->mask;
  while (index->slots[i].load(std::memory_order_relaxed) != 0) i = (i + 1) & index->mask;
  index->slots[i].store(number + 1, std::memory_order_release);
}

// A new index of the chains with room for capacity slots, or null.
TRAC::ChainIndex *TRAC::NewChainIndex(uint32_t capacity) {
  ScopedLock_SYNC grow(growSync_);
  const size_t bytes = offsetof(ChainIndex, slots) + sizeof(std::atomic<int32_t>) * capacity;
  auto *index = static_cast<ChainIndex *>(port::HeapAlloc(heap_, bytes));
  if (!index) return nullptr;
  index->older = nullptr;
  index->mask = capacity - 1;
  for (uint32_t i = 0; i < capacity; ++i) new (&index->slots[i]) std::atomic<int32_t>(0);
  return index;
}

// Looked up without a lock: chains and the slots that point at them are
// written before they are published and never change.  A chain that is not
// there is added under the chain lock, and the index doubles (into a new
// index, the old ones staying for readers that still hold them) when it is
// half full.
int32_t TRAC::lChainNumber(const ChainTRAC &chain) {
  const uint64_t hash = ChainHash(chain);
  if (const ChainIndex *index = chainIndex_.load(std::memory_order_acquire)) {
    const int32_t found = lFindChain(index, chain, hash);
    if (found >= 0) return found;
  }
  std::lock_guard<std::mutex> guard(chainLock_);
  ChainIndex *index = chainIndex_.load(std::memory_order_relaxed);
  if (index) {
    const int32_t found = lFindChain(index, chain, hash);
    if (found >= 0) return found;
  }
  const int32_t number = chainCount_;
  if (number >= kChainChunk * kChainChunks) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd2");
  std::atomic<ChainTRAC *> &chunk = chainChunks_[number / kChainChunk];
  if (!chunk.load(std::memory_order_relaxed)) {
    ScopedLock_SYNC grow(growSync_);
    auto *chains = static_cast<ChainTRAC *>(port::HeapAlloc(heap_, sizeof(ChainTRAC) * kChainChunk));
    if (!chains) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd2");
    chunk.store(chains, std::memory_order_release);
  }
  chunk.load(std::memory_order_relaxed)[number % kChainChunk] = chain;
  ++chainCount_;
  const uint32_t capacity = index ? index->mask + 1 : 0;
  if (static_cast<uint32_t>(chainCount_) * 2 > capacity) {
    ChainIndex *grown = NewChainIndex(capacity ? capacity * 2 : 64);
    if (!grown) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd2");
    for (int32_t n = 0; n < chainCount_; ++n) PutChain(grown, ChainHash(ChainAt(n)), n);
    grown->older = index;
    chainIndex_.store(grown, std::memory_order_release);
    return number;
  }
  PutChain(index, hash, number);
  return number;
}

int32_t TRAC::lCacheChain(ChainCacheTRAC &cached) {
  const int32_t number = lChainNumber(CallerChain());
  cached = ChainCacheTRAC{serial_, &ChainAt(number), number};
  return number;
}

Stash *TRAC::AttachStash() {
  if (!freeList_) return nullptr;
  // Makes sure the stashes are handed back when the thread ends.
  StashExit *exit = &t_stashExit;
  static_cast<void>(exit);
  Stash *chosen = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_trackersLock);
    for (Stash &stash : t_stashes.slots) {
      // A stash of a tracker that is gone is free again.
      if (stash.tracker && !bExists(stash.tracker, stash.serial)) stash.tracker = nullptr;
      if (!stash.tracker && !chosen) chosen = &stash;
    }
  }
  if (!chosen) return nullptr;
  chosen->count = 0;
  chosen->serial = serial_;
  chosen->tracker = this;
  return chosen;
}

// The indexes go to the spare list rather than to a shard: a thread that
// ends holds the lock of the trackers that exist, and taking a shard's lock
// under it could wait on an Enum callback that waits for that lock.
void TRAC::RetireStash(Stash &stash) {
  std::lock_guard<std::mutex> guard(stashLock_);
  if (spareCount_ + stash.count > spareCapacity_) {
    ScopedLock_SYNC grow(growSync_);
    int32_t capacity = spareCapacity_ > 0 ? spareCapacity_ : kPageEntries;
    while (capacity < spareCount_ + stash.count) capacity *= 2;
    auto *spare = static_cast<int32_t *>(port::HeapAlloc(heap_, sizeof(int32_t) * static_cast<size_t>(capacity)));
    if (!spare) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd1");
    if (spareCount_ > 0) std::memcpy(spare, spare_, sizeof(int32_t) * static_cast<size_t>(spareCount_));
    if (spare_) port::HeapFree(heap_, spare_);
    spare_ = spare;
    spareCapacity_ = capacity;
  }
  while (stash.count > 0) spare_[spareCount_++] = stash.indices[--stash.count];
  stash.tracker = nullptr;
}

// Takes up to a batch of indexes from the thread's shard, else from any
// other shard, and adds a page only when every shard is empty: indexes
// that threads spill or hand back into shards of their own are used again
// by all.  The lowest index of the batch is handed out first.
void TRAC::Refill(Stash &stash) {
  Shard &own = OwnShard();
  int32_t taken[kStashBatch];
  int32_t n = 0;
  for (int32_t k = 0; k <= shardCount_ && n == 0; ++k) {
    const int32_t at = static_cast<int32_t>(&own - shards_);
    Shard &shard = k == shardCount_ ? own : shards_[(at + k) % shardCount_];
    ShardGuard guard(shard.lock);
    if (k == shardCount_ && shard.count == 0) {
      // Indexes handed back by threads that ended, then a new page.
      {
        std::lock_guard<std::mutex> spareGuard(stashLock_);
        while (n < kStashBatch && spareCount_ > 0) taken[n++] = spare_[--spareCount_];
      }
      if (n == 0) AddPage(at);
    }
    while (n < kStashBatch && shard.count > 0) taken[n++] = shard.free[--shard.count];
  }
  for (int32_t j = 0; j < n; ++j) stash.indices[stash.count++] = taken[n - 1 - j];
}

// Moves the oldest batch of a full stash into the thread's shard.
void TRAC::Spill(Stash &stash) {
  Shard &shard = OwnShard();
  {
    ShardGuard guard(shard.lock);
    for (int32_t j = kStashBatch; j-- > 0;) {
      Push(shard, stash.indices[j]);
    }
  }
  std::memmove(stash.indices, stash.indices + kStashBatch,
               sizeof(int32_t) * static_cast<size_t>(stash.count - kStashBatch));
  stash.count -= kStashBatch;
}

void TRAC::Reserve(Shard &shard, int32_t size) {
  if (size <= shard.capacity) return;
  ScopedLock_SYNC grow(growSync_);
  int32_t capacity = shard.capacity > 0 ? shard.capacity : kPageEntries;
  while (capacity < size) capacity *= 2;
  auto *free = static_cast<int32_t *>(port::HeapAlloc(heap_, sizeof(int32_t) * static_cast<size_t>(capacity)));
  if (!free) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd1");
  if (shard.count > 0) std::memcpy(free, shard.free, sizeof(int32_t) * static_cast<size_t>(shard.count));
  if (shard.free) port::HeapFree(heap_, shard.free);
  shard.free = free;
  shard.capacity = capacity;
}

// Adds a page for the shard, whose lock the caller holds; a free-list page
// puts its indexes on the shard's free list, the lowest to be handed out
// first.
void TRAC::AddPage(int32_t shard) {
  if (freeList_) Reserve(shards_[shard], shards_[shard].count + kPageEntries);
  ScopedLock_SYNC grow(growSync_);
  if (pageCount_ >= kGroups * kGroupPages) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd1");
  std::atomic<PageTRAC *> &group = groups_[pageCount_ / kGroupPages];
  if (!group.load(std::memory_order_relaxed)) {
    auto *pages = static_cast<PageTRAC *>(port::HeapAlloc(heap_, sizeof(PageTRAC) * kGroupPages));
    if (!pages) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd1");
    std::memset(static_cast<void *>(pages), 0, sizeof(PageTRAC) * kGroupPages);
    group.store(pages, std::memory_order_release);
  }
  void *entriesBlock = nullptr;
  EntryTRAC *entries = pageCount_ >= kStretchFromPages ? StretchPage() : nullptr;
  if (!entries) {
    entriesBlock = port::HeapAlloc(heap_, sizeof(EntryTRAC) * kPageEntries + alignof(EntryTRAC));
    if (!entriesBlock) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd2");
    entries = reinterpret_cast<EntryTRAC *>((reinterpret_cast<uintptr_t>(entriesBlock) + alignof(EntryTRAC) - 1) &
                                            ~uintptr_t{alignof(EntryTRAC) - 1});
  }
  for (int32_t k = 0; k < kPageEntries; ++k) new (&entries[k]) EntryTRAC{};
  // A user-data page of zero bytes still gets a block, so that every page
  // has both halves.
  auto *user = static_cast<unsigned char *>(
      port::HeapAlloc(heap_, static_cast<size_t>(userSize_) * kPageEntries + 1));
  if (!user) {
    port::HeapFree(heap_, entriesBlock);
    FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd3");
  }
  const int32_t first = capacity_.load(std::memory_order_relaxed);
  if (freeList_) {
    Shard &owner = shards_[shard];
    for (int32_t k = kPageEntries; k-- > 0;) owner.free[owner.count++] = first + k;
  }
  group.load(std::memory_order_relaxed)[pageCount_ % kGroupPages] = PageTRAC{entries, entriesBlock, user, shard};
  ++pageCount_;
  capacity_.store(first + kPageEntries, std::memory_order_release);
}

// The entries of a new page from the latest stretch, or from a new one when
// it is full; null when memory is short, and the page then goes on the heap.
// The caller holds the growth lock.
EntryTRAC *TRAC::StretchPage() {
  constexpr size_t kPageBytes = sizeof(EntryTRAC) * kPageEntries;
  static_assert(kStretchHeadBytes % alignof(EntryTRAC) == 0 && kPageBytes % alignof(EntryTRAC) == 0,
                "entries in a stretch must stay aligned");
  if (!stretch_ || stretchUsed_ + kPageBytes > port::kStretchBytes) {
    unsigned char *stretch = port::MapStretches(port::kStretchBytes);
    if (!stretch) return nullptr;
    // Entries hold the blocks they track, as heap pages of entries did.
    port::ScanStretches(stretch, port::kStretchBytes);
    std::memcpy(stretch, &stretch_, sizeof stretch_);
    stretch_ = stretch;
    stretchUsed_ = kStretchHeadBytes;
  }
  auto *entries = reinterpret_cast<EntryTRAC *>(stretch_ + stretchUsed_);
  stretchUsed_ += kPageBytes;
  return entries;
}

int32_t TRAC::TakeIndex(Shard &shard, int32_t requested) {
  if (!freeList_) {
    Assert_SYS(requested >= 0);
    while (capacity_.load(std::memory_order_relaxed) <= requested) AddPage(0);
    return requested;
  }
  if (shard.count == 0) AddPage(static_cast<int32_t>(&shard - shards_));
  return shard.free[--shard.count];
}

// Frees a live entry into the shard, whose lock the caller holds.
void TRAC::Free(Shard &shard, int32_t index, void *userData) {
  Vacate(index, nullptr, userData);
  if (freeList_) Push(shard, index);
}

int32_t TRAC::lAdd(int32_t *index, void *value, const char *function, const char *file,
                   int32_t line, const void *userData) {
  // A thread's own stash takes no lock: the caller chain goes straight from
  // its trace stack into the entry.
  Stash *stash = freeList_ ? OwnStash() : nullptr;
  if (stash) {
    if (stash->count == 0) Refill(*stash);
    const int32_t i = stash->indices[--stash->count];
    Fill(i, value, function, file, line, lOwnChain(), userData);
    if (index) *index = i;
    return i;
  }
  return lAddLocked(index, value, function, file, line, userData);
}

// Adds an entry through a shard and its lock: without a free list, or for a
// thread that has no room for a stash.
int32_t TRAC::lAddLocked(int32_t *index, void *value, const char *function, const char *file,
                         int32_t line, const void *userData) {
  const int32_t chain = lChainNumber(CallerChain());
  if (!freeList_) {
    Shard &shard = shards_[0];
    ShardGuard guard(shard.lock);
    int32_t i = TakeIndex(shard, index ? *index : -1);
    Fill(i, value, function, file, line, chain, userData);
    if (index) *index = i;
    return i;
  }
  Shard &shard = OwnShard();
  ShardGuard guard(shard.lock);
  int32_t i = TakeIndex(shard, -1);
  Fill(i, value, function, file, line, chain, userData);
  if (index) *index = i;
  return i;
}

void TRAC::AddValue(void *value, const void *userData) {
  if (freeList_) {
    lAdd(nullptr, value, nullptr, nullptr, 0, userData);
    return;
  }
  const int32_t chain = lChainNumber(CallerChain());
  Shard &shard = shards_[0];
  ShardGuard guard(shard.lock);
  // Without a free list the lowest free index is taken.
  int32_t i = -1;
  const int32_t capacity = capacity_.load(std::memory_order_relaxed);
  for (int32_t k = 0; k < capacity && i < 0; ++k)
    if (!At(k).value.load(kRelaxed)) i = k;
  if (i < 0) i = capacity;
  i = TakeIndex(shard, i);
  Fill(i, value, nullptr, nullptr, 0, chain, userData);
}

void TRAC::DelIndex(int32_t index, void **value, void *userData) {
  if (!InTable(index)) {
    if (value) *value = nullptr;
    return;
  }
  Stash *stash = freeList_ ? OwnStash() : nullptr;
  if (!stash) {
    DelIndexLocked(index, value, userData);
    return;
  }
  void *held = nullptr;
  Vacate(index, &held, userData);
  if (value) *value = held;
  if (held) StashIndex(*stash, index);
}

// Removes an entry through its page's shard and that shard's lock.
void TRAC::DelIndexLocked(int32_t index, void **value, void *userData) {
  EntryTRAC &e = At(index);
  Shard &shard = ShardOf(index);
  ShardGuard guard(shard.lock);
  void *held = e.value.load(std::memory_order_acquire);
  if (value) *value = held;
  // A free entry is already on a free list: pushing it again would hand
  // its index out twice.
  if (held) Free(shard, index, userData);
}

int32_t TRAC::lDelValue(void *value, void *userData) {
  if (!value) return -2;
  Stash *stash = freeList_ ? OwnStash() : nullptr;
  LockAll();
  int32_t found = -1;
  const int32_t capacity = capacity_.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < capacity && found < 0; ++i) {
    EntryTRAC &e = At(i);
    if (e.value.load(std::memory_order_acquire) != value) continue;
    found = i;
    if (!stash) {
      Free(ShardOf(i), i, userData);
      // Without a free list the index stays free for the lowest-index rule.
      if (!freeList_) e.line.store(0, kRelaxed);
      continue;
    }
    Vacate(i, nullptr, userData);
    StashIndex(*stash, i);
  }
  UnlockAll();
  return found;
}

void TRAC::Set(int32_t index, void *value, const char *function, const char *file, int32_t line,
               const void *userData) {
  Assert_SYS(InTable(index));
  Fill(index, value, function, file, line, lOwnChain(), userData);
}

void TRAC::Get(int32_t index, void **value, const char **function, const char **file,
               int32_t *line, void *userData) {
  if (!InTable(index)) {
    if (value) *value = nullptr;
    if (function) *function = nullptr;
    if (file) *file = nullptr;
    if (line) *line = 0;
    return;
  }
  EntryTRAC &e = At(index);
  void *held = e.value.load(std::memory_order_acquire);
  if (value) *value = held;
  if (function) *function = e.function.load(kRelaxed);
  if (file) *file = e.file.load(kRelaxed);
  if (line) *line = e.line.load(kRelaxed);
  if (userData && userSize_ > 0) CopyUser(userData, UserAt(index));
}

int32_t TRAC::lCount() {
  LockAll();
  int32_t live = 0;
  const int32_t pages = capacity_.load(std::memory_order_acquire) / kPageEntries;
  for (int32_t p = 0; p < pages; ++p) {
    const EntryTRAC *entries = groups_[p / kGroupPages].load(std::memory_order_acquire)[p % kGroupPages].entries;
    for (int32_t k = 0; k < kPageEntries; ++k)
      if (entries[k].value.load(kRelaxed)) ++live;
  }
  UnlockAll();
  return live;
}

void TRAC::Enum(void *context, TRACENUM callback) {
  LockAll();
  char function[kTextSize];
  char file[kTextSize];
  char names[kTraceNames_TRAC][kNameSize];
  const char *namePointers[kTraceNames_TRAC];
  int32_t lines[kTraceNames_TRAC];
  const int32_t pages = capacity_.load(std::memory_order_acquire) / kPageEntries;
  for (int32_t p = 0; p < pages; ++p) {
    const PageTRAC &page = groups_[p / kGroupPages].load(std::memory_order_acquire)[p % kGroupPages];
    for (int32_t k = 0; k < kPageEntries; ++k) {
      const EntryTRAC &e = page.entries[k];
      void *value = e.value.load(std::memory_order_acquire);
      if (!value) continue;
      CopyPrintable(function, kTextSize, e.function.load(kRelaxed));
      CopyPrintable(file, kTextSize, e.file.load(kRelaxed));
      const ChainTRAC &chain = ChainAt(e.chain.load(std::memory_order_acquire));
      for (int32_t n = 0; n < kTraceNames_TRAC; ++n) {
        CopyPrintable(names[n], kNameSize, chain.names[n]);
        namePointers[n] = names[n];
        lines[n] = chain.lines[n];
      }
      callback(context, value, page.user + static_cast<size_t>(k) * userSize_, function, file,
               e.line.load(kRelaxed), kTraceNames_TRAC, namePointers, lines);
    }
  }
  UnlockAll();
}

ITRAC *ITRAC::ipCreate(int16_t freeList, int32_t userSize, int32_t traceSkip) {
  return new (std::nothrow) TRAC(freeList, userSize, traceSkip);
}
