// The node table of a metadata store: creation and destruction of a store,
// taking and freeing nodes, walking and finding children.
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "gs/gs.h"
#include "meta/meta_local.h"
#include "port/port_codepage.h"
#include "port/port_gmem.h"
#include "sr/sr.h"

namespace {

// Size of the node table a store made by hCreatEx_META starts with, and the first value of growBy,
// so a new store's first growth adds this many nodes again.
constexpr int32_t kInitialNodes = 1024;

// Puts a node in the free state and links it to next. It drops converted without freeing it, so
// DelNodeMETA and RebuildFreeListMETA free that text before they call here.
void MakeFree(METANODE &node, int32_t next) {
  node.kind = kMetaFree;
  node.flag = 0;
  node.cache = kMetaNoCache;
  node.parent = node.child = node.ref = node.nextRef = node.data = -1;
  node.next = next;
  std::memset(&node.value, 0, sizeof node.value);
  node.converted = nullptr;
}

// Blocks every store starts with: scratch text, one empty bucket, the cache.
bool MakeInitialBlocks(META *meta, bool withBucket) {
  // On false the store is only part made. The caller hands it to ReleaseAll, which skips each
  // pointer that is still null because NewHandle zeroed the handle.
  meta->scratchSize = 64;
  meta->scratch = static_cast<char *>(META_ALLOC(meta, meta->scratchSize));
  if (!meta->scratch) return false;
  // Room for 32 cache entries, zeroed. cacheCount stays 0 from the zeroed handle, so ReleaseAll's
  // cache loop does nothing until entries are used.
  meta->cache = static_cast<METACACHE *>(META_ALLOC(meta, 32 * static_cast<int32_t>(sizeof(METACACHE))));
  if (!meta->cache) return false;
  std::memset(meta->cache, 0, 32 * sizeof(METACACHE));
  meta->cacheCapacity = 32;
  // Both callers pass true: one bucket of kMetaBucketBudget bytes, with all of it counted as room
  // (allocated, tail and room are all set to the budget).
  if (withBucket) {
    meta->buckets = static_cast<METABUCKET *>(META_ALLOC(meta, sizeof(METABUCKET)));
    if (!meta->buckets) return false;
    METABUCKET &b = meta->buckets[0];
    std::memset(&b, 0, sizeof b);
    b.block = static_cast<uint8_t *>(META_ALLOC(meta, kMetaBucketBudget));
    if (!b.block) return false;
    b.allocated = b.tail = b.room = kMetaBucketBudget;
    meta->bucketCount = 1;
    meta->currentBucket = 0;
  }
  return true;
}

// Makes a zeroed handle from the AP's pool. All tokens are -1, there are no nodes and none are
// free (freeHead -1), and growBy starts at kInitialNodes.
META *NewHandle(AP *ap) {
  Assert_SYS(ap != nullptr);
  MP *pool = hGethMP_AP(ap);
  auto *meta = static_cast<META *>(IAlloc_MP(pool, sizeof(META), __func__, __FILE__, __LINE__, 0));
  if (!meta) return nullptr;
  std::memset(meta, 0, sizeof *meta);
  for (int32_t &t : meta->tokens) t = -1;
  meta->tag = kTag_META;
  meta->ap = ap;
  meta->pool = pool;
  meta->freeHead = -1;
  meta->growBy = kInitialNodes;
  // Every store made in the process has a serial of its own, so that a mark
  // of its names never matches one of a store made before at the same
  // address.
  static std::atomic<uint64_t> stores{0};
  // The +1 makes the first serial 1, so no store gets 0 from the counter.
  meta->namesStore = stores.fetch_add(1, std::memory_order_relaxed) + 1;
  return meta;
}

// Releases everything a store owns; the store need not be complete.
void ReleaseAll(META *meta) {
  // This works on a store that is only part made: with no table the loop stops at once. Live
  // objects go through DelObjectMETA, which checks the flag itself and lowers liveObjects.
  for (int32_t t = 0; meta->nodes && t < meta->nodeCount; ++t) {
    METANODE &n = meta->nodes[t];
    if (n.converted) Free_MP(meta->pool, n.converted);
    n.converted = nullptr;
    if (n.kind > kMetaFree && n.flag == kMetaLiveObject) DelObjectMETA(meta, t);
  }
  // A key of -1 marks an empty cache entry, which has nothing to release.
  for (int32_t i = 0; meta->cache && i < meta->cacheCount; ++i)
    if (meta->cache[i].key != -1) DelCacheMETA(meta, static_cast<uint16_t>(i));
  for (int32_t i = 0; meta->buckets && i < meta->bucketCount; ++i)
    if (meta->buckets[i].block) Free_MP(meta->pool, meta->buckets[i].block);
  // The node table is freed only after the loops above, because they read it.
  FreeNodeTableMETA(meta->nodeBlock);
  meta->nodes = nullptr;
  meta->nodeBlock = nullptr;
  if (meta->buckets) Free_MP(meta->pool, meta->buckets);
  if (meta->cache) Free_MP(meta->pool, meta->cache);
  if (meta->scratch) Free_MP(meta->pool, meta->scratch);
  if (meta->stream) Destr_SR(meta->stream);
  NameIndexFreeMETA(meta);
  // The tag is cleared before the handle goes back to the pool, so while that memory is unchanged
  // fTestHandle_META finds no match in it.
  meta->tag = 0;
  Free_MP(meta->pool, meta);
}

}  // namespace

