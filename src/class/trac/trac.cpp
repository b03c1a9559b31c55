// The tracker: pages of 256 entries on a private heap, a free list of
// indexes, and caller chains taken from the calling thread's trace stack.
// The tracker opens no trace frame: the caller chain it records is counted
// from the innermost frame of its caller.
#include "trac/trac.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "gs/gs.h"
#include "port/port_heap.h"
#include "port/port_probe.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kPageEntries = 256;
constexpr int32_t kTextSize = 1040;      // function name and source file
constexpr int32_t kNameSize = 64;        // caller names
constexpr int32_t kReadableLimit = 200;  // texts at least this long are not used

struct Entry {
  void *value;  // null: entry free
  const char *file;
  const char *function;
  int32_t line;  // next free index while free in a free-list tracker
  const char *names[kTraceNames_TRAC];
  int32_t lines[kTraceNames_TRAC];
};

// A caller chain, taken from the calling thread's own trace stack before the
// lock is taken.
struct Chain {
  const char *names[kTraceNames_TRAC];
  int32_t lines[kTraceNames_TRAC];
};

struct Page {
  Entry *entries;
  unsigned char *user;
  int32_t shard;  // the shard whose free list holds the page's free entries
};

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

class LockGuard {
public:
  explicit LockGuard(SYNC *sync) : sync_(sync) { Lock_SYNC(sync_); }
  ~LockGuard() { Unlock_SYNC(sync_); }
  LockGuard(const LockGuard &) = delete;
  LockGuard &operator=(const LockGuard &) = delete;

private:
  SYNC *sync_;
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

// Threads of a free-list tracker work in shards of their own: each shard
// has its lock, its free list and its pages, so that threads adding and
// removing entries rarely meet on one lock.  A thread keeps its shard for
// life; an entry is always freed into the shard of its page.  The pages are
// reached through a directory of fixed place, so finding an entry needs no
// lock of the table as a whole.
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

private:
  static constexpr int32_t kShards = 16;
  static constexpr int32_t kGroupPages = 4096;
  static constexpr int32_t kGroups = 2048;  // 2^31 entries in all

  struct alignas(64) Shard {
    ShardLock lock;
    int32_t freeHead = -1;
    int32_t live = 0;
  };

  Page &PageOf(int32_t index) {
    int32_t page = index / kPageEntries;
    return groups_[page / kGroupPages].load(std::memory_order_acquire)[page % kGroupPages];
  }
  Entry &At(int32_t index) { return PageOf(index).entries[index % kPageEntries]; }
  unsigned char *UserAt(int32_t index) {
    return PageOf(index).user + static_cast<size_t>(index % kPageEntries) * userSize_;
  }
  bool InTable(int32_t index) const {
    return index >= 0 && index < capacity_.load(std::memory_order_acquire);
  }
  // The shard of the calling thread, and that of an entry's page.
  Shard &OwnShard();
  Shard &ShardOf(int32_t index) { return shards_[PageOf(index).shard]; }
  void AddPage(int32_t shard);
  int32_t TakeIndex(Shard &shard, int32_t requested);
  void Fill(int32_t index, void *value, const char *function, const char *file, int32_t line,
            const Chain &chain, const void *userData);
  Chain CallerChain() const {
    Chain chain;
    GetCallerFrames_SYS(chain.names, chain.lines, kTraceNames_TRAC, traceSkip_);
    return chain;
  }
  void Free(Shard &shard, int32_t index, void *userData);
  void LockAll() {
    for (int32_t i = 0; i < shardCount_; ++i) shards_[i].lock.Lock();
  }
  void UnlockAll() {
    for (int32_t i = shardCount_; i-- > 0;) shards_[i].lock.Unlock();
  }

  int16_t freeList_;
  int32_t userSize_;
  int32_t shardCount_;
  Shard shards_[kShards];
  SYNC *growSync_;  // page growth and the private heap
  port::Heap *heap_;
  std::atomic<int32_t> capacity_{0};
  int32_t pageCount_ = 0;
  std::atomic<Page *> groups_[kGroups] = {};
  int32_t traceSkip_;
};

TRAC::Shard &TRAC::OwnShard() {
  if (shardCount_ == 1) return shards_[0];
  static std::atomic<uint32_t> next{0};
  thread_local uint32_t mine = next.fetch_add(1, std::memory_order_relaxed);
  return shards_[mine % kShards];
}

