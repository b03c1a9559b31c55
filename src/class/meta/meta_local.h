// Helpers shared by the sources of the metadata store.
#pragma once
#include <cstring>

#include "ap/ap.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "sys/sys.h"

#define META_ALLOC(meta, size) IAlloc_MP((meta)->pool, (size), __func__, __FILE__, __LINE__, 0)
#define META_PROGRAMMING_ERROR() ProgrammingError_SYS(__FILE__, __LINE__)

inline void AssertMeta(const META *meta) { AssertTag_SYS(meta, kTag_META); }

inline bool ValidToken(const META *meta, int32_t token) { return token >= 0 && token < meta->nodeCount; }

inline METANODE &Node(META *meta, int32_t token) {
  Assert_SYS(ValidToken(meta, token));
  return meta->nodes[token];
}

// A node of the given kind (no assertion).
inline bool IsKind(const META *meta, int32_t token, MetaObjectType kind) {
  return ValidToken(meta, token) && meta->nodes[token].kind == kind;
}
inline bool IsObject(const META *meta, int32_t token) {
  if (!ValidToken(meta, token)) return false;
  MetaObjectType k = meta->nodes[token].kind;
  return k == kMetaClass || k == kMetaType || k == kMetaAttrib || k == kMetaItem;
}
inline bool IsBucketFlag(uint8_t flag) { return flag == kMetaBucket || flag == kMetaBucketUtf8; }

// Marks that a class, type, attribute or item was named, renamed or freed,
// or the whole table replaced: names looked up before may answer otherwise
// now (NamesMark_META).
inline void NamesChangedMETA(META *meta) { ++meta->namesChanged; }

// The store's index of names (meta_names.cpp).  hFindNodeMETA answers
// through it: the first node of the kind in the parent's child list whose
// name equals the name with ASCII letters folded, exactly as a walk of the
// list answers.  A list is indexed once a look-up has walked a long stretch
// of it; nodes put at the head of an indexed list are taken in at its next
// look-up.  Everything else that changes an indexed list or a name in it
// tells the index first:
//   NameIndexUnlinkMETA: a class, type, attribute or item is about to leave
//     its owner's child list (UnlinkMETA calls it).
//   NameIndexRenameMETA: the name of a class, type, attribute or item is
//     about to change (sSetNodeDataMETA calls it).
//   NameIndexForgetMETA: the node is freed; its own list's index goes.
//   NameIndexClearMETA: the whole table was replaced or rebuilt.
//   NameIndexFreeMETA: the store goes.
// A store whose stored values met damage is walked, never indexed, so that
// its look-ups read and report names exactly as the walk does.
int32_t FindNamedMETA(META *meta, const char *name, int32_t parent, uint8_t kind);
void NameIndexUnlinkMETA(META *meta, int32_t token);
void NameIndexRenameMETA(META *meta, int32_t token);
void NameIndexForgetMETA(META *meta, int32_t token);
void NameIndexClearMETA(META *meta);
void NameIndexFreeMETA(META *meta);

// Index of a kind in the store's five node counters.
inline int KindCounter(MetaObjectType kind) { return kind - kMetaClass; }

// The node table's storage: a movable memory block of the store's own, not
// a pool block.  Resizing it moves its pages rather than filling, copying
// and refilling them, so a table that grows step by step costs about what
// one made at its full size costs.  The block stays locked while the store
// lives and is unlocked only to be resized.  A table never holds more than
// kMetaMostNodes nodes, the most the pool's largest block would hold.
constexpr int32_t kMetaMostTableBytes = 167772150;
constexpr int32_t kMetaMostNodes = kMetaMostTableBytes / static_cast<int32_t>(sizeof(METANODE));
// A movable memory block of bytes of its own, locked: its address, and the
// block in *block; null when the memory cannot be had.  A block of a
// megabyte or more is a mapping of its own, faulted in by huge pages, whose
// pages are kept for the next such block when it is freed.
void *NewLockedBlockMETA(size_t bytes, void **block);
// Unlocks and frees such a block; null does nothing.
void FreeLockedBlockMETA(void *block);
// Error 20048 on ap, as the memory pool registers it, for a block of bytes
// that memory outside the pool could not supply.
void MemoryErrorMETA(AP *ap, const char *function, int64_t bytes);
// Error 20051 on ap for a table of bytes beyond the most, mostBytes, that
// a table kept outside the pool may hold (what the pool's largest block
// would hold).
void TableTooLargeMETA(AP *ap, const char *function, int64_t bytes, int32_t mostBytes);
// A table block for count nodes (their contents undefined): its address, and
// the block in *block; null, with error 20048 on ap, when it cannot be had.
METANODE *NewNodeTableMETA(AP *ap, int32_t count, void **block, const char *function);
// The store's table holds capacity nodes (at least its node count), its
// first nodes kept; false, with the table as it was and error 20048, when
// the memory cannot be had.
bool ResizeNodeTableMETA(META *meta, int32_t capacity);
void FreeNodeTableMETA(void *block);