// Records one error with what and the three numbers as parameters %1 to %4. It does not set the
// damage mark.
void CorruptRecordMETA(AP *ap, const char *function, const char *what, int32_t a, int32_t b, int32_t c) {
  RegistErr_AP(ap, 29918, function);
  SetParmS_AP(ap, "%1", what);
  SetParmL_AP(ap, "%2", a);
  SetParmL_AP(ap, "%3", b);
  SetParmL_AP(ap, "%4", c);
}

void CorruptMETA(META *meta, const char *function, const char *what, int32_t a, int32_t b, int32_t c) {
  CorruptRecordMETA(meta->ap, function, what, a, b, c);
}

// Also sets damaged. FindNamedMETA sees this mark and walks lists instead of using the name index;
// the index's own name reads record this mark so they can take it back.
void DamagedValueMETA(META *meta, const char *function, const char *what, int32_t a, int32_t b, int32_t c) {
  CorruptMETA(meta, function, what, a, b, c);
  meta->damaged = 1;
}

// The byte count can pass 32 bits, so it is passed as text. The limit is passed as a number.
void TableTooLargeMETA(AP *ap, const char *function, int64_t bytes, int32_t mostBytes) {
  char text[32];
  snprintf_GS(text, sizeof text, "%I64d", bytes);
  RegistErr_AP(ap, 20051, function);
  SetParmS_AP(ap, "%1", text);
  SetParmL_AP(ap, "%2", mostBytes);
}

void MemoryErrorMETA(AP *ap, const char *function, int64_t bytes) {
  RegistErr_AP(ap, 20048, function);
  // The byte count is capped at INT32_MAX: a request of 3000000000 bytes is reported as
  // 2147483647.
  SetParmL_AP(ap, "%1", static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX)));
  SetParmS_AP(ap, "%2", "exceeded");
}

namespace {

// A table of count nodes would pass the most a table may hold.
void NodeTableTooLarge(AP *ap, const char *function, int64_t count) {
  // The product is worked in 64 bits, so a count near the limit times the node size does not wrap.
  TableTooLargeMETA(ap, function, count * static_cast<int64_t>(sizeof(METANODE)),
                    kMetaMostNodes * static_cast<int32_t>(sizeof(METANODE)));
}

}  // namespace

