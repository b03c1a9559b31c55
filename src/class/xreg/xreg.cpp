// Key/value registry over a hash table whose entries come from a small-block
// pool; each entry's value word holds a value record from the memory pool.
#include "xreg/xreg.h"

#include "xreg/xreg_local.h"

#include <atomic>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "mps/mps.h"
#include "sys/sys.h"
#include "trace.h"


namespace {

// Record held in an entry's value word, from the registry's memory pool. plain and raw point to
// one buffer when removing quotes changes nothing; otherwise plain has a second buffer, and
// DestroyValue_XREG frees it only then.
struct Value {
  int32_t length;  // bytes of the raw text last stored, terminator included
  char *plain;     // the raw text without one pair of enclosing quotes
  // The text exactly as last stored, terminator included.
  char *raw;
};

// Block size given to the small-block pool that supplies hash entries.
constexpr int32_t kEntryBlock = 4096;

// Allocator adapter for the hash table: mps is the small-block pool passed to hCreat_HASH.
void *AllocEntry(void *mps, int32_t size) { return pAlloc_MPS(static_cast<MPS *>(mps), size); }
// Entries go back with the small-block pool.
void KeepEntry(void *, void *) {}

void AssertXREG(const XREG *reg) { Assert_SYS(reg != nullptr); }

// The memory pool of the application that owns the entry's table, so the value functions need only
// the entry.
MP *PoolOf(HASHENTRY *entry) { return hGethMP_AP(hGethAP_HASH(hGetTable_HASH(entry))); }

// Length plus terminator, asserted below 0x7FFFFF00 so it fits the int32_t length field; "abc"
// gives 4.
int32_t TextBytes(const char *text) {
  size_t n = std::strlen(text) + 1;
  Assert_SYS(n < 0x7FFFFF00u);
  return static_cast<int32_t>(n);
}

// The entry of the key with its value stored by store(entry); the key is
// removed again when its value cannot be stored.
template <typename Store>
int16_t SetWith(XREG *reg, const char *key, Store store) {
  int16_t isNew = 0;
  HASHENTRY *entry = hCreateEntry_HASH(reg->hash, key, &isNew);
  if (!entry) return 1;
  if (store(entry) != 0) {
    // An entry whose store failed is removed even when it held an older value, so a failed set
    // leaves the key absent rather than half set.
    DeleteEntry_XREG(entry);
    return 1;
  }
  return 0;
}

// Callback for sClear_XREG: deletes each entry the walk hands over.
int16_t DeleteEntryCB(HASHENTRY *entry, void *) {
  DeleteEntry_XREG(entry);
  return 0;
}

// The raw text is copied, so setting it in destination derives the same plain form again.
int16_t sCopyEntryCB(HASHENTRY *entry, void *destination) {
  return sSet_XREG(static_cast<XREG *>(destination), szGetKey_XREG(entry), szGetValueEx_XREG(entry, kRaw_XREG));
}

}  // namespace

XREG *hCreat_XREG(AP *ap, int32_t options) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  MP *mp = hGethMP_AP(ap);
  auto *reg = static_cast<XREG *>(IAlloc_MP(mp, sizeof(XREG), "hCreat_XREG", __FILE__, __LINE__, 0));
  if (!reg) return nullptr;
  std::memset(reg, 0, sizeof(XREG));
  reg->ap = ap;
  reg->options = options;
  // The entry pool comes first because the hash table allocates from it; kCaseSensitive_XREG picks
  // kString_HASH, otherwise kIString_HASH.
  reg->mps = hCreat_MPS(mp, kEntryBlock);
  if (reg->mps)
    reg->hash = hCreat_HASH(ap, (options & kCaseSensitive_XREG) ? kString_HASH : kIString_HASH, reg->mps,
                            AllocEntry, KeepEntry);
  // Covers a failed pool too: reg->hash is still zero from memset then; whatever was made is
  // released before reg itself.
  if (!reg->hash) {
    if (reg->mps) Destr_MPS(reg->mps);
    Free_MP(mp, reg);
    return nullptr;
  }
  return reg;
}

