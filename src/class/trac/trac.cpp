// The tracker: pages of 256 entries on a private heap, a free list of
// indexes, and caller chains taken from the calling thread's trace stack.
// The tracker opens no trace frame: the caller chain it records is counted
// from the innermost frame of its caller.
#include "trac/trac.h"

#include <cstring>
#include <new>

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
  Entry &At(int32_t index) { return pages_[index / kPageEntries].entries[index % kPageEntries]; }
  unsigned char *UserAt(int32_t index) {
    return pages_[index / kPageEntries].user + static_cast<size_t>(index % kPageEntries) * userSize_;
  }
  bool InTable(int32_t index) const { return index >= 0 && index < capacity_; }
  void AddPage();
  int32_t TakeIndex(int32_t requested);
  void Fill(int32_t index, void *value, const char *function, const char *file, int32_t line,
            const Chain &chain, const void *userData);
  Chain CallerChain() const {
    Chain chain;
    GetCallerFrames_SYS(chain.names, chain.lines, kTraceNames_TRAC, traceSkip_);
    return chain;
  }
  void Free(int32_t index, void *userData);

  int16_t freeList_;
  int32_t userSize_;
  SYNC *sync_;
  port::Heap *heap_;
  int32_t capacity_ = 0;
  int32_t freeHead_ = -1;
  int32_t pageCount_ = 0;
  Page *pages_ = nullptr;
  int32_t live_ = 0;
  int32_t traceSkip_;
};

TRAC::TRAC(int16_t freeList, int32_t userSize, int32_t traceSkip)
    : freeList_(freeList), userSize_(userSize < 0 ? 0 : userSize), traceSkip_(traceSkip) {
  sync_ = hCreat_SYNC();
  Assert_SYS(sync_ != nullptr);
  heap_ = port::HeapCreate(false);
  Assert_SYS(heap_ != nullptr);
  pages_ = static_cast<Page *>(port::HeapAlloc(heap_, sizeof(Page)));
  Assert_SYS(pages_ != nullptr);
}

TRAC::~TRAC() {
  Destr_SYNC(sync_);
  for (int32_t i = 0; i < pageCount_; ++i) {
    port::HeapFree(heap_, pages_[i].entries);
    port::HeapFree(heap_, pages_[i].user);
  }
  port::HeapFree(heap_, pages_);
  port::HeapDestroy(heap_);
}

void TRAC::AddPage() {
  auto *table = static_cast<Page *>(
      port::HeapReAlloc(heap_, pages_, sizeof(Page) * static_cast<size_t>(pageCount_ + 1)));
  if (!table) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd1");
  pages_ = table;
  auto *entries = static_cast<Entry *>(port::HeapAlloc(heap_, sizeof(Entry) * kPageEntries));
  if (!entries) FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd2");
  std::memset(entries, 0, sizeof(Entry) * kPageEntries);
  // A user-data page of zero bytes still gets a block, so that every page
  // has both halves.
  auto *user = static_cast<unsigned char *>(
      port::HeapAlloc(heap_, static_cast<size_t>(userSize_) * kPageEntries + 1));
  if (!user) {
    port::HeapFree(heap_, entries);
    FatalError_SYS(0, "Out of Tracking Resources TRAC::lAdd3");
  }
  pages_[pageCount_] = Page{entries, user};
  ++pageCount_;
  if (freeList_) {
    for (int32_t k = 0; k < kPageEntries; ++k)
      entries[k].line = k + 1 < kPageEntries ? capacity_ + k + 1 : -1;
  }
  capacity_ += kPageEntries;
}