// count must lie in 1..kMetaMostNodes; any other count, 0 included, is reported as a table too
// large. On success the block handle goes to *block, and the nodes are not set up, so callers pass
// each one through MakeFree.
METANODE *NewNodeTableMETA(AP *ap, int32_t count, void **block, const char *function) {
  *block = nullptr;
  if (count < 1 || count > kMetaMostNodes) {
    NodeTableTooLarge(ap, function, count);
    return nullptr;
  }
  const size_t bytes = static_cast<size_t>(count) * sizeof(METANODE);
  void *nodes = NewLockedBlockMETA(bytes, block);
  if (!nodes) MemoryErrorMETA(ap, function, static_cast<int64_t>(bytes));
  return static_cast<METANODE *>(nodes);
}

// The moveable block stays locked until FreeLockedBlockMETA, so the returned pointer stays valid.
// If the lock fails the handle is freed, and both the return and *block are null.
void *NewLockedBlockMETA(size_t bytes, void **block) {
  *block = nullptr;
  port::MemHandle handle = port::MemAlloc(port::kMemMoveable, bytes);
  void *data = handle ? port::MemLock(handle) : nullptr;
  if (!data) {
    if (handle) port::MemFree(handle);
    return nullptr;
  }
  *block = handle;
  return data;
}

// A null block is accepted, so the name index's destructor and ReleaseAll can pass a block that
// was never made.
void FreeLockedBlockMETA(void *block) {
  if (!block) return;
  port::MemUnlock(block);
  port::MemFree(block);
}

// The table may move, so any METANODE reference or pointer taken before this call is stale after
// it. hAddNodeMETA resizes before it takes any reference.
bool ResizeNodeTableMETA(META *meta, int32_t capacity) {
  Assert_SYS(capacity >= meta->nodeCount && capacity <= kMetaMostNodes && meta->nodeBlock != nullptr);
  const size_t bytes = static_cast<size_t>(capacity) * sizeof(METANODE);
  port::MemUnlock(meta->nodeBlock);
  const bool resized = port::MemReAlloc(meta->nodeBlock, bytes, port::kMemMoveable) != nullptr;
  // Moved or not, the store's own live block is locked again at once.
  void *nodes = port::MemLock(meta->nodeBlock);
  Assert_SYS(nodes != nullptr);
  meta->nodes = static_cast<METANODE *>(nodes);
  // On failure the same handle is locked again and nodeCapacity is left alone, so the table stays
  // as it was. The error names hAddNodeMETA, the caller of this function.
  if (!resized) {
    MemoryErrorMETA(meta->ap, "hAddNodeMETA", static_cast<int64_t>(bytes));
    return false;
  }
  meta->nodeCapacity = capacity;
  return true;
}

void FreeNodeTableMETA(void *block) { FreeLockedBlockMETA(block); }

// Mode 1 and mode 2 set ansiText, and only mode 2 sets oldFormat. Any failed step releases
// everything made so far and returns null.
META *hCreatEx_META(AP *ap, int32_t mode) {
  Assert_SYS(mode >= 0 && mode <= 2);
  META *meta = NewHandle(ap);
  if (!meta) return nullptr;
  meta->ansiText = mode >= 1 ? 1 : 0;
  meta->oldFormat = mode == 2 ? 1 : 0;
  meta->nodes = NewNodeTableMETA(ap, kInitialNodes, &meta->nodeBlock, "hCreatEx_META");
  if (!meta->nodes || !MakeInitialBlocks(meta, true)) {
    ReleaseAll(meta);
    return nullptr;
  }
  meta->nodeCount = meta->nodeCapacity = kInitialNodes;
  meta->freeCount = kInitialNodes;
  meta->freeHead = 0;
  // Threads all nodes into the free list in token order: 0 links to 1, and so on, with 1023 ending
  // at -1.
  for (int32_t t = 0; t < kInitialNodes; ++t) MakeFree(meta->nodes[t], t + 1 < kInitialNodes ? t + 1 : -1);
  int32_t root = hAddNodeMETA(meta);
  // The free list was just built from token 0, so the root has to be token 0. Any other result
  // means the list is not what was just built.
  if (root != 0) {
    ReleaseAll(meta);
    return nullptr;
  }
  METANODE &n = meta->nodes[root];
  n.kind = kMetaClass;
  n.parent = n.next = n.child = n.ref = n.nextRef = n.data = -1;
  meta->tokens[kPdBase] = root;
  if (sSetNodeStringDataMETA(meta, root, "Base") != 0) {
    ReleaseAll(meta);
    return nullptr;
  }
  // Set by hand because hAddNodeMETA counts no kinds, and the root's kind was set here.
  meta->counts[KindCounter(kMetaClass)] = 1;
  if (sLoadPredefined_META(meta) != 0) {
    ReleaseAll(meta);
    return nullptr;
  }
  return meta;
}