void Destr_XREG(XREG *reg) {
  TRACE_FRAME();
  AssertXREG(reg);
  if (reg->sr) reg->destroySR(reg->sr);
  // The maker record goes first, then the entries, so their values return to the memory pool
  // before the hash table and the entry pool are destroyed.
  SetMAKER_XREG(reg, nullptr);
  sClear_XREG(reg);
  Destr_HASH(reg->hash);
  Destr_MPS(reg->mps);
  Free_MP(hGethMP_AP(reg->ap), reg);
}

AP *hGethAP_XREG(XREG *reg) {
  AssertXREG(reg);
  return reg->ap;
}

int32_t lSize_XREG(XREG *reg) {
  AssertXREG(reg);
  return lEntries_HASH(reg->hash);
}

int32_t lOptions_XREG(XREG *reg) {
  AssertXREG(reg);
  return reg->options;
}

HASHENTRY *hFind_XREG(XREG *reg, const char *key) {
  AssertXREG(reg);
  Assert_SYS(key != nullptr);
  return hFindEntry_HASH(reg->hash, key);
}

int16_t sSet_XREG(XREG *reg, const char *key, const char *value) {
  TRACE_FRAME();
  AssertXREG(reg);
  Assert_SYS(key != nullptr);
  // A null value removes the key, as the dummies do in the long and double setters.
  if (!value) return sUnset_XREG(reg, key);
  return SetWith(reg, key, [value](HASHENTRY *entry) { return sSetValue_XREG(entry, value); });
}

int16_t sSetlong_XREG(XREG *reg, const char *key, int32_t value) {
  TRACE_FRAME();
  AssertXREG(reg);
  Assert_SYS(key != nullptr);
  if (value == GS_S4DM) return sUnset_XREG(reg, key);
  return SetWith(reg, key, [value](HASHENTRY *entry) { return sSetLongValue_XREG(entry, value); });
}

int16_t sSetdouble_XREG(XREG *reg, const char *key, double value) {
  TRACE_FRAME();
  AssertXREG(reg);
  Assert_SYS(key != nullptr);
  if (value == GS_R8DM) return sUnset_XREG(reg, key);
  return SetWith(reg, key, [value](HASHENTRY *entry) { return sSetDoubleValue_XREG(entry, value); });
}

int16_t sUnset_XREG(XREG *reg, const char *key) {
  TRACE_FRAME();
  AssertXREG(reg);
  Assert_SYS(key != nullptr);
  if (HASHENTRY *entry = hFindEntry_HASH(reg->hash, key)) DeleteEntry_XREG(entry);
  return 0;
}

const char *szGetEx_XREG(XREG *reg, const char *key, int32_t flags) {
  TRACE_FRAME();
  HASHENTRY *entry = hFind_XREG(reg, key);
  return entry ? szGetValueEx_XREG(entry, flags) : nullptr;
}

int16_t sGetEx_XREG(XREG *reg, const char *key, char *buffer, int32_t size, int32_t flags) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr && size >= 1);
  const char *text = szGetEx_XREG(reg, key, flags);
  // An absent key copies the empty text and still returns 0, so this call does not tell absent
  // from empty.
  strcpy_GS(buffer, text ? text : "", size);
  return 0;
}

int16_t sGetlong_XREG(XREG *reg, const char *key, int32_t *value) {
  TRACE_FRAME();
  Assert_SYS(value != nullptr);
  *value = GS_S4DM;
  // The output already holds the dummy, so both failure results leave it there; flags 0 reads the
  // plain text, so a quoted 12 reads as 12.
  const char *text = szGetEx_XREG(reg, key, 0);
  if (!text || !*text) return 2;
  return sAtol_GS(text, value) != 0 ? 1 : 0;
}

int16_t sGetdouble_XREG(XREG *reg, const char *key, double *value) {
  TRACE_FRAME();
  Assert_SYS(value != nullptr);
  *value = GS_R8DM;
  const char *text = szGetEx_XREG(reg, key, 0);
  if (!text || !*text) return 2;
  return sAtod_GS(text, value) != 0 ? 1 : 0;
}

void DeleteEntry_XREG(HASHENTRY *entry) {
  TRACE_FRAME();
  Assert_SYS(entry != nullptr);
  // An entry that SetWith made but could not fill has no value, so a value is destroyed only when
  // present.
  if (pGetValue_HASH(entry)) DestroyValue_XREG(entry);
  DeleteEntry_HASH(entry);
}

