// cache: named temporary files holding derived data, so that an expensive
// result can be reused.  An entry is valid while its file exists and its
// source file (when it has one) keeps the modification time it had when
// the entry was made.  The cache never evicts to make room: a request whose
// expected size would bring the total to the limit is refused.  All
// threads share one cache; every public operation holds its lock.
#pragma once
#include <cstdint>

#include "handle_tag.h"

struct AP;
struct MP;
struct SYNC;
class IBF;

constexpr uint32_t kTag_CACHE = MakeTag_SYS("CACH");

struct CACHEENTRY {
  char *name;         // the users' key, compared exactly
  char *file;         // full name of the entry's temporary file
  int64_t size;       // bytes recorded for the entry
  char *source;       // the file the entry was derived from, or null
  double sourceTime;  // its modification time (decimal hours), -1.0e32 without one
  double sourceDate;  // and its date, so that a change on another day counts too
};

struct CACHE {
  AP *ap;
  MP *mp;
  SYNC *lock;
  int64_t limit;  // bytes the entries may not reach
  int64_t total;  // bytes recorded for the entries
  int32_t count;
  CACHEENTRY *entries;
  uint32_t tag;
};

// A new empty cache; null when an allocation or the lock failed.
CACHE *hCreat_CACHE(AP *ap, int64_t limit);
// Removes every entry's file and frees the cache.
void Destr_CACHE(CACHE *cache);
// A new byte file for writing, on a new temporary file registered under
// the name (replacing an entry of that name); null when refused or failed.
// The extension (without its point) and the source may be null.
IBF *hMake_CACHE(CACHE *cache, const char *name, const char *extension, const char *source, int64_t expectedSize);
// The entry's file opened for reading; null when there is no valid entry.
IBF *ipOpen_CACHE(CACHE *cache, const char *name);
// 0 and the entry's file name in the buffer; 1 when there is no valid entry.
int16_t sCacheName_CACHE(CACHE *cache, const char *name, char *buffer, int32_t size);
// Records the entry's real size; 0 always.
int16_t sUpdateSize_CACHE(CACHE *cache, const char *name, int64_t size);
// The room left, limit - total (negative when sizes were updated beyond
// the limit), bounded to 32 bits.
int32_t lQuerySize_CACHE(CACHE *cache);

// Under the cache's lock only.
int32_t lFindEntryCACHE(CACHE *cache, const char *name);
void DeleteCACHE(CACHE *cache, int32_t index, int16_t compact);
void ValidateCACHE(CACHE *cache);

// The application object's cache, made on first use with a limit of
// N megabytes (2^20 bytes) from the setting "DRAVIK.CACHE_SIZE_MEGS"
// (N in 1..1023, else 10); null when it cannot be made.
CACHE *hGethCACHE_AP(AP *ap);
// The limit in bytes that a setting's text gives (empty when unset).
int64_t xCacheLimit_AP(const char *setting);
