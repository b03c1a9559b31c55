// The library's life, the threads' blocks and conversion buffers, and the
// mutex wrapper.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "port/port_codepage.h"
#include "port/port_sync.h"
#include "port/port_thread.h"
#include "sys/sys.h"
#include "xiua/xiua_local.h"

// Keeps the library's process-wide start state, a thread-local-storage slot that holds each
// thread's block, and a global section that is made on first use and serializes the first start.
// Each block carries a status word and two growable buffers, one for UTF-16 and one for UTF-8. The
// conversion functions at the end write into these buffers and return them, so a returned text can
// be overwritten or freed by that thread's next conversion into the same buffer. xiua_Init must
// run before blocks can be made, and pEnsureThreadSlowXIUA runs it on demand. xiua_Term frees the
// slot and increments g_startXIUA, the counter that each remembered block is stamped with.
struct XMTX_SECTION {
  port::CriticalSection section;
};

namespace {

// Both buffers start at this size in xiua_InitThread, so short conversions need no allocation in
// Grow.
constexpr int32_t kFirstBufferBytes = 256;
// Above this a buffer keeps the smaller one it replaced aside.
constexpr int32_t kLargeBufferBytes = 8192;

// Made by EnsureSection(nullptr) on first use, and exchanged to null and deleted by xiua_Term and
// xmtx_term(nullptr).
std::atomic<XMTX_SECTION *> g_globalMutex{nullptr};
std::atomic<bool> g_initialized{false};
uint32_t g_slot = port::kTlsOutOfIndexes;  // written before g_initialized is set

// The status word of a thread that has no block.
thread_local int32_t t_orphanStatus = 0;
// Returned when a thread has no block, so the caller still gets a terminated empty text instead of
// null.
thread_local char16_t t_emptyWide[1] = {0};
thread_local char t_emptyNarrow[1] = {0};

XMTX_SECTION *NewSection() {
  XMTX_SECTION *section = new (std::nothrow) XMTX_SECTION;
  Assert_SYS(section != nullptr);
  return section;
}

// The section of a handle, made when missing.  A lost race frees its own.
XMTX_SECTION *EnsureSection(XMTX *handle) {
  if (!handle) {
    XMTX_SECTION *section = g_globalMutex.load(std::memory_order_acquire);
    if (section) return section;
    XMTX_SECTION *made = NewSection();
    // On failure compare_exchange loads the winner's pointer into section, so the loser deletes
    // its own and returns the winner's.
    if (g_globalMutex.compare_exchange_strong(section, made, std::memory_order_acq_rel)) return made;
    delete made;
    return section;
  }
  // The handle is a plain field; atomic_ref gives it the same acquire load and compare-exchange
  // publication that the global section gets.
  std::atomic_ref<XMTX> ref(*handle);
  XMTX section = ref.load(std::memory_order_acquire);
  if (section) return section;
  XMTX made = NewSection();
  if (ref.compare_exchange_strong(section, made, std::memory_order_acq_rel)) return made;
  delete made;
  return section;
}

XIUA_THREAD *PeekThread() {
  // g_slot is read only after the acquire load of g_initialized, which pairs with the release
  // store in xiua_Init, so the slot written before that store is seen.
  if (!g_initialized.load(std::memory_order_acquire) || g_slot == port::kTlsOutOfIndexes) return nullptr;
  return static_cast<XIUA_THREAD *>(port::TlsGetValue(g_slot));
}

// The thread's block from its slot, remembered for the next look-up.
XIUA_THREAD *PeekAndRemember() {
  const uint32_t start = g_startXIUA.load(std::memory_order_acquire);
  XIUA_THREAD *thread = PeekThread();
  if (thread) t_threadCacheXIUA = {thread, start};
  return thread;
}

void FreeBuffer(XIUA_BUFFER &buffer) {
  std::free(buffer.current);
  std::free(buffer.kept);
  buffer = XIUA_BUFFER{};
}

// Makes a buffer hold at least need bytes; its contents are not kept.
bool Grow(XIUA_THREAD *thread, XIUA_BUFFER &buffer, int64_t need) {
  // When the smaller buffer that was set aside is enough, it is swapped back and the large one is
  // freed. For example, with 16384 current and 256 kept, a need of 100 returns to the 256-byte
  // buffer.
  if (buffer.capacity >= need) {
    if (buffer.kept && buffer.keptCapacity >= need) {
      std::free(buffer.current);
      buffer.current = buffer.kept;
      buffer.capacity = buffer.keptCapacity;
      buffer.kept = nullptr;
      buffer.keptCapacity = 0;
    }
    return true;
  }
  // Steps of 256 bytes: 256 for up to 255, 512 from 256 to 511, ...
  int64_t capacity = (need & ~int64_t{0xFF}) + 256;
  // The capacity is stored as int32_t, so anything larger fails as out of memory.
  void *memory = capacity > INT32_MAX ? nullptr : std::malloc(static_cast<size_t>(capacity));
  if (!memory) {
    thread->status = kNoMemory_XIUA;
    return false;
  }
  // Only the first growth past 8192 keeps the old buffer. With one already kept, the current
  // buffer is freed instead. For example, 256 growing for a need of 10000 becomes 10240 and keeps
  // the 256.
  if (capacity > kLargeBufferBytes && !buffer.kept) {
    buffer.kept = buffer.current;
    buffer.keptCapacity = buffer.capacity;
  } else {
    std::free(buffer.current);
  }
  buffer.current = memory;
  buffer.capacity = static_cast<int32_t>(capacity);
  return true;
}

void SetLength(int32_t *resultLength, int32_t length) {
  if (resultLength) *resultLength = length;
}

}  // namespace