// Takes a node out of the list that starts at *head and runs along link
// (next or nextRef); false when the node is not in the list.
bool UnlinkMETA(META *meta, int32_t *head, int32_t token, int32_t METANODE::*link);

// Pushes error 29918 ("corrupted") with its four parameters, on the store's
// application object or on the one given.
void CorruptMETA(META *meta, const char *function, const char *what, int32_t a, int32_t b, int32_t c);
void CorruptRecordMETA(AP *ap, const char *function, const char *what, int32_t a, int32_t b, int32_t c);
// The same for damage met in the stored values themselves (references,
// texts, bucket data), which also marks the store damaged.
void DamagedValueMETA(META *meta, const char *function, const char *what, int32_t a, int32_t b, int32_t c);

// After count bytes were read through a decompressing byte file: true when
// its stream ends exactly there and checked out whole (one more read gives
// nothing and leaves no record).  A stream that goes on, or that ends short
// of its own end mark or check, answers false (with the compression
// layer's record when it found one).
bool StreamEndsMETA(IBF *file);

// The node's name, "" when it has none.
inline const char *NameOf(META *meta, int32_t token) {
  const char *name = ValidToken(meta, token) && meta->nodes[token].kind > kMetaFree
                         ? pGetNodeStringMETA(meta, token)
                         : nullptr;
  return name ? name : "";
}

// Stored bytes of a bucket value after a bounds check of its reference;
// null (with error 29918) when the reference does not lie in its bucket.
uint8_t *BucketBytesMETA(META *meta, int32_t token);

// Byte width of a numeric core type, 0 for other types.
int32_t CoreWidthMETA(META *meta, int32_t core);

// A bound object function of a type cache entry, null when unbound.
template <class Fn>
inline Fn ObjectFunctionMETA(const METACACHE *entry, MetaObjectSlot slot) {
  return reinterpret_cast<Fn>(entry->functions[slot]);
}

// A data node of object for attribute: its kind and links set (next and
// nextRef point at the lists' present heads), not yet entered in either
// list.  LinkDataNodeMETA enters it at the head of both and counts it.
// Both run for every value a copy makes, so they are inline.
inline void InitDataNodeMETA(META *meta, int32_t token, int32_t object, int32_t attribute) {
  METANODE &n = meta->nodes[token];
  n.kind = kMetaData;
  n.parent = object;
  n.next = meta->nodes[object].data;
  n.ref = attribute;
  n.nextRef = meta->nodes[attribute].child;
  n.child = n.data = -1;
  n.converted = nullptr;
}
inline void LinkDataNodeMETA(META *meta, int32_t token) {
  const METANODE &n = meta->nodes[token];
  meta->nodes[n.parent].data = token;
  meta->nodes[n.ref].child = token;
  ++meta->counts[KindCounter(kMetaData)];
}

// Bytes of a node's stored value: 0 for none and for a live object.
inline int32_t StoredLengthMETA(const METANODE &n) {
  if (IsBucketFlag(n.flag)) return n.value.ref.length;
  if (n.flag == 0 || n.flag == kMetaLiveObject) return 0;
  return n.flag & 15;
}

// Pushes error 29920 (a predefined node cannot be deleted) with the kind
// word and the node's name; answers 1.
int16_t RefusePredefinedMETA(META *meta, const char *function, const char *kind, int32_t token);
