// The per-thread error stack: at most ten records, their texts in one pool
// of fixed size; nothing is allocated after the block is made.
#include <emmintrin.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ap/ap.h"
#include "gs/gs.h"
#include "port/port_error.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

// The length of a text shorter than 16 bytes, with its first 16 bytes in
// *bytes, or -1 for a longer text or one whose 16 bytes would reach into
// the next page.  The bytes after the terminator are read but never used;
// nothing past the page of the text is read.
__attribute__((no_sanitize_address, no_sanitize_thread)) int ShortTextLength(const char *text, __m128i *bytes) {
  if ((reinterpret_cast<uintptr_t>(text) & 4095) > 4096 - 16) return -1;
  *bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
  const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(*bytes, _mm_setzero_si128()));
  return zeros ? __builtin_ctz(static_cast<unsigned>(zeros)) : -1;
}

// Whether two texts are equal, bytewise.  Parameter names are short as a
// rule ("%1", "%2"): two texts of under 16 bytes compare as one 16-byte
// load each; nameLength and nameBytes are the ShortTextLength of b.
bool SameText(const char *a, const char *b, int nameLength, __m128i nameBytes) {
  if (nameLength >= 0) {
    __m128i bytes;
    const int length = ShortTextLength(a, &bytes);
    if (length >= 0) {
      if (length != nameLength) return false;
      const unsigned used = (2u << length) - 1;  // the bytes up to the terminator
      return (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nameBytes))) & used) == used;
    }
  }
  return std::strcmp(a, b) == 0;
}

// The pool copy of a text, or the fallback text: the text and its
// terminator go in whole or not at all, so a pool too small for them stays
// as it was.
// Texts are short as a rule (names, numbers): one of up to 15 bytes moves
// as one 16-byte load and store, whose bytes past the terminator land in
// the free part of the pool.
inline const char *AddText(APTLS *block, const char *text) {
  const int32_t room = block->poolFree;
  char *copy = block->poolNext;
  __m128i bytes;
  size_t length = 0;
  const int shortLength = room >= 16 ? ShortTextLength(text, &bytes) : -1;
  if (shortLength >= 0) [[likely]] {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(copy), bytes);
    length = static_cast<size_t>(shortLength);
  } else {
    if (room <= 0) return block->outOfStack;
    length = strnlen(text, static_cast<size_t>(room));
    if (length >= static_cast<size_t>(room)) return block->outOfStack;
    std::memcpy(copy, text, length + 1);
  }
  block->poolNext += length + 1;
  block->poolFree -= static_cast<int32_t>(length + 1);
  return copy;
}

// The pool copies of a parameter's name and value, as two AddText calls
// make them; two short texts that fit go in with one look at the pool.
inline void AddPair(APTLS *block, const char *name, const char *value, const char **nameCopy,
                    const char **valueCopy) {
  // The value's 16 bytes stored after a name of up to 15 bytes stay within
  // 32 bytes.
  if (block->poolFree >= 32) [[likely]] {
    __m128i nameBytes, valueBytes;
    const int nameLength = ShortTextLength(name, &nameBytes);
    const int valueLength = nameLength >= 0 ? ShortTextLength(value, &valueBytes) : -1;
    if (valueLength >= 0) [[likely]] {
      char *copy = block->poolNext;
      _mm_storeu_si128(reinterpret_cast<__m128i *>(copy), nameBytes);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(copy + nameLength + 1), valueBytes);
      *nameCopy = copy;
      *valueCopy = copy + nameLength + 1;
      const int used = nameLength + valueLength + 2;
      block->poolNext = copy + used;
      block->poolFree -= used;
      return;
    }
  }
  *nameCopy = AddText(block, name);
  *valueCopy = AddText(block, value);
}

// A record's slots are cleared whole, by fixed-size stores.
inline void ClearRecord(APERRREC &record) {
  record.function = nullptr;
  record.parmCount = 0;
  std::memset(static_cast<void *>(record.parmNames), 0, sizeof record.parmNames);
  std::memset(static_cast<void *>(record.parmValues), 0, sizeof record.parmValues);
}

// Records from the count on are always clear, so clearing touches only
// the records in use.
void ClearBlock(APTLS *block) {
  const int32_t used = block->errorCount < 0 || block->errorCount > kMaxErrors_AP ? kMaxErrors_AP : block->errorCount;
  for (int32_t i = 0; i < used; ++i) ClearRecord(block->errors[i]);
  block->errorCount = 0;
  block->poolNext = block->poolStart;
  block->poolFree = block->poolSize;
}

// The block that the calling thread last found in a thread slot, for the
// application object it belongs to.  Every block made or destroyed starts a
// new generation: a block is destroyed only by its own thread, and an
// application object made at the address of a destroyed one makes a block
// for its maker, so no thread goes on with a block that is not its slot's.
struct BlockCache {
  AP *ap;
  APTLS *block;
  uint32_t generation;
};
constinit thread_local BlockCache t_blockCache __attribute__((tls_model("initial-exec"))) = {nullptr, nullptr, 0};
std::atomic<uint32_t> g_blockGeneration{1};