TRAC::TRAC(int16_t freeList, int32_t userSize, int32_t traceSkip)
    : freeList_(freeList),
      userSize_(userSize < 0 ? 0 : userSize),
      shardCount_(freeList ? kShards : 1),
      traceSkip_(traceSkip) {
  growSync_ = hCreat_SYNC();
  Assert_SYS(growSync_ != nullptr);
  heap_ = port::HeapCreate(false);
  Assert_SYS(heap_ != nullptr);
}

TRAC::~TRAC() {
  Destr_SYNC(growSync_);
  for (int32_t i = 0; i < pageCount_; ++i) {
    Page &page = groups_[i / kGroupPages].load()[i % kGroupPages];
    port::HeapFree(heap_, page.entries);
    port::HeapFree(heap_, page.user);
  }
  for (auto &group : groups_)
    if (group.load()) port::HeapFree(heap_, group.load());
  port::HeapDestroy(heap_);
}

// Adds a page for the shard, whose lock the caller holds; a free-list page
// chains its entries into the shard's free list.
void TRAC::AddPage(int32_t shard) {
  LockGuard grow(growSync_);
  if (pageCount_ >= kGroups * kGroupPages) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd1");
  std::atomic<Page *> &group = groups_[pageCount_ / kGroupPages];
  if (!group.load(std::memory_order_relaxed)) {
    auto *pages = static_cast<Page *>(port::HeapAlloc(heap_, sizeof(Page) * kGroupPages));
    if (!pages) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd1");
    std::memset(static_cast<void *>(pages), 0, sizeof(Page) * kGroupPages);
    group.store(pages, std::memory_order_release);
  }
  auto *entries = static_cast<Entry *>(port::HeapAlloc(heap_, sizeof(Entry) * kPageEntries));
  if (!entries) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd2");
  std::memset(static_cast<void *>(entries), 0, sizeof(Entry) * kPageEntries);
  // A user-data page of zero bytes still gets a block, so that every page
  // has both halves.
  auto *user = static_cast<unsigned char *>(
      port::HeapAlloc(heap_, static_cast<size_t>(userSize_) * kPageEntries + 1));
  if (!user) {
    port::HeapFree(heap_, entries);
    FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd3");
  }
  const int32_t first = capacity_.load(std::memory_order_relaxed);
  if (freeList_) {
    for (int32_t k = 0; k < kPageEntries; ++k)
      entries[k].line = k + 1 < kPageEntries ? first + k + 1 : shards_[shard].freeHead;
    shards_[shard].freeHead = first;
  }
  group.load(std::memory_order_relaxed)[pageCount_ % kGroupPages] = Page{entries, user, shard};
  ++pageCount_;
  capacity_.store(first + kPageEntries, std::memory_order_release);
}

int32_t TRAC::TakeIndex(Shard &shard, int32_t requested) {
  if (!freeList_) {
    Assert_SYS(requested >= 0);
    while (capacity_.load(std::memory_order_relaxed) <= requested) AddPage(0);
    return requested;
  }
  if (shard.freeHead == -1) AddPage(static_cast<int32_t>(&shard - shards_));
  int32_t index = shard.freeHead;
  shard.freeHead = At(index).line;
  return index;
}

void TRAC::Fill(int32_t index, void *value, const char *function, const char *file, int32_t line,
                const Chain &chain, const void *userData) {
  Entry &e = At(index);
  e.value = value;
  e.function = function;
  e.file = file;
  e.line = line;
  std::memcpy(e.names, chain.names, sizeof e.names);
  std::memcpy(e.lines, chain.lines, sizeof e.lines);
  if (userData && userSize_ > 0) std::memcpy(UserAt(index), userData, static_cast<size_t>(userSize_));
}

// Frees a live entry into the shard of its page, whose lock the caller holds.
void TRAC::Free(Shard &shard, int32_t index, void *userData) {
  Entry &e = At(index);
  e.value = nullptr;
  if (userData && userSize_ > 0) std::memcpy(userData, UserAt(index), static_cast<size_t>(userSize_));
  --shard.live;
  if (freeList_) {
    e.line = shard.freeHead;
    shard.freeHead = index;
  }
}

