// Stored node records of a metadata store, and the check that a node table
// read from outside is whole: every kind, link, list and bucket reference
// is verified before any walk or value read trusts it.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "bf/bf.h"
#include "meta/meta_local.h"
#include "port/port_bytes.h"

namespace {

constexpr int32_t kLeastRecord = 5;     // a free node's record
constexpr size_t kChunk = 1 << 16;      // bytes moved per call of the byte file
// The bytes of a node record after its kind: flag, six links, and at most
// a 12-byte inline value (a bucket reference takes 10).
constexpr size_t kLongestRest = 1 + 6 * 4 + kMetaInlineLimit;
constexpr size_t kLongestRecord = 1 + kLongestRest;

// Node records read through the byte file a chunk at a time.  It never
// reads beyond the records: besides what the current record needs, it
// reads ahead at most the least bytes that the records after it take.  Its
// buffer is no larger than all the records can take, so that reading a
// small table costs no large block.
class RecordReader {
public:
  RecordReader(IBF *file, int32_t count)
      : file_(file),
        count_(count),
        size_(std::clamp(static_cast<size_t>(std::max(count, 1)) * kLongestRecord, kLongestRecord, kChunk)),
        buffer_(std::make_unique_for_overwrite<uint8_t[]>(size_)) {}
  void StartRecord(int32_t t) { later_ = static_cast<int64_t>(count_ - t - 1) * kLeastRecord; }
  bool Get(void *out, size_t n) {
    if (end_ - pos_ < n && !Fill(n)) return false;
    std::memcpy(out, buffer_.get() + pos_, n);
    pos_ += n;
    return true;
  }
  template <typename T>
  bool GetLE(T *value) {
    uint8_t b[sizeof(T)];
    if (!Get(b, sizeof b)) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof b; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
    *value = static_cast<T>(v);
    return true;
  }

  // The next n bytes when they are already in the buffer, else null; Skip
  // then moves past what was used of them.
  const uint8_t *Buffered(size_t n) const { return end_ - pos_ >= n ? buffer_.get() + pos_ : nullptr; }
  void Skip(size_t n) { pos_ += n; }

private:
  bool Fill(size_t n) {
    size_t have = end_ - pos_;
    std::memmove(buffer_.get(), buffer_.get() + pos_, have);
    pos_ = 0;
    end_ = have;
    size_t need = n - have;
    size_t ahead = static_cast<size_t>(std::max<int64_t>(0, later_ - static_cast<int64_t>(have)));
    size_t want = std::min(size_ - have, need + ahead);
    size_t got = 0;
    while (got < need) {
      int32_t moved = file_->lRead(buffer_.get() + end_, static_cast<int32_t>(want - got));
      if (moved <= 0) {
        // An exact read of what is still needed says why it cannot be had.
        size_t rest = need - got;
        if (file_->sRead(buffer_.get() + end_, static_cast<int32_t>(rest)) != 0) return false;
        moved = static_cast<int32_t>(rest);
      }
      end_ += static_cast<size_t>(moved);
      got += static_cast<size_t>(moved);
    }
    later_ -= static_cast<int64_t>(got - need);
    return true;
  }
  IBF *file_;
  int32_t count_;
  int64_t later_ = 0;
  size_t size_;
  std::unique_ptr<uint8_t[]> buffer_;  // filled before it is read
  size_t pos_ = 0, end_ = 0;
};

// Node records gathered into chunks before they go to the byte file.
class RecordWriter {
public:
  explicit RecordWriter(IBF *file) : file_(file) { buffer_.reserve(kChunk); }
  void Put(const void *bytes, size_t n) {
    const auto *p = static_cast<const uint8_t *>(bytes);
    buffer_.insert(buffer_.end(), p, p + n);
  }
  template <typename T>
  void PutLE(T value) {
    uint8_t b[sizeof(T)];
    uint64_t v = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof b; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    Put(b, sizeof b);
  }
  // Sends the gathered bytes once a chunk is full (always with last).
  bool Flush(bool last) {
    if (buffer_.empty() || (!last && buffer_.size() < kChunk)) return true;
    bool ok = file_->sWrite(buffer_.data(), static_cast<int32_t>(buffer_.size())) == 0;
    buffer_.clear();
    return ok;
  }

private:
  IBF *file_;
  std::vector<uint8_t> buffer_;
};


bool InlineFlagOk(uint8_t flag) {
  if (flag == 0) return true;
  if (flag & 0x90) return false;
  int32_t n = flag & 15;
  if (n < 1 || n > kMetaInlineLimit) return false;
  return !(flag & kMetaNumberBit) || n == 1 || n == 2 || n == 4 || n == 8;
}

}  // namespace