void NewBlockGeneration() { g_blockGeneration.fetch_add(1, std::memory_order_acq_rel); }

// The calling thread's block from the object's thread slot, remembered.
__attribute__((noinline)) APTLS *LookUpBlock(AP *ap) {
  // The generation is read before the slot: a block made or destroyed in
  // between leaves a cache that the next look finds out of date.
  const uint32_t generation = g_blockGeneration.load(std::memory_order_acquire);
  APTLS *block = ap->tls ? static_cast<APTLS *>(pGetTLS_SYS(ap->tls)) : nullptr;
  if (block) t_blockCache = BlockCache{ap, block, generation};
  return block;
}

inline APTLS *ThreadBlock(AP *ap) {
  const BlockCache &cache = t_blockCache;
  if (cache.ap == ap && cache.generation == g_blockGeneration.load(std::memory_order_relaxed)) [[likely]]
    return cache.block;
  return LookUpBlock(ap);
}

inline APTLS *CallingBlock(AP *ap) {
  APTLS *block = ThreadBlock(ap);
  Assert_SYS(block != nullptr);
  return block;
}

}  // namespace

APTLS *pGetTLS_AP(AP *ap) { return ThreadBlock(ap); }

void *hCreatErrStack_AP(void *) {
  auto *block = static_cast<APTLS *>(std::calloc(1, sizeof(APTLS)));
  if (!block) return nullptr;
  NewBlockGeneration();
  block->poolStart = static_cast<char *>(std::malloc(kErrorPoolSize_AP));
  if (!block->poolStart) {
    std::free(block);
    return nullptr;
  }
  block->poolSize = kErrorPoolSize_AP;
  std::memcpy(block->outOfStack, "Out of Error Stack", 19);
  ClearBlock(block);
  block->host.consoleLastPercent = -1;
  block->serverMessages = 1;
  return block;
}

void DestrErrStack_AP(void *raw, void *) {
  auto *block = static_cast<APTLS *>(raw);
  if (!block) return;
  NewBlockGeneration();
  std::free(block->poolStart);
  std::free(block);
}

const char *szAddErrorAP(APTLS *block, const char *text) {
  Assert_SYS(block != nullptr);
  Assert_SYS(text != nullptr);
  return AddText(block, text);
}

int16_t RegistErr_AP(AP *ap, int16_t number, const char *function) {
  TRACE_FRAME();
  return RegistUserErr_AP(ap, number, -1, function);
}

int16_t RegistUserErr_AP(AP *ap, int16_t number, int16_t fileIndex, const char *function) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(function != nullptr);
  Assert_SYS(fileIndex >= -1 && fileIndex <= 9);
  return RegistUserErrDirect_AP(ap, number, fileIndex, function, CallingBlock(ap));
}

int16_t RegistUserErrDirect_AP(AP *ap, int16_t number, int16_t fileIndex, const char *function,
                               APTLS *block) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(function != nullptr);
  Assert_SYS(fileIndex >= -1 && fileIndex <= 9);
  Assert_SYS(block != nullptr);
  if (number <= 0 || block->errorCount >= kMaxErrors_AP) return 0;
  // The first error of a thread keeps where it happened: the calling
  // thread's trace stack, as this function's own frame found it.
  if (block->errorCount == 0) SnapshotStack_SYS(pThreadStack_SYS());
  // The record is clear already: every way out of the stack clears it.
  APERRREC &record = block->errors[block->errorCount];
  record.function = AddText(block, function);
  record.number = number;
  record.fileIndex = fileIndex;
  ++block->errorCount;
  return 0;
}

namespace {

// Sets a parameter of the newest record of a block: 0, or 1 when the stack
// is empty or the record holds ten other names.  Nothing in it reads the
// trace stack or can fail, so SetParmS_AP does this work on the calling
// thread's block itself rather than through a second framed call.
inline int16_t SetParm(APTLS *block, const char *name, const char *value) {
  if (block->errorCount <= 0 || block->errorCount > kMaxErrors_AP) return 1;
  APERRREC &record = block->errors[block->errorCount - 1];
  if (record.parmCount > 0) {
    __m128i nameBytes = _mm_setzero_si128();
    const int nameLength = ShortTextLength(name, &nameBytes);
    for (int32_t i = 0; i < record.parmCount; ++i) {
      if (SameText(record.parmNames[i], name, nameLength, nameBytes)) {
        record.parmValues[i] = AddText(block, value);
        return 0;
      }
    }
    if (record.parmCount >= kMaxErrorParms_AP) return 1;
  }
  AddPair(block, name, value, &record.parmNames[record.parmCount], &record.parmValues[record.parmCount]);
  ++record.parmCount;
  return 0;
}

}  // namespace

int16_t SetParmS_AP(AP *ap, const char *name, const char *value) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(name != nullptr);
  Assert_SYS(value != nullptr);
  return SetParm(CallingBlock(ap), name, value);
}

int16_t SetParmSDirect_AP(AP *ap, const char *name, const char *value, APTLS *block) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(name != nullptr && value != nullptr && block != nullptr);
  return SetParm(block, name, value);
}

