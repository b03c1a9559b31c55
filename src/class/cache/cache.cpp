/*
 * Keeps a registry of temporary files keyed by users' names, each entry holding copies of its
 * name, its file's name and its source's name, all allocated from the application's pool. Every
 * operation that looks entries up first validates the table, deleting entries whose file vanished
 * or whose source changed, then searches it linearly. Deletion either fills the hole with the last
 * entry or leaves a hole with a null name that validation squeezes out later. The table grows by
 * exactly one entry per make, and one cache per application object is built on first request.
 */
#include "cache/cache.h"

#include <cstring>
#include <limits>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Stored as both the time and the date of an entry without a source; such entries skip the source
// test entirely.
constexpr double kNoSourceTime = -1.0e32;
constexpr int32_t kNameSize = 1040;
constexpr int32_t kBufferSize = 4096;

void AssertCache(const CACHE *cache) { AssertTag_SYS(cache, kTag_CACHE); }

char *Copy(MP *mp, const char *text) {
  auto size = static_cast<int32_t>(std::strlen(text) + 1);
  auto *copy = static_cast<char *>(IAlloc_MP(mp, size, "CACHE::Copy", __FILE__, __LINE__, 0));
  if (copy) std::memcpy(copy, text, static_cast<size_t>(size));
  return copy;
}

void FreeText(MP *mp, char *&text) {
  if (text) Free_MP(mp, text);
  text = nullptr;
}

// A byte file on a file of the cache, buffered as files opened by name are.
IBF *OpenFile(AP *ap, const char *file, int32_t mode) {
  IBF *bf = IBF::ipCreateFile(ap, file, mode);
  // A file whose buffer cannot be set up is destroyed, so callers see only null.
  if (bf && bf->sInheritBuff(kBufferSize) != 0) {
    bf->Destroy();
    bf = nullptr;
  }
  return bf;
}

// An extension that would leave the temporary folder or not fit a name.
bool BadExtension(const char *extension) {
  return std::strlen(extension) > 32 || std::strpbrk(extension, "/\\:") != nullptr;
}

}  // namespace

CACHE *hCreat_CACHE(AP *ap, int64_t limit) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(limit > 0);
  MP *mp = hGethMP_AP(ap);
  auto *cache = static_cast<CACHE *>(IAlloc_MP(mp, sizeof(CACHE), "hCreat_CACHE", __FILE__, __LINE__, 0));
  if (!cache) return nullptr;
  std::memset(cache, 0, sizeof *cache);
  cache->lock = hCreat_SYNC();
  if (!cache->lock) {
    Free_MP(mp, cache);
    return nullptr;
  }
  cache->ap = ap;
  cache->mp = mp;
  cache->limit = limit;
  cache->tag = kTag_CACHE;
  return cache;
}

void Destr_CACHE(CACHE *cache) {
  TRACE_FRAME();
  AssertCache(cache);
  for (int32_t i = 0; i < cache->count; ++i) {
    CACHEENTRY &entry = cache->entries[i];
    if (entry.file) RemoveFile_SYS(entry.file);
    FreeText(cache->mp, entry.name);
    FreeText(cache->mp, entry.file);
    FreeText(cache->mp, entry.source);
  }
  if (cache->entries) Free_MP(cache->mp, cache->entries);
  Destr_SYNC(cache->lock);
  cache->tag = 0;
  Free_MP(cache->mp, cache);
}

int32_t lFindEntryCACHE(CACHE *cache, const char *name) {
  AssertCache(cache);
  Assert_SYS(name != nullptr);
  for (int32_t i = 0; i < cache->count; ++i)
    if (cache->entries[i].name && std::strcmp(cache->entries[i].name, name) == 0) return i;
  return -1;
}