META *hCreat_META(AP *ap) { return hCreatEx_META(ap, 0); }

// Every node is marked kMetaInvalid and none is linked, so freeCount stays 0 and freeHead stays
// -1. The store has no root and no predefined nodes. RebuildFreeListMETA later turns each node
// still invalid into a free one, and until then the first hAddNodeMETA grows the table.
META *hCreatEmptyMETA(AP *ap, int32_t count) {
  if (count < 1) return nullptr;
  META *meta = NewHandle(ap);
  if (!meta) return nullptr;
  meta->nodes = NewNodeTableMETA(ap, count, &meta->nodeBlock, "hCreatEmptyMETA");
  if (!meta->nodes || !MakeInitialBlocks(meta, true)) {
    ReleaseAll(meta);
    return nullptr;
  }
  meta->nodeCount = meta->nodeCapacity = count;
  meta->reservedNodes = 0;
  for (int32_t t = 0; t < count; ++t) {
    MakeFree(meta->nodes[t], -1);
    meta->nodes[t].kind = kMetaInvalid;
  }
  return meta;
}

void RebuildFreeListMETA(META *meta) {
  AssertMeta(meta);
  // Every list index is dropped before nodes are reset and kinds are counted again.
  NameIndexClearMETA(meta);
  meta->freeHead = -1;
  meta->freeCount = 0;
  for (int32_t &c : meta->counts) c = 0;
  for (int32_t t = 0; t < meta->nodeCount; ++t) {
    METANODE &n = meta->nodes[t];
    if (n.kind == kMetaInvalid || n.kind == kMetaFree) {
      if (n.converted) Free_MP(meta->pool, n.converted);
      // Each free node is pushed on the head, so the list runs from the highest token down. With
      // tokens 2 and 5 free, freeHead is 5, 5 links to 2, and 2 ends the list.
      MakeFree(n, meta->freeHead);
      meta->freeHead = t;
      ++meta->freeCount;
    } else {
      ++meta->counts[KindCounter(n.kind)];
    }
  }
}

void Destr_META(META *meta) {
  AssertMeta(meta);
  // Every session slot must be empty before the store is released.
  for (SMETA *s : meta->sessions) Assert_SYS(s == nullptr);
  ReleaseAll(meta);
}

// Reads the tag word through sSafeRead_SYS. A failed read, or any tag other than kTag_META, gives
// 0.
int16_t fTestHandle_META(const void *pointer) {
  if (!pointer) return 0;
  int32_t word = 0;
  const char *tag = static_cast<const char *>(pointer) + offsetof(META, tag);
  if (sSafeRead_SYS(tag, &word) != 0) return 0;
  return static_cast<uint32_t>(word) == kTag_META ? 1 : 0;
}

AP *hGethAP_META(META *meta) {
  AssertMeta(meta);
  return meta->ap;
}

