// The compound-file storage handle, shared by the module's sources only.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "port/cfb/cfb.h"
#include "sbf/sbf.h"

struct MP;
struct REF;
struct SYNC;

// The check word that tells a compound-file storage from other kinds of
// SBF (its tag is kTag_SBF, as every SBF's).
constexpr uint32_t kTag_OLESBF = MakeTag_SYS("SBFe");
constexpr int32_t kSharedStreams_OLESBF = 128;
// Longest texts of a stored name-table entry, terminators included: the
// names callers pass fit 1040-byte buffers, and an element name of 31
// UTF-16 units takes at most 93 bytes of UTF-8.
constexpr uint32_t kMaxStoredLong_OLESBF = 1040;
constexpr uint32_t kMaxStoredInternal_OLESBF = 94;

struct NAMEENTRY_OLESBF {
  std::string longName;
  std::string internalName;
};

// The long-name table of a storage: its entries in order, found by long or
// internal name with ASCII letters compared without case.  A table of
// kIndexFrom entries or more is searched through an index of the first
// entry of each folded name, so that a storage of many elements finds and
// adds names in constant time; a smaller one is searched in order, which
// costs less than keeping the index.
class NAMETABLE_OLESBF {
public:
  using const_iterator = std::vector<NAMEENTRY_OLESBF>::const_iterator;
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  // The first entry whose long name is name, else the first whose internal
  // name is; null when there is none.
  const NAMEENTRY_OLESBF *pFind(const char *name);
  // True when an entry has this internal name.
  bool bHasInternal(const char *internal);
  // Appends an entry; false when memory runs out (the table is unchanged).
  bool bAdd(const char *longName, const char *internal);
  // Removes the entry pFind(name) gives, which must exist; the last entry
  // takes its place.
  void Remove(const char *name);
  void Clear();

  static constexpr size_t kIndexFrom = 16;

private:
  // Builds the index when it is not there; false for a table searched in
  // order: a small one, or one whose index found no memory.
  bool bIndex();
  // Names hashed and compared with ASCII letters folded, so that a look-up
  // takes the caller's text as it is.
  struct FoldedHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
  };
  struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  std::vector<NAMEENTRY_OLESBF> entries_;
  std::unordered_map<std::string, size_t, FoldedHash, FoldedEqual> byLong_, byInternal_;
  bool indexed_ = false;
};

// One stream opened for reading, shared by every read-only layer on it.
struct SHAREDSTRM_OLESBF {
  std::shared_ptr<port::cfb::Stream> stream;
  std::string key;
  int64_t size = 0;
  int32_t openCount = 0;
};

struct OLESBF : SBF {
  AP *apErrors = nullptr;
  MP *mp = nullptr;
  OLESBF *parent = nullptr;
  REF *ledger = nullptr;
  std::string name;
  uint32_t access = 0;
  std::shared_ptr<port::cfb::Storage> storage;
  IBF *file = nullptr;
  LOCKBYTES_SBF *lockBytes = nullptr;
  int16_t mode = 0;
  NAMETABLE_OLESBF names;
  // The elements as the name table was loaded, kept (listed) for a storage
  // open for reading only: nothing can add, remove or rename an element of
  // a storage while it is open without write access, so this is what every
  // later listing would give until the storage is opened again.
  std::vector<port::cfb::StatStg> listing;
  bool listed = false;
  int32_t sharedCount = 0;
  SHAREDSTRM_OLESBF shared[kSharedStreams_OLESBF];
  // The root's re-entrant lock: it guards the shared-stream tables of the
  // root and its sub-storages and every engine call that reaches the bytes
  // through a shared stream, since all streams of a file share the byte
  // file below them.  Sub-storages borrow the root's.
  SYNC *lock = nullptr;
  uint32_t check = 0;
};

// Asserts the handle and its check word.
OLESBF *pCheck_OLESBF(SBF *sbf);
// A UTF-8 name as an element name: UTF-16, at most 259 units, A-Z lowered.
std::u16string ElementName_OLESBF(const char *name);
// Takes back the entry sAddNameOLESBF just made for longName when the
// element it was made for could not be made: the table names only
// elements that exist.
void DropAddedNameOLESBF(SBF *sbf, const char *longName);