void DeleteCACHE(CACHE *cache, int32_t index, int16_t compact) {
  TRACE_FRAME();
  AssertCache(cache);
  Assert_SYS(index >= 0 && index < cache->count);
  CACHEENTRY &entry = cache->entries[index];
  cache->total -= entry.size;
  if (entry.file) RemoveFile_SYS(entry.file);
  FreeText(cache->mp, entry.name);
  FreeText(cache->mp, entry.file);
  FreeText(cache->mp, entry.source);
  entry.size = 0;
  entry.sourceTime = entry.sourceDate = 0.0;
  // Compacting moves the last entry into the slot, so that entry's index changes; without it the
  // slot stays as a hole and every index stays put.
  if (compact) {
    if (index != cache->count - 1) {
      entry = cache->entries[cache->count - 1];
      std::memset(&cache->entries[cache->count - 1], 0, sizeof(CACHEENTRY));
    }
    --cache->count;
  }
}

void ValidateCACHE(CACHE *cache) {
  TRACE_FRAME();
  AssertCache(cache);
  for (int32_t i = 0; i < cache->count; ++i) {
    CACHEENTRY &entry = cache->entries[i];
    // Deletion here never compacts, so i keeps naming the same slot; a deleted entry's source is
    // already null, so the second test then skips it.
    if (entry.file && !sFileExist_SYS(entry.file)) DeleteCACHE(cache, i, 0);
    // A missing source or another time, whatever the reason, is a change.
    if (entry.source && (!sFileExist_SYS(entry.source) || GetFileTime_SYS(entry.source) != entry.sourceTime ||
                         GetFileDate_SYS(entry.source) != entry.sourceDate))
      DeleteCACHE(cache, i, 0);
  }
  // Squeezes out the holes in order: with names at slots 0 and 2 of 3, slot 2 moves to 1 and count
  // becomes 2.
  int32_t kept = 0;
  for (int32_t i = 0; i < cache->count; ++i)
    if (cache->entries[i].name) cache->entries[kept++] = cache->entries[i];
  for (int32_t i = kept; i < cache->count; ++i) std::memset(&cache->entries[i], 0, sizeof(CACHEENTRY));
  cache->count = kept;
}

IBF *hMake_CACHE(CACHE *cache, const char *name, const char *extension, const char *source, int64_t expectedSize) {
  TRACE_FRAME();
  AssertCache(cache);
  Assert_SYS(name != nullptr && expectedSize >= 0);
  // A leading point is dropped, so ".tmp" and "tmp" give the same extension.
  if (extension && *extension == '.') ++extension;
  if (extension && BadExtension(extension)) return nullptr;
  ScopedLock_SYNC hold(cache->lock);
  ValidateCACHE(cache);
  // A size of 0 skips the test. With a limit of 10485760 bytes and 10000000 recorded, 485760 more
  // reaches the limit exactly and is refused.
  if (expectedSize > 0 && cache->total + expectedSize >= cache->limit) return nullptr;
  int32_t old = lFindEntryCACHE(cache, name);
  // The limit test above still counted the replaced entry; deleting it removes its file and takes
  // its size off the total.
  if (old >= 0) DeleteCACHE(cache, old, 1);
  // The name is taken by creating its file exclusively in the private
  // temporary folder, the extension included.
  char file[kNameSize];
  sMakeTempName_SYS(file, kNameSize, extension ? extension : "");
  IBF *bf = OpenFile(cache->ap, file, kWriteNew_BF);
  if (!bf) {
    RemoveFile_SYS(file);
    return nullptr;
  }
  char *nameCopy = Copy(cache->mp, name);
  char *fileCopy = Copy(cache->mp, file);
  char *sourceCopy = source ? Copy(cache->mp, source) : nullptr;
  void *table = cache->entries;
  auto tableSize = static_cast<int32_t>((cache->count + 1) * sizeof(CACHEENTRY));
  // The table is grown only after every copy succeeded; any failure undoes everything, the new
  // file included.
  bool grown = nameCopy && fileCopy && (!source || sourceCopy);
  if (grown && table) {
    grown = IRealloc_MP(cache->mp, &table, tableSize, 0) == 0;
  } else if (grown) {
    table = IAlloc_MP(cache->mp, tableSize, "hMake_CACHE", __FILE__, __LINE__, 0);
    grown = table != nullptr;
  }
  if (!grown) {
    FreeText(cache->mp, nameCopy);
    FreeText(cache->mp, fileCopy);
    FreeText(cache->mp, sourceCopy);
    bf->SetCloseMode(1);
    bf->Destroy();
    RemoveFile_SYS(file);
    return nullptr;
  }
  cache->entries = static_cast<CACHEENTRY *>(table);
  CACHEENTRY &entry = cache->entries[cache->count];
  entry.name = nameCopy;
  entry.file = fileCopy;
  entry.size = expectedSize;
  entry.source = sourceCopy;
  // Time and date are read when the entry is made; validation later compares the file's current
  // ones to them exactly.
  entry.sourceTime = source ? GetFileTime_SYS(source) : kNoSourceTime;
  entry.sourceDate = source ? GetFileDate_SYS(source) : kNoSourceTime;
  cache->total += expectedSize;
  ++cache->count;
  return bf;
}