int16_t sReadNodesMETA(META *meta, IBF *file, int32_t count, int16_t /*legacyText*/) {
  AssertMeta(meta);
  Assert_SYS(file != nullptr);
  if (count < 0 || count > meta->nodeCount) {
    CorruptMETA(meta, "sReadNodesMETA", "NodeCount", count, meta->nodeCount, 0);
    return 1;
  }
  // The table is filled anew: no list keeps what was known of it.
  NameIndexClearMETA(meta);
  RecordReader in(file, count);
  for (int32_t t = 0; t < count; ++t) {
    METANODE &n = meta->nodes[t];
    in.StartRecord(t);
    uint8_t kind;
    if (!in.GetLE(&kind)) return 1;
    if (n.converted) Free_MP(meta->pool, n.converted);
    std::memset(&n, 0, sizeof n);
    n.cache = kMetaNoCache;
    n.parent = n.next = n.child = n.ref = n.nextRef = n.data = -1;
    if (kind == kMetaFree) {
      n.kind = kMetaFree;
      if (!in.GetLE(&n.next)) return 1;
      continue;
    }
    if (kind < kMetaClass || kind > kMetaData) {
      CorruptMETA(meta, "sReadNodesMETA", "NodeType", kind, t, count);
      return 1;
    }
    n.kind = kind;
    // A record whose longest form is already buffered is decoded in place.
    if (const uint8_t *p = in.Buffered(kLongestRest)) {
      uint8_t flag = p[0];
      int32_t *links[6] = {&n.parent, &n.next, &n.child, &n.ref, &n.nextRef, &n.data};
      for (int i = 0; i < 6; ++i) *links[i] = static_cast<int32_t>(port::Le32(p + 1 + 4 * i));
      size_t used = 25;
      if (flag == kMetaBucket) {
        n.value.ref.length = static_cast<int32_t>(port::Le32(p + 25));
        n.value.ref.offset = port::Le32(p + 29);
        n.value.ref.bucket = port::Le16(p + 33);
        used += 10;
      } else if (!InlineFlagOk(flag)) {
        CorruptMETA(meta, "sReadNodesMETA", "NodeType", flag, t, count);
        return 1;
      } else if (flag & 15) {
        std::memcpy(n.value.bytes, p + 25, flag & 15);
        used += flag & 15;
      }
      in.Skip(used);
      n.flag = flag;
      continue;
    }
    uint8_t flag;
    if (!in.GetLE(&flag) || !in.GetLE(&n.parent) || !in.GetLE(&n.next) || !in.GetLE(&n.child) ||
        !in.GetLE(&n.ref) || !in.GetLE(&n.nextRef) || !in.GetLE(&n.data))
      return 1;
    if (flag == kMetaBucket) {
      if (!in.GetLE(&n.value.ref.length) || !in.GetLE(&n.value.ref.offset) || !in.GetLE(&n.value.ref.bucket))
        return 1;
    } else if (!InlineFlagOk(flag)) {
      CorruptMETA(meta, "sReadNodesMETA", "NodeType", flag, t, count);
      return 1;
    } else if (flag & 15) {
      if (!in.Get(n.value.bytes, flag & 15)) return 1;  // little-endian numbers are their raw bytes
    }
    n.flag = flag;
  }
  return 0;
}

int16_t sWriteNodesMETA(META *meta, IBF *file, int32_t count, int32_t *bytes) {
  AssertMeta(meta);
  Assert_SYS(file != nullptr && count >= 0 && count <= meta->nodeCount);
  int32_t total = 0;
  RecordWriter out(file);
  for (int32_t t = 0; t < count; ++t) {
    const METANODE &n = meta->nodes[t];
    Assert_SYS(n.kind != kMetaInvalid && n.flag != kMetaLiveObject);
    out.PutLE(n.kind);
    if (n.kind == kMetaFree) {
      out.PutLE(n.next);
      total += 5;
    } else {
      uint8_t flag = n.flag == kMetaBucketUtf8 ? kMetaBucket : n.flag;
      out.PutLE(flag);
      for (int32_t link : {n.parent, n.next, n.child, n.ref, n.nextRef, n.data}) out.PutLE(link);
      total += 26;
      if (flag == kMetaBucket) {
        out.PutLE(n.value.ref.length);
        out.PutLE(n.value.ref.offset);
        out.PutLE(n.value.ref.bucket);
        total += 10;
      } else if (flag & 15) {
        out.Put(n.value.bytes, flag & 15);
        total += flag & 15;
      }
    }
    if (!out.Flush(false)) return 1;
  }
  if (!out.Flush(true)) return 1;
  if (bytes) *bytes = total;
  return 0;
}