// A whole number as the value formatter writes it in plain form with no
// width: its decimal digits, or "*" for the type's dummy.  Written here
// directly, since every registered error that counts something sets one.
static int16_t SetParmWhole(AP *ap, const char *name, int32_t value, int32_t dummy) {
  Assert_SYS(name != nullptr);
  char text[16];
  if (value == dummy) {
    text[0] = '*';
    text[1] = '\0';
  } else {
    *std::to_chars(text, text + sizeof text - 1, value).ptr = '\0';
  }
  return SetParmS_AP(ap, name, text);
}

// A typed value as the value formatter writes it (a dummy reads "*").
static int16_t SetParmFormatted(AP *ap, const char *name, const void *value, GS_TYPE type, int16_t format,
                                int16_t decimals) {
  Assert_SYS(name != nullptr);
  char text[81];
  sFormatStr_GS(text, sizeof text, value, type, format, decimals);
  return SetParmS_AP(ap, name, text);
}

int16_t SetParmI_AP(AP *ap, const char *name, int16_t value) {
  TRACE_FRAME();
  return SetParmWhole(ap, name, value, GS_S2DM);
}

int16_t SetParmL_AP(AP *ap, const char *name, int32_t value) {
  TRACE_FRAME();
  return SetParmWhole(ap, name, value, GS_S4DM);
}

int16_t SetParmR_AP(AP *ap, const char *name, double value) {
  TRACE_FRAME();
  return SetParmFormatted(ap, name, &value, kDouble_GS, kFormatNice_GS, 12);
}

int16_t SetParmX_AP(AP *ap, const char *name, int64_t value) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  char text[81];
  snprintf_GS(text, sizeof text, "%I64d", value);
  return SetParmS_AP(ap, name, text);
}

int16_t SetParmE_AP(AP *ap, const char *name, int32_t code) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  if (code == 0) return SetParmS_AP(ap, name, "N/A");
  std::string text = port::SystemErrorText(code);
  if (text.empty()) {
    // No text for this code: the number itself tells the most.
    char number[32];
    snprintf_GS(number, sizeof number, "Error %ld", code);
    text = number;
  }
  return SetParmS_AP(ap, name, text.c_str());
}

int16_t sNumErrors_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Lock_SYNC(ap->errorLock);
  int16_t count = CallingBlock(ap)->errorCount;
  Unlock_SYNC(ap->errorLock);
  return count;
}

int16_t CheckErr_AP(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap == nullptr || HasTag_SYS(ap, kTag_AP));
  APTLS *block = ap ? pGetTLS_AP(ap) : nullptr;
  if (!block || block->errorCount == 0) return 0;
  return block->errors[block->errorCount - 1].number;
}

int16_t CheckTopErr_AP(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap == nullptr || HasTag_SYS(ap, kTag_AP));
  APTLS *block = ap ? pGetTLS_AP(ap) : nullptr;
  if (!block || block->errorCount == 0) return 0;
  return block->errors[0].number;
}

int16_t ClearErr_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  ClearBlock(CallingBlock(ap));
  return 0;
}

int16_t ClearTopErr_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  APTLS *block = CallingBlock(ap);
  if (block->errorCount <= 1) return ClearErr_AP(ap);
  ClearRecord(block->errors[block->errorCount - 1]);
  --block->errorCount;
  return 0;
}

int16_t ClearBotErr_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  APTLS *block = CallingBlock(ap);
  if (block->errorCount <= 1) return ClearErr_AP(ap);
  for (int32_t i = 1; i < kMaxErrors_AP; ++i) block->errors[i - 1] = block->errors[i];
  ClearRecord(block->errors[block->errorCount - 1]);
  --block->errorCount;
  return 0;
}

int16_t sClearErrTo_AP(AP *ap, int16_t count) {
  TRACE_FRAME();
  int16_t present = sNumErrors_AP(ap);
  for (int32_t i = count; i < present; ++i) ClearTopErr_AP(ap);
  return 0;
}

void MultiThreadCopyErrorsAP(AP *ap, APTLS *source, const char *tag) {
  TRACE_FRAME();
  Assert_SYS(source != nullptr && tag != nullptr);
  MultiThreadPushErrorAP(ap, source, CallingBlock(ap), tag);
}

void MultiThreadPushErrorAP(AP *ap, APTLS *source, APTLS *destination, const char *tag) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(source != nullptr && destination != nullptr && tag != nullptr);
  for (int32_t r = 0; r < source->errorCount; ++r) {
    const APERRREC &record = source->errors[r];
    char function[1040];
    snprintf_GS(function, sizeof function, "%s{%s}", record.function ? record.function : "", tag);
    int16_t before = destination->errorCount;
    RegistUserErrDirect_AP(ap, record.number, record.fileIndex, function, destination);
    // A record the full destination dropped takes its parameters with it,
    // rather than pinning them on the destination's newest record.
    if (destination->errorCount == before) continue;
    for (int32_t p = 0; p < record.parmCount; ++p)
      SetParmSDirect_AP(ap, record.parmNames[p], record.parmValues[p], destination);
  }
  ClearBlock(source);
}