int32_t TRAC::lAdd(int32_t *index, void *value, const char *function, const char *file,
                   int32_t line, const void *userData) {
  const Chain chain = CallerChain();
  if (!freeList_) {
    Shard &shard = shards_[0];
    ShardGuard guard(shard.lock);
    int32_t i = TakeIndex(shard, index ? *index : -1);
    bool wasFree = At(i).value == nullptr;
    Fill(i, value, function, file, line, chain, userData);
    if (wasFree) ++shard.live;
    if (index) *index = i;
    return i;
  }
  Shard &shard = OwnShard();
  ShardGuard guard(shard.lock);
  int32_t i = TakeIndex(shard, -1);
  Fill(i, value, function, file, line, chain, userData);
  ++shard.live;
  if (index) *index = i;
  return i;
}

void TRAC::AddValue(void *value, const void *userData) {
  const Chain chain = CallerChain();
  Shard &shard = OwnShard();
  ShardGuard guard(shard.lock);
  int32_t i = -1;
  if (!freeList_) {
    // Without a free list the lowest free index is taken.
    const int32_t capacity = capacity_.load(std::memory_order_relaxed);
    for (int32_t k = 0; k < capacity && i < 0; ++k)
      if (!At(k).value) i = k;
    if (i < 0) i = capacity;
  }
  i = TakeIndex(shard, i);
  Fill(i, value, nullptr, nullptr, 0, chain, userData);
  ++shard.live;
}

void TRAC::DelIndex(int32_t index, void **value, void *userData) {
  if (!InTable(index)) {
    if (value) *value = nullptr;
    return;
  }
  Shard &shard = ShardOf(index);
  ShardGuard guard(shard.lock);
  Entry &e = At(index);
  if (value) *value = e.value;
  // A free entry is already on the free list: pushing it again would hand
  // its index out twice.
  if (!e.value) return;
  Free(shard, index, userData);
}

int32_t TRAC::lDelValue(void *value, void *userData) {
  if (!value) return -2;
  LockAll();
  int32_t found = -1;
  const int32_t capacity = capacity_.load(std::memory_order_relaxed);
  for (int32_t i = 0; i < capacity && found < 0; ++i) {
    Entry &e = At(i);
    if (e.value != value) continue;
    Free(ShardOf(i), i, userData);
    if (!freeList_) {
      // Without a free list the index stays free for the lowest-index rule.
      e.line = 0;
    }
    found = i;
  }
  UnlockAll();
  return found;
}

void TRAC::Set(int32_t index, void *value, const char *function, const char *file, int32_t line,
               const void *userData) {
  const Chain chain = CallerChain();
  Assert_SYS(InTable(index));
  ShardGuard guard(ShardOf(index).lock);
  Fill(index, value, function, file, line, chain, userData);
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
  ShardGuard guard(ShardOf(index).lock);
  const Entry &e = At(index);
  if (value) *value = e.value;
  if (function) *function = e.function;
  if (file) *file = e.file;
  if (line) *line = e.line;
  if (userData && userSize_ > 0) std::memcpy(userData, UserAt(index), static_cast<size_t>(userSize_));
}

int32_t TRAC::lCount() {
  LockAll();
  int32_t live = 0;
  for (int32_t i = 0; i < shardCount_; ++i) live += shards_[i].live;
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
  for (int32_t p = 0; p < pageCount_; ++p) {
    const Page &page = groups_[p / kGroupPages].load()[p % kGroupPages];
    for (int32_t k = 0; k < kPageEntries; ++k) {
      const Entry &e = page.entries[k];
      if (!e.value) continue;
      CopyPrintable(function, kTextSize, e.function);
      CopyPrintable(file, kTextSize, e.file);
      for (int32_t n = 0; n < kTraceNames_TRAC; ++n) {
        CopyPrintable(names[n], kNameSize, e.names[n]);
        namePointers[n] = names[n];
        lines[n] = e.lines[n];
      }
      callback(context, e.value, page.user + static_cast<size_t>(k) * userSize_, function, file,
               e.line, kTraceNames_TRAC, namePointers, lines);
    }
  }
  UnlockAll();
}

ITRAC *ITRAC::ipCreate(int16_t freeList, int32_t userSize, int32_t traceSkip) {
  return new (std::nothrow) TRAC(freeList, userSize, traceSkip);
}