IBF *ipOpen_CACHE(CACHE *cache, const char *name) {
  TRACE_FRAME();
  AssertCache(cache);
  Assert_SYS(name != nullptr);
  ScopedLock_SYNC hold(cache->lock);
  ValidateCACHE(cache);
  int32_t index = lFindEntryCACHE(cache, name);
  if (index < 0) return nullptr;
  int16_t errors = sNumErrors_AP(cache->ap);
  IBF *bf = OpenFile(cache->ap, cache->entries[index].file, kReadOnly_BF);
  if (!bf) {
    // The entry is dropped silently: the caller's own records stay.
    sClearErrTo_AP(cache->ap, errors);
    DeleteCACHE(cache, index, 1);
  }
  return bf;
}

int16_t sCacheName_CACHE(CACHE *cache, const char *name, char *buffer, int32_t size) {
  TRACE_FRAME();
  AssertCache(cache);
  Assert_SYS(name != nullptr && buffer != nullptr && size > 0);
  ScopedLock_SYNC hold(cache->lock);
  ValidateCACHE(cache);
  int32_t index = lFindEntryCACHE(cache, name);
  if (index < 0) return 1;
  strcpy_GS(buffer, cache->entries[index].file, size);
  return 0;
}

int16_t sUpdateSize_CACHE(CACHE *cache, const char *name, int64_t size) {
  TRACE_FRAME();
  AssertCache(cache);
  Assert_SYS(name != nullptr && size >= 0);
  ScopedLock_SYNC hold(cache->lock);
  // No validation here: an unknown name changes nothing, and the total may pass the limit.
  int32_t index = lFindEntryCACHE(cache, name);
  if (index >= 0) {
    cache->total += size - cache->entries[index].size;
    cache->entries[index].size = size;
  }
  return 0;
}

int32_t lQuerySize_CACHE(CACHE *cache) {
  AssertCache(cache);
  ScopedLock_SYNC hold(cache->lock);
  // Room beyond 32 bits is clamped, so 2^31 bytes or more reads as INT32_MAX.
  int64_t room = cache->limit - cache->total;
  if (room > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (room < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(room);
}

int64_t xCacheLimit_AP(const char *setting) {
  int32_t megabytes = 0;
  // Text that does not parse or lies outside 1..1023 gives 10: "12" yields 12 << 20 = 12582912
  // bytes, and "0" yields 10485760.
  if (!setting || sAtol_GS(setting, &megabytes) != 0 || megabytes < 1 || megabytes > 1023) megabytes = 10;
  return static_cast<int64_t>(megabytes) << 20;
}

CACHE *hGethCACHE_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  // The parameter lock makes the first creation happen once; a failed one leaves the pointer null,
  // so a later call tries again.
  ScopedLock_SYNC hold(ap->parameterLock);
  if (!ap->cache) {
    char megs[64];
    sGetParm_AP(ap, "DRAVIK.CACHE_SIZE_MEGS", megs, sizeof megs);
    ap->cache = hCreat_CACHE(ap, xCacheLimit_AP(megs));
  }
  return ap->cache;
}