int32_t hAddNodeMETA(META *meta) {
  AssertMeta(meta);
  if (meta->freeCount == 0) {
    // Growth example: with nodeCount 1024 and growBy 1024, grown is 2048; with nodeCount 1000,
    // reservedNodes 1500 and growBy 1024, grown is capped at 1500.
    int64_t grown = static_cast<int64_t>(meta->nodeCount) + meta->growBy;
    // Room reserved ahead for the nodes a job brings (a merge) is filled
    // to its end before the table grows past it: nodes past the room would
    // be made free, and their pages touched, for nothing when the room is
    // all that the job needs.
    if (meta->nodeCount < meta->reservedNodes && grown > meta->reservedNodes) grown = meta->reservedNodes;
    if (grown > kMetaMostNodes) {
      NodeTableTooLarge(meta->ap, "hAddNodeMETA", grown);
      return -1;
    }
    // Capacity can run ahead of nodeCount, so not every growth resizes. With nodeCount and
    // capacity both 16384 and growBy 2048, grown is 18432 but the block becomes 24576, and the
    // next growth to 20480 moves nothing.
    if (grown > meta->nodeCapacity) {
      // The block grows by half at least, so that a table growing by an
      // eighth is not moved at every step.
      const int64_t wanted = std::max(grown, static_cast<int64_t>(meta->nodeCapacity) * 3 / 2);
      if (!ResizeNodeTableMETA(meta, static_cast<int32_t>(std::min<int64_t>(kMetaMostNodes, wanted)))) return -1;
    }
    int32_t first = meta->nodeCount, last = static_cast<int32_t>(grown);
    // The new nodes are linked in token order. freeHead can simply be set to first because
    // freeCount was 0.
    for (int32_t t = first; t < last; ++t) MakeFree(meta->nodes[t], t + 1 < last ? t + 1 : -1);
    meta->freeCount += last - first;
    meta->freeHead = first;
    meta->nodeCount = last;
    // growBy becomes an eighth of the table once that is larger: at 16384 nodes it rises to 2048,
    // while at 2048 nodes (256) it stays at 1024.
    if (meta->nodeCount / 8 > meta->growBy) meta->growBy = meta->nodeCount / 8;
  }
  int32_t head = meta->freeHead;
  // A free head that is out of range or not free is reported, and no node is taken.
  if (!ValidToken(meta, head) || meta->nodes[head].kind != kMetaFree) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  METANODE &n = meta->nodes[head];
  --meta->freeCount;
  meta->freeHead = n.next;
  // The node comes back kMetaInvalid and unlinked. The caller sets its kind, links it and counts
  // it.
  n.kind = kMetaInvalid;
  n.next = -1;
  return head;
}

// The node's text, its bucket bytes and its live object are released. The cache entry is released
// only while that entry is still keyed to this token. The node then goes to the head of the free
// list, so the next hAddNodeMETA hands it out first.
void DelNodeMETA(META *meta, int32_t token) {
  AssertMeta(meta);
  METANODE &n = Node(meta, token);
  if (n.converted) Free_MP(meta->pool, n.converted);
  n.converted = nullptr;
  if (n.kind > kMetaFree) {
    if (IsBucketFlag(n.flag)) {
      if (BucketBytesMETA(meta, token)) DelDataMETA(meta, n.value.ref.bucket, n.value.ref.offset, n.value.ref.length);
    } else if (n.flag == kMetaLiveObject) {
      DelObjectMETA(meta, token);
    }
  }
  if (n.cache != kMetaNoCache) {
    if (n.cache < meta->cacheCount && meta->cache[n.cache].key == token) DelCacheMETA(meta, n.cache);
  }
  if (IsObject(meta, token)) {
    NamesChangedMETA(meta);
    // Drops the index kept for this node's own child list, since the index is stored under the
    // token as parent.
    NameIndexForgetMETA(meta, token);
  }
  MakeFree(n, meta->freeHead);
  ++meta->freeCount;
  meta->freeHead = token;
}

