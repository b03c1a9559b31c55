// The store's index of names: for each long child list that look-ups by
// name have walked, the first node of every kind and case-folded name in
// list order, so that a look-up costs a probe of a hash table instead of a
// walk of the list.
//
// A list's index remembers the head the list had when the two were last in
// step.  Nodes only ever join a list at its head, so the nodes in front of
// that head are the ones added since: a look-up takes them in first, and as
// each is newer than every node behind it, it becomes the first node of its
// name.  A node that leaves the list, and a node whose name changes, are
// told to the index before it happens (meta_local.h); each key keeps the
// count of the list's nodes that bear it, so that the first of them going
// is known to leave none behind, or else the list is read again.
//
// Names are read as the walk reads them (pGetNodeStringMETA).  Reading one
// can record an error (a damaged value): the walk records it only when it
// reaches that node, so an index that met any such error is dropped, the
// record and the damage mark taken back, and the look-up walks the list
// itself.
#include <atomic>
#include <new>
#include <unordered_map>
#include <vector>

#include "meta/meta_local.h"
#include "meta/meta_seam.h"

namespace {

std::atomic<int32_t> indexFrom{16};

inline uint8_t Fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

bool EqualFolded(const char *a, const char *b) {
  for (;; ++a, ++b) {
    const uint8_t x = Fold(static_cast<uint8_t>(*a)), y = Fold(static_cast<uint8_t>(*b));
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Bytes of a name that an index entry keeps itself.
constexpr size_t kHeadBytes = 8;

// A kind and name as the index compares them: a hash of the kind and the
// folded name, and the name's first eight bytes folded, zero after its end.
// A name of up to seven bytes is all in its head, its end included.
struct Key {
  uint32_t hash;
  uint64_t head;
};

Key KeyOf(uint8_t kind, const char *name) {
  uint32_t h = 2166136261u ^ kind;
  uint8_t head[kHeadBytes] = {};
  size_t i = 0;
  for (const char *c = name; *c; ++c, ++i) {
    const uint8_t folded = Fold(static_cast<uint8_t>(*c));
    if (i < kHeadBytes) head[i] = folded;
    h = (h ^ folded) * 16777619u;
  }
  // The table takes its low bits: mix the high ones down.
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  Key key{h, 0};
  std::memcpy(&key.head, head, kHeadBytes);
  return key;
}

inline bool Named(uint8_t kind) { return kind >= kMetaClass && kind <= kMetaItem; }

// A record of the errors and the damage mark before the index reads names,
// to tell whether reading them recorded anything, and to take it back.
struct Reads {
  explicit Reads(META *m) : meta(m), errors(sNumErrors_AP(m->ap)), damaged(m->damaged) {}
  bool Clean() const { return sNumErrors_AP(meta->ap) == errors && meta->damaged == damaged; }
  void TakeBack() const {
    sClearErrTo_AP(meta->ap, errors);
    meta->damaged = damaged;
  }
  META *meta;
  int16_t errors;
  uint16_t damaged;
};

// One child list's index: open addressing with linear probing, never more
// than half full.  A slot holds the key's hash and kind, its first node in
// list order and the head of its name, in sixteen bytes, four to a cache
// line; the count of the list's nodes that bear each key, needed only when
// nodes join or leave, lies in an array of its own beside the slots.
//
// A name of up to seven bytes read from the node's own value area (a short
// name that needs no conversion) is the whole key in its slot: a look-up of
// it, or of any name whose hash, kind or head differ, never reads the node
// table, whose rows are scattered over many more cache lines and pages than
// the slots are.  Such a name changes only through a rename, which the index
// is told of.  Any other name is read from its node when its slot's hash,
// kind and head all match, as the walk reads it.
//
// The slots are a movable memory block of the store's kind: a large index
// is mapped in huge pages where the system has them, so that a probe of a
// table of megabytes costs a cache miss and not also a page walk.
class ListIndex {
public:
  int32_t head = -1;  // the list's head when the index was last in step

  ListIndex() = default;
  ListIndex(ListIndex &&other) noexcept { Take(other); }
  ListIndex &operator=(ListIndex &&other) noexcept {
    if (this != &other) {
      FreeLockedBlockMETA(block_);
      Take(other);
    }
    return *this;
  }
  ListIndex(const ListIndex &) = delete;
  ListIndex &operator=(const ListIndex &) = delete;
  ~ListIndex() { FreeLockedBlockMETA(block_); }

  // The first node of the key, -1 when the list has none.
  int32_t Find(META *meta, const Key &key, uint8_t kind, const char *name) const {
    if (!size_) return -1;
    return slots_[Place(meta, key, kind, name)].token;
  }
  // Counts a node of the list under its key: as the key's first node when
  // it is newer than all the list's others (first), else only when the key
  // has none yet.  text is its name as read.  May throw std::bad_alloc.
  void Add(META *meta, int32_t token, const Key &key, const char *text, bool first) {
    if (2 * (used_ + 1) > size_) Grow();
    const uint8_t kind = meta->nodes[token].kind;
    const size_t at = Place(meta, key, kind, text);
    Slot &slot = slots_[at];
    if (slot.token == -1) {
      slot = {Tag(key, kind) | (Whole(meta, token, text) ? 0u : kRead), token, key.head};
      counts_[at] = 1;
      ++used_;
      return;
    }
    ++counts_[at];
    if (first) {
      // The key's first node is now this one: whether its name is whole in
      // the slot goes with it.
      slot.token = token;
      slot.tag = (slot.tag & ~kRead) | (Whole(meta, token, text) ? 0u : kRead);
    }
  }
  // Takes a node of the list off its key's count; false when the key's next
  // node cannot be told (the node was its first and others bear the key) or
  // the index does not hold what the list does.
  bool Remove(META *meta, int32_t token, const Key &key, const char *name) {
    if (!size_) return false;
    const size_t at = Place(meta, key, meta->nodes[token].kind, name);
    Slot &slot = slots_[at];
    if (slot.token == -1) return false;
    if (slot.token != token) {
      if (counts_[at] < 2) return false;
      --counts_[at];
      return true;
    }
    if (counts_[at] != 1) return false;
    Erase(at);
    return true;
  }

  // Room for count keys in all, taken at once: an index built for a whole
  // list grows to its size in one step instead of doubling its way there,
  // placing every key again at each step.  May throw std::bad_alloc.
  void Reserve(size_t count) {
    size_t size = size_ ? size_ : 16;
    while (size < 2 * count) size *= 2;
    if (size > size_) Resize(size);
  }

private:
  struct Slot {
    uint32_t tag;   // the hash's low 27 bits, kRead, the kind
    int32_t token;  // -1: free
    uint64_t head;  // Key::head
  };
  static_assert(sizeof(Slot) == 16);
  // The tag's flag: the name must be read from the node to be compared.
  static constexpr uint32_t kRead = 8;
  static constexpr int kTagShift = 5;
  static uint32_t Tag(const Key &key, uint8_t kind) { return key.hash << kTagShift | kind; }
  // A slot's home, from its tag alone; tables stay far below 2^27 slots.
  size_t Home(uint32_t tag) const { return (tag >> kTagShift) & (size_ - 1); }

  // Whether a node's name as read (text) is whole in a slot's head and
  // stays as read until the node is renamed.
  static bool Whole(META *meta, int32_t token, const char *text) {
    return text == reinterpret_cast<const char *>(meta->nodes[token].value.bytes) &&
           std::memchr(text, 0, kHeadBytes) != nullptr;
  }

  // The slot of the key, or the free slot where it would go.
  size_t Place(META *meta, const Key &key, uint8_t kind, const char *name) const {
    const size_t mask = size_ - 1;
    const uint32_t tag = Tag(key, kind);
    for (size_t at = key.hash & mask;; at = (at + 1) & mask) {
      const Slot &slot = slots_[at];
      if (slot.token == -1) return at;
      if ((slot.tag & ~kRead) != tag || slot.head != key.head) continue;
      if (!(slot.tag & kRead)) return at;
      const char *text = pGetNodeStringMETA(meta, slot.token);
      if (text && EqualFolded(text, name)) return at;
    }
  }
  // Frees a slot and moves back the entries after it that could not have
  // been placed there otherwise, so that no probe stops short of its key.
  void Erase(size_t at) {
    const size_t mask = size_ - 1;
    slots_[at].token = -1;
    --used_;
    for (size_t next = (at + 1) & mask; slots_[next].token != -1; next = (next + 1) & mask) {
      const size_t home = Home(slots_[next].tag);
      const bool stays = at <= next ? (at < home && home <= next) : (at < home || home <= next);
      if (stays) continue;
      slots_[at] = slots_[next];
      counts_[at] = counts_[next];
      slots_[next].token = -1;
      at = next;
    }
  }
  // Twice the slots (16 at first); every key is placed again by its tag
  // alone, as no two slots hold the same key.  Throws std::bad_alloc, the
  // index as it was, when the memory cannot be had.
  void Grow() { Resize(size_ ? 2 * size_ : 16); }
  void Resize(size_t size) {
    void *block = nullptr;
    auto *bytes = static_cast<unsigned char *>(NewLockedBlockMETA(size * (sizeof(Slot) + sizeof(int32_t)), &block));
    if (!bytes) throw std::bad_alloc();
    auto *slots = reinterpret_cast<Slot *>(bytes);
    auto *counts = reinterpret_cast<int32_t *>(bytes + size * sizeof(Slot));
    for (size_t i = 0; i < size; ++i) slots[i].token = -1;
    const size_t mask = size - 1;
    for (size_t i = 0; i < size_; ++i) {
      if (slots_[i].token == -1) continue;
      size_t at = (slots_[i].tag >> kTagShift) & mask;
      while (slots[at].token != -1) at = (at + 1) & mask;
      slots[at] = slots_[i];
      counts[at] = counts_[i];
    }
    FreeLockedBlockMETA(block_);
    block_ = block;
    slots_ = slots;
    counts_ = counts;
    size_ = size;
  }
  void Take(ListIndex &other) {
    head = other.head;
    block_ = other.block_;
    slots_ = other.slots_;
    counts_ = other.counts_;
    size_ = other.size_;
    used_ = other.used_;
    other.block_ = nullptr;
    other.slots_ = nullptr;
    other.counts_ = nullptr;
    other.size_ = other.used_ = 0;
  }
  void *block_ = nullptr;  // holds the slots, then the counts
  Slot *slots_ = nullptr;
  int32_t *counts_ = nullptr;
  size_t size_ = 0;
  size_t used_ = 0;
};

}  // namespace

struct METANAMEINDEX {
  std::unordered_map<int32_t, ListIndex> lists;  // by parent token
  std::vector<int32_t> fresh;                    // nodes met in front of a list's known head
  // The list last looked in, as look-ups tend to stay under one parent:
  // null when it is not known (Drop and Clear forget it).
  int32_t lastParent = -1;
  ListIndex *last = nullptr;
  void Drop(int32_t parent) {
    if (parent == lastParent) last = nullptr;
    lists.erase(parent);
  }
  void Clear() {
    last = nullptr;
    lists.clear();
  }
};

void SetNameIndexFromMETA(int32_t steps) { indexFrom.store(steps < 0 ? 0 : steps, std::memory_order_relaxed); }

namespace {

// The plain walk: the first node of the kind in the parent's list whose
// name matches, and in *steps the nodes it passed.
int32_t Walk(META *meta, const char *name, int32_t parent, uint8_t kind, int32_t *steps) {
  int32_t at = meta->nodes[parent].child;
  for (*steps = 0; at != -1 && ValidToken(meta, at) && *steps <= meta->nodeCount; ++*steps) {
    const METANODE &n = meta->nodes[at];
    if (n.kind == kind) {
      const char *text = pGetNodeStringMETA(meta, at);
      if (text && EqualFolded(text, name)) return at;
    }
    at = meta->nodes[at].next;
  }
  return -1;
}

// The index of the parent's whole list, read as the walk reads it; false
// when a name could not be read cleanly.  May throw std::bad_alloc.
bool Build(META *meta, int32_t parent, ListIndex *list) {
  const int32_t head = meta->nodes[parent].child;
  size_t named = 0;
  int32_t at = head;
  for (int32_t steps = 0; at != -1 && ValidToken(meta, at) && steps <= meta->nodeCount; ++steps) {
    named += Named(meta->nodes[at].kind);
    at = meta->nodes[at].next;
  }
  list->Reserve(named);
  at = head;
  for (int32_t steps = 0; at != -1 && ValidToken(meta, at) && steps <= meta->nodeCount; ++steps) {
    const uint8_t kind = meta->nodes[at].kind;
    if (Named(kind)) {
      const char *text = pGetNodeStringMETA(meta, at);
      if (text) list->Add(meta, at, KeyOf(kind, text), text, false);
    }
    at = meta->nodes[at].next;
  }
  list->head = head;
  return true;
}

// Brings a list's index in step with the list: the nodes in front of its
// known head are taken in, the oldest first.  false when the known head is
// no longer in the list (the index must be built again).  May throw.
bool CatchUp(META *meta, METANAMEINDEX *index, int32_t parent, ListIndex *list) {
  const int32_t head = meta->nodes[parent].child;
  if (head == list->head) return true;
  index->fresh.clear();
  int32_t at = head;
  for (int32_t steps = 0; at != list->head; ++steps) {
    if (at == -1 || !ValidToken(meta, at) || steps > meta->nodeCount) return false;
    index->fresh.push_back(at);
    at = meta->nodes[at].next;
  }
  for (auto it = index->fresh.rbegin(); it != index->fresh.rend(); ++it) {
    const uint8_t kind = meta->nodes[*it].kind;
    if (!Named(kind)) continue;
    const char *text = pGetNodeStringMETA(meta, *it);
    if (text) list->Add(meta, *it, KeyOf(kind, text), text, true);
  }
  list->head = head;
  return true;
}

// The parent's list index in step with its list, built when it has none
// yet and build is set; null when there is none or it could not be had
// cleanly (then there is none any more).
ListIndex *InStep(META *meta, int32_t parent, bool build) {
  METANAMEINDEX *index = meta->nameIndex;
  if (!index) return nullptr;
  if (index->last && index->lastParent == parent && index->last->head == meta->nodes[parent].child) return index->last;
  auto found = index->lists.find(parent);
  if (found == index->lists.end()) {
    if (!build) return nullptr;
  } else if (found->second.head == meta->nodes[parent].child) {
    index->lastParent = parent;
    index->last = &found->second;
    return &found->second;
  }
  const Reads reads(meta);
  bool ok = false;
  try {
    if (found == index->lists.end()) {
      found = index->lists.emplace(parent, ListIndex{}).first;
      ok = Build(meta, parent, &found->second);
    } else {
      ok = CatchUp(meta, index, parent, &found->second);
      if (!ok) {
        found->second = ListIndex{};
        ok = Build(meta, parent, &found->second);
      }
    }
  } catch (const std::bad_alloc &) {
    ok = false;
  }
  if (ok && reads.Clean()) {
    index->lastParent = parent;
    index->last = &found->second;
    return &found->second;
  }
  if (!reads.Clean()) reads.TakeBack();
  if (found != index->lists.end()) index->Drop(parent);
  return nullptr;
}

}  // namespace

int32_t FindNamedMETA(META *meta, const char *name, int32_t parent, uint8_t kind) {
  // A store that met damage reads and reports its names as the walk does.
  if (!meta->damaged) {
    const Key key = KeyOf(kind, name);
    if (ListIndex *list = InStep(meta, parent, false)) {
      // The probe reads only names the index has read cleanly before.  One
      // that reads as damaged now (its bucket no longer unpacks) has marked
      // the store, which is walked from then on, this look-up too.
      const int32_t found = list->Find(meta, key, kind, name);
      if (!meta->damaged) return found;
      meta->nameIndex->Drop(parent);
    }
  }
  int32_t steps = 0;
  const int32_t found = Walk(meta, name, parent, kind, &steps);
  if (steps > indexFrom.load(std::memory_order_relaxed) && !meta->damaged) {
    if (!meta->nameIndex) meta->nameIndex = new (std::nothrow) METANAMEINDEX;
    InStep(meta, parent, true);
  }
  return found;
}

void NameIndexUnlinkMETA(META *meta, int32_t token) {
  METANAMEINDEX *index = meta->nameIndex;
  if (!index || index->lists.empty()) return;
  const int32_t parent = meta->nodes[token].parent;
  ListIndex *list = InStep(meta, parent, false);
  if (!list) return;
  const Reads reads(meta);
  const uint8_t kind = meta->nodes[token].kind;
  const char *text = pGetNodeStringMETA(meta, token);
  bool kept = reads.Clean() && (!text || list->Remove(meta, token, KeyOf(kind, text), text));
  if (!reads.Clean()) {
    reads.TakeBack();
    kept = false;
  }
  if (!kept) {
    index->Drop(parent);
    return;
  }
  if (list->head == token) list->head = meta->nodes[token].next;
}

void NameIndexRenameMETA(META *meta, int32_t token) {
  METANAMEINDEX *index = meta->nameIndex;
  if (!index || index->lists.empty()) return;
  // Where the node now stands among the others of its old and its new name
  // is only known by reading the list: its index is built again when next
  // needed.
  index->Drop(meta->nodes[token].parent);
}

void NameIndexForgetMETA(META *meta, int32_t token) {
  METANAMEINDEX *index = meta->nameIndex;
  if (index && !index->lists.empty()) index->Drop(token);
}

void NameIndexClearMETA(META *meta) {
  if (meta->nameIndex) meta->nameIndex->Clear();
}

void NameIndexFreeMETA(META *meta) {
  delete meta->nameIndex;
  meta->nameIndex = nullptr;
}