// constinit makes the cache zero-initialized without dynamic initialization.
constinit thread_local XiuaThreadCache t_threadCacheXIUA = {nullptr, 0};
std::atomic<uint32_t> g_startXIUA{0};

XIUA_THREAD *pEnsureThreadSlowXIUA() {
  XIUA_THREAD *thread = PeekAndRemember();
  if (thread) return thread;
  int32_t status = g_initialized.load(std::memory_order_acquire) ? xiua_InitThread() : xiua_Init();
  // The failure goes to the orphan word so that StatusSlowXIUA can still return a usable
  // reference.
  if (status != kOk_XIUA) {
    t_orphanStatus = status;
    return nullptr;
  }
  return PeekAndRemember();
}

int32_t &StatusSlowXIUA() {
  XIUA_THREAD *thread = pEnsureThreadSlowXIUA();
  return thread ? thread->status : t_orphanStatus;
}

extern "C" {

int32_t *xiua_CurrentStatus(void) { return &StatusXIUA(); }

XIUA_THREAD *xiux_getCurrentThread(void) { return pEnsureThreadXIUA(); }

int32_t xiua_Init(void) {
  if (g_initialized.load(std::memory_order_acquire)) return xiua_InitThread();
  XMTX_SECTION *mutex = EnsureSection(nullptr);
  bool failed = false;
  // Checked again under the section; relaxed is enough because the section orders it against the
  // other starter.
  mutex->section.Enter();
  if (!g_initialized.load(std::memory_order_relaxed)) {
    g_slot = port::TlsAlloc();
    failed = g_slot == port::kTlsOutOfIndexes;
    // Set even when no slot was allocated, so later calls reach xiua_InitThread and get
    // kNoThreadSlot_XIUA without allocating again.
    g_initialized.store(true, std::memory_order_release);
  }
  mutex->section.Leave();
  if (failed) return kNoThreadSlot_XIUA;
  return xiua_InitThread();
}

int32_t xiua_InitThread(void) {
  if (!g_initialized.load(std::memory_order_acquire) || g_slot == port::kTlsOutOfIndexes)
    return kNoThreadSlot_XIUA;
  // An existing block is reused, so repeated calls do not allocate again.
  if (port::TlsGetValue(g_slot)) return kOk_XIUA;
  // calloc zeroes the status, the kept pointers and the capacities.
  auto *thread = static_cast<XIUA_THREAD *>(std::calloc(1, sizeof(XIUA_THREAD)));
  if (!thread) return kNoMemory_XIUA;
  thread->utf16.current = std::malloc(kFirstBufferBytes);
  thread->utf8.current = std::malloc(kFirstBufferBytes);
  if (!thread->utf16.current || !thread->utf8.current) {
    FreeBuffer(thread->utf16);
    FreeBuffer(thread->utf8);
    std::free(thread);
    return kNoMemory_XIUA;
  }
  thread->utf16.capacity = kFirstBufferBytes;
  thread->utf8.capacity = kFirstBufferBytes;
  // Terminated so that a buffer returned after a failed Grow already holds empty text.
  static_cast<char16_t *>(thread->utf16.current)[0] = 0;
  static_cast<char *>(thread->utf8.current)[0] = 0;
  if (!port::TlsSetValue(g_slot, thread)) {
    FreeBuffer(thread->utf16);
    FreeBuffer(thread->utf8);
    std::free(thread);
    return kNoThreadSlot_XIUA;
  }
  return kOk_XIUA;
}

void xiua_TermThread(void) {
  // PeekThread rather than an ensure call, so terminating never creates a block.
  XIUA_THREAD *thread = PeekThread();
  if (!thread) return;
  FreeBuffer(thread->utf16);
  FreeBuffer(thread->utf8);
  std::free(thread);
  port::TlsSetValue(g_slot, nullptr);
  t_threadCacheXIUA = {nullptr, 0};
}

// The library may be started again afterwards (the process can attach to
// the platform anew); the flag is cleared so that the next start makes a new
// slot rather than using the freed one.
void xiua_Term(void) {
  xiua_TermThread();
  if (g_initialized.load(std::memory_order_acquire)) {
    if (g_slot != port::kTlsOutOfIndexes) port::TlsFree(g_slot);
    g_initialized.store(false, std::memory_order_release);
    g_slot = port::kTlsOutOfIndexes;
  }
  // Blocks that other threads remember belong to the slot just freed.
  g_startXIUA.fetch_add(1, std::memory_order_acq_rel);
  // The next xiua_Init makes a fresh section through EnsureSection.
  delete g_globalMutex.exchange(nullptr, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------- mutex wrapper
void xmtx_init(XMTX *handle) { EnsureSection(handle); }

void xmtx_lock(XMTX *handle) { EnsureSection(handle)->section.Enter(); }

void xmtx_unlock(XMTX *handle) {
  // Unlocking never creates a section; a handle without one does nothing.
  XMTX_SECTION *section = handle ? *handle : g_globalMutex.load(std::memory_order_acquire);
  if (section) section->section.Leave();
}

void xmtx_term(XMTX *handle) {
  if (!handle) {
    delete g_globalMutex.exchange(nullptr, std::memory_order_acq_rel);
    return;
  }
  delete *handle;
  *handle = nullptr;
}

}  // extern "C"

// ---------------------------------------------------------------- thread buffers
char16_t *xiua_CPtoUTF16Thread(const char *source, int32_t length, uint32_t codePage,
                               int32_t *resultLength) {
  SetLength(resultLength, 0);
  XIUA_THREAD *thread = pEnsureThreadXIUA();
  if (!thread) return t_emptyWide;
  // The first call only counts units. The buffer needs count units plus a terminator, so count 10
  // asks Grow for 22 bytes and gets 256.
  int32_t count = port::MultiByteToWide(codePage, source, length, nullptr, 0);
  if (!Grow(thread, thread->utf16, 2 * int64_t{count} + 2)) {
    // Grow has set the status to kNoMemory_XIUA; the old buffer is returned empty and the length
    // stays 0.
    static_cast<char16_t *>(thread->utf16.current)[0] = 0;
    return static_cast<char16_t *>(thread->utf16.current);
  }
  auto *text = static_cast<char16_t *>(thread->utf16.current);
  int32_t written = count > 0 ? port::MultiByteToWide(codePage, source, length, text, count) : 0;
  if (written <= 0) {
    text[0] = 0;
    return text;
  }
  // With length -1 the terminator came with the text; otherwise one is added
  // behind the units (the buffer has room for it), which the length leaves out.
  if (length == -1) {
    --written;
  } else {
    text[written] = 0;
  }
  SetLength(resultLength, written);
  return text;
}

char16_t *xiua_ACPtoUTF16Thread(const char *source, int32_t length, int32_t *resultLength) {
  return xiua_CPtoUTF16Thread(source, length, port::kCodePageAnsi, resultLength);
}

char *xiua_UTF16toUTF8Thread(const char16_t *source, int32_t length, int32_t *resultLength) {
  SetLength(resultLength, 0);
  XIUA_THREAD *thread = pEnsureThreadXIUA();
  if (!thread) return t_emptyNarrow;
  int64_t units = length;
  if (length < 0) units = source ? static_cast<int64_t>(std::char_traits<char16_t>::length(source)) : 0;
  // Four bytes per unit plus four covers the longest UTF-8 output and its terminator; 3 units ask
  // for 16 bytes.
  int64_t need = 4 * units + 4;
  if (!Grow(thread, thread->utf8, need)) {
    static_cast<char *>(thread->utf8.current)[0] = 0;
    return static_cast<char *>(thread->utf8.current);
  }
  auto *text = static_cast<char *>(thread->utf8.current);
  text[0] = 0;
  int32_t written = xiua_UTF16toUTF8(text, static_cast<int32_t>(need), source, length);
  // A positive status from the converter is treated as failure: the text is emptied and the length
  // stays 0.
  if (thread->status > 0) {
    text[0] = 0;
    return text;
  }
  SetLength(resultLength, written);
  return text;
}

char16_t *xiua_UTF8toUTF16Thread(const char *source, int32_t length, int32_t *resultLength) {
  SetLength(resultLength, 0);
  XIUA_THREAD *thread = pEnsureThreadXIUA();
  if (!thread) return t_emptyWide;
  int64_t bytes = length;
  if (length < 0) bytes = source ? static_cast<int64_t>(std::strlen(source)) : 0;
  // Each UTF-8 byte yields at most one UTF-16 unit, so two bytes per byte plus four for the
  // terminator is enough, and need / 2 units are passed.
  int64_t need = 2 * bytes + 4;
  if (!Grow(thread, thread->utf16, need)) {
    static_cast<char16_t *>(thread->utf16.current)[0] = 0;
    return static_cast<char16_t *>(thread->utf16.current);
  }
  auto *text = static_cast<char16_t *>(thread->utf16.current);
  text[0] = 0;
  int32_t units = 0;
  lUTF8toUTF16UnitsXIUA(text, static_cast<int32_t>(need / 2), source, length, &units);
  if (thread->status > 0) {
    text[0] = 0;
    return text;
  }
  SetLength(resultLength, units);
  return text;
}