// Works on any link member. Only a named node leaving a next list is reported to the name index.
// The index is told before the link changes, because it reads the node's name and moves its known
// head to the node's next.
bool UnlinkMETA(META *meta, int32_t *head, int32_t token, int32_t METANODE::*link) {
  // A class, type, attribute or item leaving its owner's child list.
  const bool named = link == &METANODE::next && IsObject(meta, token);
  if (*head == token) {
    if (named) NameIndexUnlinkMETA(meta, token);
    *head = meta->nodes[token].*link;
    return true;
  }
  int32_t at = *head;
  // The step limit stops a cycle. If the token is not found the function returns false and the
  // index is not told.
  for (int32_t steps = 0; ValidToken(meta, at) && steps <= meta->nodeCount; ++steps) {
    int32_t next = meta->nodes[at].*link;
    if (next == token) {
      if (named) NameIndexUnlinkMETA(meta, token);
      meta->nodes[at].*link = meta->nodes[token].*link;
      return true;
    }
    at = next;
  }
  return false;
}

void DelObjectMETA(META *meta, int32_t token) {
  METANODE &n = Node(meta, token);
  if (n.flag != kMetaLiveObject) return;
  // The destroy callback runs only when both it and the object are set. The value and flag are
  // then cleared, so a second call returns at the check above.
  if (n.value.live.destroy && n.value.live.object) n.value.live.destroy(n.value.live.object);
  std::memset(&n.value, 0, sizeof n.value);
  n.flag = 0;
  Assert_SYS(meta->liveObjects > 0);
  --meta->liveObjects;
}

int32_t hIterateNodeMETA(META *meta, int32_t previous, int32_t parent, uint8_t kind) {
  AssertMeta(meta);
  Node(meta, parent);
  int32_t at;
  if (previous == -1) {
    at = meta->nodes[parent].child;
  } else {
    // A previous node must sit under the same parent. Every node visited must also have that
    // parent, or the walk reports a programming error and returns -1.
    if (!ValidToken(meta, previous) || meta->nodes[previous].parent != parent) {
      META_PROGRAMMING_ERROR();
      return -1;
    }
    at = meta->nodes[previous].next;
  }
  // A list longer than the table has a cycle: stop rather than loop.
  for (int32_t steps = 0, last = -1; at != -1; ++steps) {
    if (!ValidToken(meta, at) || steps > meta->nodeCount || meta->nodes[at].parent != parent) {
      META_PROGRAMMING_ERROR();
      return -1;
    }
    if (kind == kMetaAnyKind || meta->nodes[at].kind == kind) return at;
    // A list made in one go lies at a steady stride through the table: the
    // node some strides on is fetched while the walk goes on, where each
    // step would otherwise wait for the one before.
    if (last != -1) {
      // Prefetch example: last 100 and at 104 give a stride of 4, so node 136 is fetched. A
      // backward stride works too: last 200 and at 196 fetch 164. The bounds check keeps the
      // address inside the table.
      const int64_t ahead = at + 8 * (static_cast<int64_t>(at) - last);
      if (ahead >= 0 && ahead < meta->nodeCount) __builtin_prefetch(&meta->nodes[ahead]);
    }
    last = at;
    at = meta->nodes[at].next;
  }
  return -1;
}

int32_t hFindNodeMETA(META *meta, const char *name, int32_t parent, uint8_t kind) {
  AssertMeta(meta);
  Assert_SYS(name != nullptr);
  Node(meta, parent);
  // FindNamedMETA either uses the list's name index or walks the list, and it returns -1 when no
  // node of the kind bears the name.
  return FindNamedMETA(meta, name, parent, kind);
}

int32_t lMetaOrdinal_META(META *meta, int32_t token) {
  AssertMeta(meta);
  Assert_SYS(IsObject(meta, token));
  int32_t parent = meta->nodes[token].parent;
  if (!ValidToken(meta, parent)) return -1;
  int32_t at = meta->nodes[parent].child;
  // Counts every node from the head, whatever its kind. It returns -1 when the parent is invalid
  // or the token is not reached within the step limit.
  for (int32_t i = 0; at != -1 && ValidToken(meta, at) && i <= meta->nodeCount; ++i) {
    if (at == token) return i;
    at = meta->nodes[at].next;
  }
  return -1;
}