int16_t sForeach_XREG(XREG *reg, XREG_CALLBACK callback, void *user) {
  TRACE_FRAME();
  AssertXREG(reg);
  Assert_SYS(callback != nullptr);
  // A callback result other than 0 ends the walk with status 1; the iterator is destroyed on both
  // paths.
  HASHITER *it = hCreatIterator_HASH(reg->hash);
  if (!it) return 1;
  int16_t status = 0;
  while (HASHENTRY *entry = hIteratorNext_HASH(it)) {
    if (callback(entry, user) != 0) {
      status = 1;
      break;
    }
  }
  DestrIterator_HASH(it);
  return status;
}

int16_t sClear_XREG(XREG *reg) {
  TRACE_FRAME();
  return sForeach_XREG(reg, DeleteEntryCB, nullptr);
}

int16_t sCopy_XREG(XREG *destination, XREG *source) {
  TRACE_FRAME();
  AssertXREG(destination);
  AssertXREG(source);
  Assert_SYS(destination->options == source->options);
  // Copying a registry onto itself does nothing; otherwise clearing destination would empty the
  // source as well.
  if (destination == source) return 0;
  // The maker record is copied first, then destination is emptied, then every source entry is set
  // from its raw text; a failure at any step returns 1.
  if (sCopyMAKER_XREG(destination, source) != 0) return 1;
  if (sClear_XREG(destination) != 0) return 1;
  return sForeach_XREG(source, sCopyEntryCB, destination);
}

namespace {
// Atomic, so a registration on one thread and reads on another see a whole pointer.
std::atomic<const MakerHooks_XREG *> g_makerHooks{nullptr};
}  // namespace

void SetMakerHooks_XREG(const MakerHooks_XREG *hooks) { g_makerHooks.store(hooks); }
const MakerHooks_XREG *pGetMakerHooks_XREG() { return g_makerHooks.load(); }

MAKER *hGetMAKER_XREG(XREG *reg) {
  AssertXREG(reg);
  return reg->maker;
}

void SetMAKER_XREG(XREG *reg, MAKER *maker) {
  AssertXREG(reg);
  // Setting the record already held returns early, so it is not destroyed while still kept.
  if (reg->maker == maker) return;
  const MakerHooks_XREG *hooks = pGetMakerHooks_XREG();
  // A record can only be held by a program that can also destroy it.
  Assert_SYS(hooks != nullptr || (reg->maker == nullptr && maker == nullptr));
  if (reg->maker) hooks->destroy(reg->maker);
  reg->maker = maker;
}

int16_t sCopyMAKER_XREG(XREG *target, XREG *source) {
  TRACE_FRAME();
  AssertXREG(target);
  AssertXREG(source);
  if (target == source) return 0;
  if (!source->maker) {
    SetMAKER_XREG(target, nullptr);
    return 0;
  }
  const MakerHooks_XREG *hooks = pGetMakerHooks_XREG();
  // A target without a record receives a duplicate; a null duplicate is reported as 1.
  if (!target->maker) {
    target->maker = hooks->duplicate(source->maker);
    return target->maker ? 0 : 1;
  }
  if (hooks->copy(target->maker, source->maker) == 0) return 0;
  // A record whose copy failed may have lost its texts: it is not kept.
  SetMAKER_XREG(target, nullptr);
  return 1;
}

HASHITER *hCreatIterator_XREG(XREG *reg) {
  AssertXREG(reg);
  return hCreatIterator_HASH(reg->hash);
}
HASHENTRY *hIteratorNext_XREG(HASHITER *iterator) { return hIteratorNext_HASH(iterator); }
void DestrIterator_XREG(HASHITER *iterator) { DestrIterator_HASH(iterator); }

const char *szGetKey_XREG(HASHENTRY *entry) {
  Assert_SYS(entry != nullptr);
  return static_cast<const char *>(pGetKey_HASH(entry));
}

const char *szGetValueEx_XREG(HASHENTRY *entry, int32_t flags) {
  Assert_SYS(entry != nullptr);
  auto *value = static_cast<Value *>(pGetValue_HASH(entry));
  Assert_SYS(value != nullptr);
  return (flags & kRaw_XREG) ? value->raw : value->plain;
}

