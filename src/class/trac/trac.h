// trac: thread-safe tracking of live values.
//
// A tracker records values (typically pointers to live resources) with the
// function, source file and line that created them, the names and lines of
// up to six trace frames of the creator's caller chain and a fixed number of
// bytes of user data per entry.  It lives on a private heap of its own and
// grows in pages of 256 entries.  Threads of a free-list tracker take
// indexes from stashes of their own without a lock and refill them from
// shards, each with its lock; walks over all entries, the live count among
// them, hold every shard's lock.  A caller that empties and fills one entry
// again and again (a block that is freed and handed out anew) may keep its
// index (Vacate, bRefill) and so never touch a free list.
#pragma once
#include <cstdint>

// Number of caller frames an entry records.
constexpr int32_t kTraceNames_TRAC = 6;

// Called by Enum for every live entry, under the tracker's lock.  The texts
// are copies: a text that was not readable printable text shorter than 200
// bytes is handed over empty.  The result is not used.
using TRACENUM = int16_t (*)(void *context, void *value, void *userData, const char *function,
                             const char *file, int32_t line, int32_t count,
                             const char *const *names, const int32_t *lines);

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
  // the free list.
  virtual void Vacate(int32_t index, void **value, void *userData) = 0;
  // Fills an entry that Vacate emptied, as Set does; false, with nothing
  // changed, when the index is outside the table or the entry is not empty.
  virtual bool bRefill(int32_t index, void *value, const char *function, const char *file,
                       int32_t line, const void *userData) = 0;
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
};