namespace {

bool IsNamed(int32_t k) { return k >= kMetaClass && k <= kMetaItem; }

// One link of every node with the owner that link's lists belong to and
// the node's kind, packed into 12 bytes: list and chain walks chase links
// from node to node, and a quarter of the node record keeps far more of
// the table in the processor's caches while they do.
struct LinkRecord {
  int32_t link;   // next (or nextRef)
  int32_t owner;  // parent (or ref)
  int32_t kind;
};

struct Checker {
  META *meta;
  bool ok = true;
  // Filled as the first pass reaches each node; left uninitialised before
  // that, since the pass writes every record it later reads.
  std::unique_ptr<LinkRecord[]> byNext, byRef;
  std::unique_ptr<int32_t[][2]> heads;  // {child, data} of every node
  void Fault(const char *what, int32_t a, int32_t b) {
    if (ok) CorruptMETA(meta, "sCheckNodesMETA", what, a, b, meta->nodeCount);
    ok = false;
  }
  bool Link(int32_t token) const { return token == -1 || ValidToken(meta, token); }
  MetaObjectType Kind(int32_t token) const { return ValidToken(meta, token) ? meta->nodes[token].kind : kMetaInvalid; }

  // Every list of every node holds only the nodes that belong in it and
  // ends: a list longer than the table is a cycle.  Several lists are
  // walked at a time, a step of each in turn, so that the link reads of
  // different lists overlap instead of waiting on one another; the fault
  // reported is that of the first list in table order (children before
  // values), as walking them one by one finds it.
  void Lists() {
    enum : uint8_t { kNamedChildren, kTypeChildren, kAttribValues, kValues, kNoList };
    struct Walk {
      int32_t owner, at, steps;
      uint8_t list;
      uint32_t order;
    };
    const int32_t count = meta->nodeCount;
    auto member = [&](const Walk &w) {
      if (w.at < 0 || w.at >= count || w.steps >= count) return false;
      switch (w.list) {
        case kNamedChildren: return IsNamed(byNext[w.at].kind) && byNext[w.at].owner == w.owner;
        case kTypeChildren:
          return (byRef[w.at].kind == kMetaType || byRef[w.at].kind == kMetaAttrib) && byRef[w.at].owner == w.owner;
        case kAttribValues: return byRef[w.at].kind == kMetaData && byRef[w.at].owner == w.owner;
        default: return byNext[w.at].kind == kMetaData && byNext[w.at].owner == w.owner;
      }
    };
    // The lists in table order: each node's children, then its values.
    int32_t t = 0;
    bool valuesNext = false;
    uint32_t started = 0;
    auto nextList = [&](Walk *w) {
      while (t < count) {
        const int32_t kind = byNext[t].kind;
        if (!valuesNext) {
          valuesNext = true;
          uint8_t list = kind == kMetaClass || kind == kMetaItem ? kNamedChildren
                         : kind == kMetaType                    ? kTypeChildren
                         : kind == kMetaAttrib                  ? kAttribValues
                                                                : kNoList;
          if (list != kNoList && heads[t][0] != -1) {
            *w = {t, heads[t][0], 0, list, started++};
            return true;
          }
        }
        valuesNext = false;
        const int32_t owner = t++;
        if (IsNamed(kind) && heads[owner][1] != -1) {
          *w = {owner, heads[owner][1], 0, kValues, started++};
          return true;
        }
      }
      return false;
    };
    constexpr int kWays = 8;
    Walk active[kWays];
    int live = 0;
    bool failed = false;
    Walk failure{};
    for (;;) {
      while (live < kWays && !failed && nextList(&active[live])) ++live;
      if (live == 0) break;
      for (int i = 0; i < live;) {
        Walk &w = active[i];
        if (w.at == -1 || (failed && w.order > failure.order)) {
          active[i] = active[--live];
          continue;
        }
        if (!member(w)) {
          if (!failed || w.order < failure.order) failure = w;
          failed = true;
          active[i] = active[--live];
          continue;
        }
        w.at = (w.list == kTypeChildren || w.list == kAttribValues ? byRef[w.at] : byNext[w.at]).link;
        ++w.steps;
        ++i;
      }
    }
    if (failed) Fault("List", failure.owner, failure.at);
  }