int16_t sSetValue_XREG(HASHENTRY *entry, const char *text) {
  TRACE_FRAME();
  Assert_SYS(entry != nullptr && text != nullptr);
  MP *mp = PoolOf(entry);
  int32_t n = TextBytes(text);
  auto *value = static_cast<Value *>(pGetValue_HASH(entry));
  // New value: record, raw and plain are allocated in turn, each only when the one before
  // succeeded, and all are released if any fails.
  if (!value) {
    value = static_cast<Value *>(IAlloc_MP(mp, sizeof(Value), "sSetValue_XREG", __FILE__, __LINE__, 0));
    char *raw = value ? static_cast<char *>(IAlloc_MP(mp, n, "sSetValue_XREG", __FILE__, __LINE__, 0)) : nullptr;
    char *plain = raw ? static_cast<char *>(IAlloc_MP(mp, n, "sSetValue_XREG", __FILE__, __LINE__, 0)) : nullptr;
    if (!plain) {
      if (raw) Free_MP(mp, raw);
      if (value) Free_MP(mp, value);
      return 1;
    }
    value->length = n;
    value->raw = raw;
    value->plain = plain;
    std::memcpy(raw, text, n);
  } else {
    // shared means plain points at raw and owns no buffer.
    bool shared = value->plain == value->raw;
    // raw grows only when the new text is longer than the stored length; a shared plain follows
    // the moved buffer.
    if (n > value->length) {
      void *grown = value->raw;
      if (IRealloc_MP(mp, &grown, n, 0) != 0) return 1;
      value->raw = static_cast<char *>(grown);
      if (shared) value->plain = value->raw;
    }
    value->length = n;
    // memmove, because text may point into this entry's own raw buffer.
    std::memmove(value->raw, text, n);
    // A shared plain gets its own buffer before unquoting, so raw is not changed; a separate plain
    // is resized to n.
    if (shared) {
      auto *plain = static_cast<char *>(IAlloc_MP(mp, n, "sSetValue_XREG", __FILE__, __LINE__, 0));
      if (!plain) return 1;
      value->plain = plain;
    } else {
      void *grown = value->plain;
      if (IRealloc_MP(mp, &grown, n, 0) != 0) return 1;
      value->plain = static_cast<char *>(grown);
    }
  }
  // Raw "abc" with quotes (6 bytes) gives plain abc, so both buffers stay; raw abc unquotes to
  // itself, so plain is freed and shares raw.
  CopyUnquotedXREG(value->plain, value->raw);
  if (std::strcmp(value->plain, value->raw) == 0) {
    Free_MP(mp, value->plain);
    value->plain = value->raw;
  }
  SetValue_HASH(entry, value);
  return 0;
}

int16_t sSetLongValue_XREG(HASHENTRY *entry, int32_t number) {
  TRACE_FRAME();
  char text[32];
  sFormatStr_GS(text, sizeof text, &number, kLong_GS, 0, 0);
  return sSetValue_XREG(entry, text);
}

int16_t sSetDoubleValue_XREG(HASHENTRY *entry, double number) {
  TRACE_FRAME();
  char text[32] = "";
  // The double dummy becomes the empty text; other values go through Nicer8_GS into 32 bytes.
  if (number != GS_R8DM) Nicer8_GS(number, text, sizeof text, -1);
  return sSetValue_XREG(entry, text);
}

void DestroyValue_XREG(HASHENTRY *entry) {
  TRACE_FRAME();
  Assert_SYS(entry != nullptr);
  auto *value = static_cast<Value *>(pGetValue_HASH(entry));
  Assert_SYS(value != nullptr);
  MP *mp = PoolOf(entry);
  // plain is freed only when it has its own buffer; the value word is cleared afterwards, so
  // DeleteEntry_XREG then sees no value.
  if (value->plain != value->raw) Free_MP(mp, value->plain);
  Free_MP(mp, value->raw);
  Free_MP(mp, value);
  SetValue_HASH(entry, nullptr);
}

void UnquoteXREG(char *text) {
  size_t n = std::strlen(text);
  // Needs at least two characters: two quotes alone become empty, a quoted ab becomes ab, a lone
  // quote is left as is, and only the outer pair is removed.
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
    std::memmove(text, text + 1, n - 2);
    text[n - 2] = 0;
  }
}

void CopyUnquotedXREG(char *destination, const char *source) {
  // Copies only when the buffers differ, so unquoting in place is allowed.
  if (destination != source) std::memmove(destination, source, std::strlen(source) + 1);
  UnquoteXREG(destination);
}