int32_t TRAC::TakeIndex(int32_t requested) {
  if (!freeList_) {
    Assert_SYS(requested >= 0);
    while (capacity_ <= requested) AddPage();
    return requested;
  }
  if (freeHead_ == -1) {
    // The new page's entries chain from the old capacity, which is the
    // index taken now.
    freeHead_ = capacity_;
    AddPage();
  }
  int32_t index = freeHead_;
  freeHead_ = At(index).line;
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

void TRAC::Free(int32_t index, void *userData) {
  Entry &e = At(index);
  e.value = nullptr;
  if (userData && userSize_ > 0) std::memcpy(userData, UserAt(index), static_cast<size_t>(userSize_));
  --live_;
}

int32_t TRAC::lAdd(int32_t *index, void *value, const char *function, const char *file,
                   int32_t line, const void *userData) {
  const Chain chain = CallerChain();
  LockGuard guard(sync_);
  int32_t i = TakeIndex(freeList_ ? -1 : (index ? *index : -1));
  bool wasFree = At(i).value == nullptr;
  Fill(i, value, function, file, line, chain, userData);
  if (wasFree || freeList_) ++live_;
  if (index) *index = i;
  return i;
}

void TRAC::AddValue(void *value, const void *userData) {
  const Chain chain = CallerChain();
  LockGuard guard(sync_);
  int32_t i = -1;
  if (!freeList_) {
    // Without a free list the lowest free index is taken.
    for (int32_t k = 0; k < capacity_ && i < 0; ++k)
      if (!At(k).value) i = k;
    if (i < 0) i = capacity_;
  }
  i = TakeIndex(i);
  Fill(i, value, nullptr, nullptr, 0, chain, userData);
  ++live_;
}

void TRAC::DelIndex(int32_t index, void **value, void *userData) {
  LockGuard guard(sync_);
  if (!InTable(index)) {
    if (value) *value = nullptr;
    return;
  }
  Entry &e = At(index);
  if (value) *value = e.value;
  // A free entry is already on the free list: pushing it again would hand
  // its index out twice.
  if (!e.value) return;
  Free(index, userData);
  if (freeList_) {
    e.line = freeHead_;
    freeHead_ = index;
  }
}

int32_t TRAC::lDelValue(void *value, void *userData) {
  if (!value) return -2;
  LockGuard guard(sync_);
  for (int32_t i = 0; i < capacity_; ++i) {
    Entry &e = At(i);
    if (e.value != value) continue;
    Free(i, userData);
    e.line = freeHead_;
    freeHead_ = i;
    return i;
  }
  return -1;
}

void TRAC::Set(int32_t index, void *value, const char *function, const char *file, int32_t line,
               const void *userData) {
  const Chain chain = CallerChain();
  LockGuard guard(sync_);
  Assert_SYS(InTable(index));
  Fill(index, value, function, file, line, chain, userData);
}

void TRAC::Get(int32_t index, void **value, const char **function, const char **file,
               int32_t *line, void *userData) {
  LockGuard guard(sync_);
  if (!InTable(index)) {
    if (value) *value = nullptr;
    if (function) *function = nullptr;
    if (file) *file = nullptr;
    if (line) *line = 0;
    return;
  }
  const Entry &e = At(index);
  if (value) *value = e.value;
  if (function) *function = e.function;
  if (file) *file = e.file;
  if (line) *line = e.line;
  if (userData && userSize_ > 0) std::memcpy(userData, UserAt(index), static_cast<size_t>(userSize_));
}

int32_t TRAC::lCount() {
  LockGuard guard(sync_);
  return live_;
}

void TRAC::Enum(void *context, TRACENUM callback) {
  LockGuard guard(sync_);
  char function[kTextSize];
  char file[kTextSize];
  char names[kTraceNames_TRAC][kNameSize];
  const char *namePointers[kTraceNames_TRAC];
  int32_t lines[kTraceNames_TRAC];
  for (int32_t p = 0; p < pageCount_; ++p) {
    for (int32_t k = 0; k < kPageEntries; ++k) {
      const Entry &e = pages_[p].entries[k];
      if (!e.value) continue;
      CopyPrintable(function, kTextSize, e.function);
      CopyPrintable(file, kTextSize, e.file);
      for (int32_t n = 0; n < kTraceNames_TRAC; ++n) {
        CopyPrintable(names[n], kNameSize, e.names[n]);
        namePointers[n] = names[n];
        lines[n] = e.lines[n];
      }
      callback(context, e.value, pages_[p].user + static_cast<size_t>(k) * userSize_, function, file,
               e.line, kTraceNames_TRAC, namePointers, lines);
    }
  }
}

ITRAC *ITRAC::ipCreate(int16_t freeList, int32_t userSize, int32_t traceSkip) {
  return new (std::nothrow) TRAC(freeList, userSize, traceSkip);
}