  // The values of each bucket lie side by side without overlapping and add
  // up to its live bytes, so that no value's bytes are another's and a pack
  // moves exactly what the bucket counts.  A name held in an uncompressed
  // bucket ends in its terminator (a compressed bucket's bytes are not at
  // hand; a reader decompresses every bucket before it checks).  Run after
  // every reference was found inside its bucket.
  void Values() {
    struct Span {
      uint16_t bucket;
      uint32_t offset;
      int32_t length, token;
    };
    std::vector<Span> spans;
    for (int32_t t = 0; t < meta->nodeCount; ++t) {
      const METANODE &n = meta->nodes[t];
      if (n.kind < kMetaClass || !IsBucketFlag(n.flag)) continue;
      spans.push_back({n.value.ref.bucket, n.value.ref.offset, n.value.ref.length, t});
      const METABUCKET &b = meta->buckets[n.value.ref.bucket];
      if (IsNamed(n.kind) && !b.compressed && b.block[n.value.ref.offset + n.value.ref.length - 1] != 0) {
        Fault("Text", t, n.value.ref.length);
        return;
      }
    }
    std::sort(spans.begin(), spans.end(), [](const Span &x, const Span &y) {
      return x.bucket != y.bucket ? x.bucket < y.bucket : x.offset < y.offset;
    });
    std::vector<int64_t> used(static_cast<size_t>(meta->bucketCount), 0);
    for (size_t i = 0; i < spans.size(); ++i) {
      const Span &s = spans[i];
      if (i + 1 < spans.size() && spans[i + 1].bucket == s.bucket &&
          static_cast<int64_t>(s.offset) + s.length > spans[i + 1].offset) {
        Fault("ValueOverlap", spans[i + 1].token, s.token);
        return;
      }
      used[s.bucket] += s.length;
    }
    for (int32_t i = 0; i < meta->bucketCount; ++i)
      if (used[static_cast<size_t>(i)] != meta->buckets[i].live) {
        Fault("BucketSize", i, meta->buckets[i].live);
        return;
      }
  }

  // Chains through owner links must end: colour marking keeps the check
  // linear.
  void Chains(const LinkRecord *r, bool (*follows)(const LinkRecord &)) {
    const int32_t count = meta->nodeCount;
    std::vector<uint8_t> state(static_cast<size_t>(count), 0);
    std::vector<int32_t> path;
    for (int32_t t = 0; t < count && ok; ++t) {
      path.clear();
      int32_t at = t;
      while (at != -1 && state[at] == 0 && follows(r[at])) {
        state[at] = 1;
        path.push_back(at);
        at = r[at].owner;
      }
      if (at != -1 && state[at] == 1) Fault("Cycle", t, at);
      for (int32_t p : path) state[p] = 2;
    }
  }
};


}  // namespace