void InitTokens_META(int32_t *tokens, int32_t size) {
  // size is in bytes, with four bytes for each token: a size of 10 sets 2 tokens and leaves the
  // last 2 bytes as they were.
  for (int32_t i = 0; i < size / 4; ++i) tokens[i] = -1;
}

int16_t bIsClassMETA(META *meta, int32_t token) { return IsKind(meta, token, kMetaClass); }
int16_t bIsTypeMETA(META *meta, int32_t token) { return IsKind(meta, token, kMetaType); }
int16_t bIsAttribMETA(META *meta, int32_t token) { return IsKind(meta, token, kMetaAttrib); }
int16_t bIsItemMETA(META *meta, int32_t token) { return IsKind(meta, token, kMetaItem); }
int16_t bIsDataMETA(META *meta, int32_t token) { return IsKind(meta, token, kMetaData); }
int16_t bIsNamedMETA(META *meta, int32_t token) { return IsObject(meta, token); }

int32_t hFindClass_META(META *meta, const char *name, int32_t cls) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, cls, kMetaClass));
  // All three look-ups search the class's own child list by kind, so a type and an attribute can
  // share a name under one class.
  return hFindNodeMETA(meta, name, cls, kMetaClass);
}
int32_t hFindType_META(META *meta, const char *name, int32_t cls) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, cls, kMetaClass));
  return hFindNodeMETA(meta, name, cls, kMetaType);
}
int32_t hFindAttribute_META(META *meta, const char *name, int32_t cls) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, cls, kMetaClass));
  return hFindNodeMETA(meta, name, cls, kMetaAttrib);
}

int16_t sPredefTypeMETA(META *meta, const char *name, int32_t *token) {
  *token = hCreateType_META(meta, name, meta->tokens[kPdTypes], meta->tokens[kPdBytes]);
  // *token is set in every case; the result is 1 when creation gave -1, else 0.
  return *token == -1 ? 1 : 0;
}

int16_t sPredefAttribMETA(META *meta, const char *name, int32_t cls, int32_t type, int32_t *token) {
  *token = hCreateAttribute_META(meta, name, cls, type);
  return *token == -1 ? 1 : 0;
}

namespace {
// Text between two code pages through UTF-16; a pool block or null.
char *Recode(MP *pool, const char *text, uint32_t from, uint32_t to) {
  // Measures and then converts at each stage. Each buffer is one unit longer than measured and is
  // ended by hand.
  int32_t units = port::MultiByteToWide(from, text, -1, nullptr, 0);
  auto *wide = static_cast<char16_t *>(
      IAlloc_MP(pool, static_cast<int32_t>((units > 0 ? units + 1 : 1) * sizeof(char16_t)), __func__, __FILE__, __LINE__, 0));
  if (!wide) return nullptr;
  int32_t got = units > 0 ? port::MultiByteToWide(from, text, -1, wide, units + 1) : 0;
  // The terminator goes at the converted length, so a failed conversion yields an empty string
  // rather than null. Null comes only from a failed pool allocation, and the caller frees the
  // result to the pool.
  wide[got > 0 ? got : 0] = 0;
  int32_t bytes = port::WideToMultiByte(to, wide, -1, nullptr, 0);
  auto *out = static_cast<char *>(IAlloc_MP(pool, bytes > 0 ? bytes + 1 : 1, __func__, __FILE__, __LINE__, 0));
  if (out) {
    int32_t written = bytes > 0 ? port::WideToMultiByte(to, wide, -1, out, bytes + 1) : 0;
    out[written > 0 ? written : 0] = 0;
  }
  Free_MP(pool, wide);
  return out;
}
}  // namespace

char *pcConvert_ANSI_UTF8(MP *pool, const char *text) {
  return Recode(pool, text, port::kCodePageAnsi, port::kCodePageUtf8);
}
char *pcConvert_UTF8_ANSI(MP *pool, const char *text) {
  return Recode(pool, text, port::kCodePageUtf8, port::kCodePageAnsi);
}