int16_t sCheckNodesMETA(META *meta) {
  AssertMeta(meta);
  Checker c{meta, true, {}, {}, {}};
  int32_t counts[5] = {};
  const size_t records = static_cast<size_t>(std::max(meta->nodeCount, 1));
  c.byNext.reset(new (std::nothrow) LinkRecord[records]);
  c.byRef.reset(new (std::nothrow) LinkRecord[records]);
  c.heads.reset(new (std::nothrow) int32_t[records][2]);
  if (!c.byNext || !c.byRef || !c.heads) return 1;
  for (int32_t t = 0; t < meta->nodeCount && c.ok; ++t) {
    const METANODE &n = meta->nodes[t];
    c.byNext[t] = {n.next, n.parent, n.kind};
    c.byRef[t] = {n.nextRef, n.ref, n.kind};
    c.heads[t][0] = n.child;
    c.heads[t][1] = n.data;
    if (n.kind == kMetaFree) {
      if (n.flag != 0 || !c.Link(n.next)) c.Fault("FreeNode", t, n.next);
      continue;
    }
    if (n.kind < kMetaClass || n.kind > kMetaData) {
      c.Fault("NodeType", n.kind, t);
      break;
    }
    ++counts[KindCounter(n.kind)];
    if (!c.Link(n.parent) || !c.Link(n.next) || !c.Link(n.child) || !c.Link(n.ref) || !c.Link(n.nextRef) ||
        !c.Link(n.data)) {
      c.Fault("Link", t, n.kind);
      break;
    }
    MetaObjectType parent = c.Kind(n.parent), ref = c.Kind(n.ref);
    bool placed = true;
    switch (n.kind) {
      case kMetaClass: placed = n.parent == -1 ? t == 0 : parent == kMetaClass; placed = placed && n.ref == -1; break;
      case kMetaType: placed = parent == kMetaClass && (n.ref == -1 || ref == kMetaType); break;
      case kMetaAttrib: placed = parent == kMetaClass && ref == kMetaType; break;
      case kMetaItem: placed = (parent == kMetaClass || parent == kMetaItem) && n.ref == -1; break;
      case kMetaData: placed = IsNamed(parent) && ref == kMetaAttrib && n.child == -1 && n.data == -1; break;
    }
    if (!placed) c.Fault("Placement", t, n.kind);
    if (IsBucketFlag(n.flag)) {
      const METABUCKETREF &r = n.value.ref;
      if (r.bucket >= meta->bucketCount || r.length < 1) {
        c.Fault("ValueReference", t, r.bucket);
      } else {
        const METABUCKET &b = meta->buckets[r.bucket];
        int32_t end = b.compressed ? b.live : b.end;
        if (static_cast<int64_t>(r.offset) + r.length > end) c.Fault("ValueReference", t, static_cast<int32_t>(r.offset));
      }
    } else if (n.flag == kMetaLiveObject || !InlineFlagOk(n.flag)) {
      c.Fault("ValueFlag", t, n.flag);
    } else if (n.flag == 0 && n.kind != kMetaItem && n.kind != kMetaData && t != 0) {
      c.Fault("Name", t, n.kind);
    }
  }
  if (c.ok && (meta->nodeCount < 1 || meta->nodes[0].kind != kMetaClass)) c.Fault("Root", 0, 0);
  if (c.ok) c.Lists();
  if (c.ok) c.Chains(c.byNext.get(), [](const LinkRecord &m) { return IsNamed(m.kind); });
  if (c.ok) c.Chains(c.byRef.get(), [](const LinkRecord &m) { return m.kind == kMetaType; });
  // The free list: only free nodes, each once, as many as counted.
  int32_t freeNodes = 0;
  for (int32_t at = meta->freeHead; at != -1 && c.ok;) {
    if (!ValidToken(meta, at) || meta->nodes[at].kind != kMetaFree || freeNodes >= meta->freeCount) {
      c.Fault("FreeList", at, freeNodes);
      break;
    }
    ++freeNodes;
    at = meta->nodes[at].next;
  }
  if (c.ok && freeNodes != meta->freeCount) c.Fault("FreeList", freeNodes, meta->freeCount);
  for (int i = 0; i < 5 && c.ok; ++i)
    if (counts[i] != meta->counts[i]) c.Fault("Counter", i, counts[i]);
  for (int32_t i = 0; i < meta->bucketCount && c.ok; ++i) {
    const METABUCKET &b = meta->buckets[i];
    if (!b.block || b.live < 0 || b.dead < 0 || b.tail < 0 || b.end != b.live + b.dead ||
        (!b.compressed && b.live + b.dead + b.tail != b.allocated))
      c.Fault("Bucket", i, b.live);
  }
  if (c.ok) c.Values();
  return c.ok ? 0 : 1;
}

int16_t sCheckTextValuesMETA(META *meta) {
  AssertMeta(meta);
  // Whether each type descends from the string type, found once per type:
  // 0 not yet known, 1 text, 2 not text.
  std::vector<uint8_t> text(static_cast<size_t>(meta->nodeCount), 0);
  const int32_t stringType = meta->tokens[kPdString];
  for (int32_t t = 0; t < meta->nodeCount; ++t) {
    const METANODE &n = meta->nodes[t];
    if (n.kind != kMetaData || !IsBucketFlag(n.flag)) continue;
    const int32_t type = meta->nodes[n.ref].ref;  // the checked table holds data -> attribute -> type
    uint8_t &known = text[static_cast<size_t>(type)];
    if (known == 0) known = hQueryCoreType_META(meta, type) == stringType ? 1 : 2;
    if (known != 1) continue;
    const METABUCKET &b = meta->buckets[n.value.ref.bucket];
    if (b.block[n.value.ref.offset + n.value.ref.length - 1] != 0) {
      CorruptMETA(meta, "sCheckTextValuesMETA", "Text", t, n.value.ref.length, meta->nodeCount);
      return 1;
    }
  }
  return 0;
}
