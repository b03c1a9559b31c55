// The serial form of a metadata store: a "META" serial block stream with one
// block holding the 44-byte header, then (version 2) the node records as one
// compressed block and the buckets in their compressed form, or (version 1)
// one uncompressed record per live node.  Every count, size, token and link
// read is checked before it sizes an allocation or is trusted by a walk, and
// a store read is checked whole before it is handed out: every bucket is
// decompressed, every compressed stream must end exactly where its data
// does, and nodes and values are checked against the bytes.
#include <algorithm>

#include "bf/bf.h"
#include "meta/meta_local.h"
#include "sr/sr.h"
#include "xdr/xdr.h"

namespace {

constexpr int32_t kCurrentVersion = 2;
constexpr int32_t kOldVersion = 1;
constexpr int32_t kCompressionLevel = 2;
constexpr int32_t kFreeRecordBytes = 5;   // smallest version 2 node record
constexpr int32_t kOldRecordBytes = 33;   // version 1 record without its value
constexpr int32_t kBucketHeaderBytes = 12;
constexpr int32_t kSmallBucket = 14336;   // loaded buckets below this get a full budget
// The most one compressed byte can expand to, with a margin for the stream's
// own framing: a size claim beyond it cannot be true.
constexpr int64_t kMostExpansion = 1032;
constexpr int64_t kExpansionMargin = 64;
// The most nodes a store read from outside may have: far above any real
// store, low enough that a forged header cannot take the machine's memory.
constexpr int32_t kMostNodes = 1 << 24;

enum HeaderWord { kMagic, kTag, kVersion, kLive, kRecords, kCounters, kInnerFree = 10 };

void BadHeader(AP *ap, const char *function) {
  RegistErr_AP(ap, 25301, function);
  SetParmS_AP(ap, "%1", "META");
}

bool Word(XDR *x, int32_t *value) { return xdr_GS_INT32(x, value) == 1; }

// The version 1 form leaves out data nodes that hold no value; their
// tokens read back as free nodes.
bool Dropped(const META *meta, int32_t t) {
  const METANODE &n = meta->nodes[t];
  return meta->oldFormat && n.kind == kMetaData && n.flag == 0;
}

// The first node from t on along the link that is written.
int32_t Kept(const META *meta, int32_t t, int32_t METANODE::*link) {
  for (int32_t steps = 0; t != -1 && steps <= meta->nodeCount && Dropped(meta, t); ++steps) t = meta->nodes[t].*link;
  return t;
}

void FillHeader(META *meta, META_HEADER *h) {
  int32_t end = meta->nodeCount, dropped = 0;
  while (end > 0 && (meta->nodes[end - 1].kind == kMetaFree || Dropped(meta, end - 1))) --end;
  for (int32_t t = 0; t < meta->nodeCount; ++t) dropped += Dropped(meta, t);
  int32_t live = meta->nodeCount - meta->freeCount - dropped;
  h->v[kMagic] = static_cast<int32_t>(kObjectMarker_XDR);
  h->v[kTag] = xdr_type::kMETA;
  h->v[kVersion] = meta->oldFormat ? kOldVersion : kCurrentVersion;
  h->v[kLive] = live;
  h->v[kRecords] = end;
  for (int i = 0; i < 5; ++i) h->v[kCounters + i] = meta->counts[i];
  h->v[kCounters + KindCounter(kMetaData)] -= dropped;
  h->v[kInnerFree] = end - live;
}

// Version 1: one record per live node with its token and its whole value.
bool WriteOldNodes(META *meta, XDR *x) {
  for (int32_t t = 0; t < meta->nodeCount; ++t) {
    METANODE &n = meta->nodes[t];
    Assert_SYS(n.kind != kMetaInvalid);
    if (n.kind == kMetaFree || Dropped(meta, t)) continue;
    const uint8_t *bytes = n.value.bytes;
    int32_t length = n.flag & 15;
    if (IsBucketFlag(n.flag)) {
      bytes = BucketBytesMETA(meta, t);
      if (!bytes) return false;
      length = meta->nodes[t].value.ref.length;
    }
    // A node without a value (an unnamed item) is written with length 0,
    // which reads back the same.  Links step over the data nodes left out.
    bool data = n.kind == kMetaData;
    META_NODE record{};
    record.kind = n.kind;
    record.v[0] = t;
    record.v[1] = n.parent;
    record.v[2] = data ? Kept(meta, n.next, &METANODE::next) : n.next;
    record.v[3] = n.kind == kMetaAttrib ? Kept(meta, n.child, &METANODE::nextRef) : n.child;
    record.v[4] = n.ref;
    record.v[5] = data ? Kept(meta, n.nextRef, &METANODE::nextRef) : n.nextRef;
    record.v[6] = Kept(meta, n.data, &METANODE::next);
    record.v[7] = length;
    if (xdr_META_NODE(x, &record) != 1) return false;
    if (length > 0 && xdrBF_putbytes(x, bytes, static_cast<uint32_t>(length)) != 1) return false;
  }
  return true;
}

// Version 2: the node block through the compression layer, then the buckets.
bool WriteNodeBlockAndBuckets(META *meta, IBF *bf, XDR *x, int32_t records, bool *compressing) {
  int64_t p0 = bf->xTell();
  int32_t zero = 0;
  if (!Word(x, &zero) || !Word(x, &zero)) return false;
  if (bf->sInheritComp() != 0 || bf->sSetLevelComp(kCompressionLevel) != 0) return false;
  int64_t s = bf->xTell();
  if (bf->sStartWriteComp() != 0) return false;
  *compressing = true;
  int32_t bytes = 0;
  if (sWriteNodesMETA(meta, bf, records, &bytes) != 0) return false;
  *compressing = false;
  if (bf->sEndComp() != 0) return false;
  int64_t e = bf->xTell();
  if (p0 < 0 || s < 0 || e < s || e - s > INT32_MAX) return false;
  int32_t z = static_cast<int32_t>(e - s);
  if (bf->xSeek(p0, 0) != p0 || !Word(x, &z) || !Word(x, &bytes) || bf->xSeek(e, 0) != e) return false;
  int32_t count = meta->bucketCount;
  if (!Word(x, &count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    const METABUCKET &b = meta->buckets[i];
    GS_HEADER3 h{{i, b.live, b.compressedSize}};
    if (xdr_GS_HEADER3(x, &h) != 1) return false;
    if (b.compressedSize > 0 && xdrBF_putbytes(x, b.block, static_cast<uint32_t>(b.compressedSize)) != 1)
      return false;
  }
  return true;
}

}  // namespace

int16_t sSerial_META(META *meta, IBF *bf) {
  AssertMeta(meta);
  Assert_SYS(bf != nullptr);
  // Objects held live in values are written back into bytes first.
  if (sFlushObjects_META(meta) != 0) return 1;
  if (!meta->oldFormat && sCompress_META(meta) != 0) return 1;
  META_HEADER header;
  FillHeader(meta, &header);
  int64_t start = bf->xTell();
  if (!meta->stream) {
    meta->stream = hCreat_SR(meta->ap, "META");
    if (!meta->stream) return 1;
  }
  XDR x;
  xdrBF_create(&x, bf, XDR_ENCODE_GS, 0);
  bool compressing = false;
  bool ok = sStartWrite_SR(meta->stream, bf) == 0 && sStartWriteBlock_SR(meta->stream) == 0 &&
            xdr_META_HEADER(&x, &header) == 1 &&
            (meta->oldFormat ? WriteOldNodes(meta, &x)
                             : WriteNodeBlockAndBuckets(meta, bf, &x, header.v[kRecords], &compressing)) &&
            sEndWriteBlock_SR(meta->stream) == 0 && sEndWrite_SR(meta->stream) == 0;
  xdrBF_destroy(&x);
  if (ok) return 0;
  if (compressing) bf->sEndComp();
  bf->xSeek(start, 0);
  Clean_SR(meta->stream);
  return 1;
}

namespace {

// What the reader has built so far, released as a whole on failure.
struct Reading {
  IBF *bf;
  AP *ap;
  int64_t limit = 0;        // end of the bytes the store may occupy
  SR *stream = nullptr;
  META *meta = nullptr;
  bool decompressing = false;

  int64_t Left() const {
    int64_t here = bf->xTell();
    return here < 0 || here > limit ? 0 : limit - here;
  }
};

bool PlausibleHeader(const META_HEADER &h) {
  const int32_t *v = h.v;
  int64_t sum = 0;
  for (int i = 0; i < 5; ++i) {
    if (v[kCounters + i] < 0) return false;
    sum += v[kCounters + i];
  }
  return sum == v[kLive] && v[kLive] >= 1 && v[kInnerFree] >= 0 && v[kRecords] <= kMostNodes &&
         static_cast<int64_t>(v[kLive]) + v[kInnerFree] == v[kRecords];
}

bool ReadBuckets(Reading &r) {
  META *meta = r.meta;
  XDR x;
  xdrBF_create(&x, r.bf, XDR_DECODE_GS, 0);
  int32_t count = 0;
  if (!Word(&x, &count)) return false;
  // Bucket numbers are 16-bit, and every bucket takes its header's bytes.
  if (count < 0 || count > 0xFFFF || static_cast<int64_t>(count) * kBucketHeaderBytes > r.Left()) {
    BadHeader(r.ap, "hCreatS_META");
    return false;
  }
  // A stream without buckets keeps the empty one every store starts with.
  if (count == 0) return true;
  for (int32_t i = 0; i < meta->bucketCount; ++i) Free_MP(meta->pool, meta->buckets[i].block);
  Free_MP(meta->pool, meta->buckets);
  meta->bucketCount = 0;
  meta->buckets = static_cast<METABUCKET *>(META_ALLOC(meta, count * static_cast<int32_t>(sizeof(METABUCKET))));
  if (!meta->buckets) return false;
  for (int32_t i = 0; i < count; ++i) {
    GS_HEADER3 h{};
    if (xdr_GS_HEADER3(&x, &h) != 1) return false;
    int32_t size = h.v[1], packed = h.v[2];
    if (size < 0 || packed < 0 || packed > r.Left() || (size == 0) != (packed == 0) ||
        size > packed * kMostExpansion + kExpansionMargin) {
      BadHeader(r.ap, "hCreatS_META");
      return false;
    }
    auto *block = static_cast<uint8_t *>(META_ALLOC(meta, std::max(packed, 1)));
    if (!block) return false;
    METABUCKET &b = meta->buckets[meta->bucketCount++];
    std::memset(&b, 0, sizeof b);
    b.block = block;
    b.compressed = 1;
    b.compressedSize = packed;
    b.live = b.end = size;
    if (size < kSmallBucket) {
      b.allocated = kMetaBucketBudget;
      b.room = b.tail = kMetaBucketBudget - size;
    } else {
      b.allocated = size;
    }
    if (packed > 0 && r.bf->sRead(block, packed) != 0) return false;
  }
  meta->currentBucket = 0;
  for (int32_t i = 1; i < count; ++i)
    if (meta->buckets[i].room > meta->buckets[meta->currentBucket].room) meta->currentBucket = i;
  return true;
}

bool ReadCurrent(Reading &r, XDR *x, const META_HEADER &h) {
  int32_t packed = 0, bytes = 0;
  if (!Word(x, &packed) || !Word(x, &bytes)) return false;
  int32_t records = h.v[kRecords];
  if (packed < 1 || bytes < 1 || packed > r.Left() || bytes > packed * kMostExpansion + kExpansionMargin ||
      static_cast<int64_t>(records) * kFreeRecordBytes > bytes) {
    BadHeader(r.ap, "hCreatS_META");
    return false;
  }
  r.meta = hCreatEmptyMETA(r.ap, records);
  if (!r.meta) return false;
  if (r.bf->sInheritComp() != 0 || r.bf->sStartReadDecomp(packed, bytes) != 0) return false;
  r.decompressing = true;
  int16_t legacy = (!r.stream || lGetFlags_SR(r.stream) != 1) ? 1 : 0;
  if (sReadNodesMETA(r.meta, r.bf, records, legacy) != 0) return false;
  // The block must end with the records: only then has the compression
  // layer checked it whole.
  if (!StreamEndsMETA(r.bf)) {
    CorruptMETA(r.meta, "hCreatS_META", "NodeBlock", packed, bytes, records);
    return false;
  }
  r.decompressing = false;
  if (r.bf->sEndComp() != 0) return false;
  return ReadBuckets(r);
}

bool ReadOld(Reading &r, XDR *x, const META_HEADER &h) {
  int32_t live = h.v[kLive], records = h.v[kRecords];
  // Every live node has a record of its own; free nodes have none, so the
  // table they widen is bounded by the bytes left instead.
  if (static_cast<int64_t>(live) * kOldRecordBytes > r.Left() || h.v[kInnerFree] > r.Left()) {
    BadHeader(r.ap, "hCreatS_META");
    return false;
  }
  r.meta = hCreatEmptyMETA(r.ap, records);
  if (!r.meta) return false;
  META *meta = r.meta;
  meta->oldFormat = 1;
  for (int32_t i = 0; i < live; ++i) {
    META_NODE record{};
    if (xdr_META_NODE(x, &record) != 1) return false;
    if (record.kind < kMetaClass || record.kind > kMetaData) {
      CorruptMETA(meta, "hCreatS_META", "OldNodeType", record.kind, i, live);
      return false;
    }
    // Tokens and lengths come from outside: a bad one is damage, not a
    // programming error.
    int32_t token = record.v[0], length = record.v[7];
    if (!ValidToken(meta, token) || meta->nodes[token].kind != kMetaInvalid) {
      CorruptMETA(meta, "hCreatS_META", "OldNodeToken", token, i, live);
      return false;
    }
    if (length < 0 || length > r.Left()) {
      CorruptMETA(meta, "hCreatS_META", "OldNodeLength", length, i, live);
      return false;
    }
    METANODE &n = meta->nodes[token];
    n.kind = record.kind;
    n.parent = record.v[1];
    n.next = record.v[2];
    n.child = record.v[3];
    n.ref = record.v[4];
    n.nextRef = record.v[5];
    n.data = record.v[6];
    std::memset(&n.value, 0, sizeof n.value);
    n.flag = 0;
    if (length <= kMetaInlineLimit) {
      if (length > 0 && xdrBF_getbytes(x, n.value.bytes, static_cast<uint32_t>(length)) != 1) return false;
      n.flag = static_cast<uint8_t>(length);
      continue;
    }
    uint16_t bucket = 0;
    int32_t offset = hAddDataMETA(meta, &bucket, length);
    if (offset < 0) return false;
    METABUCKET &b = meta->buckets[bucket];
    if (xdrBF_getbytes(x, b.block + offset, static_cast<uint32_t>(length)) != 1) return false;
    METANODE &filled = meta->nodes[token];
    filled.flag = kMetaBucket;
    filled.value.ref.length = length;
    filled.value.ref.offset = static_cast<uint32_t>(offset);
    filled.value.ref.bucket = bucket;
  }
  return true;
}

bool ReadStore(Reading &r) {
  r.stream = hCreatBF_SR(r.bf, "META");
  if (r.stream) {
    if (sStartRead_SR(r.stream, r.bf) != 0 || sStartReadBlock_SR(r.stream) != 0) return false;
    r.limit = r.stream->readBlockStart + r.stream->readBlockLength;
  } else {
    int64_t here = r.bf->xTell();
    r.limit = r.bf->xSeek(static_cast<int64_t>(0), 2);
    if (here < 0 || r.limit < here || r.bf->xSeek(here, 0) != here) return false;
  }
  XDR x;
  xdrBF_create(&x, r.bf, XDR_DECODE_GS, 0);
  META_HEADER h{};
  if (xdr_META_HEADER(&x, &h) != 1) {
    BadHeader(r.ap, "hCreatS_META");
    return false;
  }
  if (sCheckHeader_XDR(r.ap, h.v, xdr_type::kMETA, kOldVersion, kCurrentVersion, "META") != 0) return false;
  if (!PlausibleHeader(h)) {
    BadHeader(r.ap, "hCreatS_META");
    return false;
  }
  if (!(h.v[kVersion] == kCurrentVersion ? ReadCurrent(r, &x, h) : ReadOld(r, &x, h))) return false;
  META *meta = r.meta;
  RebuildFreeListMETA(meta);
  for (int i = 0; i < 5; ++i)
    if (meta->counts[i] != h.v[kCounters + i]) {
      BadHeader(r.ap, "hCreatS_META");
      return false;
    }
  if (meta->freeCount != h.v[kInnerFree]) {
    BadHeader(r.ap, "hCreatS_META");
    return false;
  }
  // The store is checked whole before anyone uses it: every bucket is
  // decompressed now (which checks its data) rather than on first touch,
  // and then every node and value is checked against the buckets' bytes.
  for (int32_t i = 0; i < meta->bucketCount; ++i)
    if (meta->buckets[i].compressed && sDecompressBucketMETA(meta, i) != 0) return false;
  if (sCheckNodesMETA(meta) != 0) return false;
  if (r.stream && (sEndReadBlock_SR(r.stream) != 0 || sEndRead_SR(r.stream) != 0)) return false;
  meta->tokens[kPdBase] = 0;
  if (sLoadPredefined_META(meta) != 0 || sCheckTextValuesMETA(meta) != 0) return false;
  // Every node must also be reached from the root exactly once (or be a
  // clean free node): a table whose lists are sound one by one can still
  // hold nodes that no list reaches.
  int32_t faults = lCheckStructureMETA(meta, 1);
  if (faults != 0) {
    CorruptMETA(meta, "hCreatS_META", "unreachable or twice reached nodes", faults, 0, 0);
    return false;
  }
  return true;
}

}  // namespace

META *hCreatS_META(IBF *bf) {
  Assert_SYS(bf != nullptr);
  Reading r{bf, bf->hGethAP()};
  int64_t start = bf->xTell();
  const int16_t records = sNumErrors_AP(r.ap);
  if (ReadStore(r)) {
    r.meta->stream = r.stream;
    return r.meta;
  }
  // A refusal always leaves a record with the caller, also where the layer
  // that failed registered its own on another application object.
  if (sNumErrors_AP(r.ap) == records) {
    const auto where = static_cast<int32_t>(std::clamp<int64_t>(start, -1, INT32_MAX));
    CorruptRecordMETA(r.ap, "hCreatS_META", "Stream", where, 0, 0);
  }
  if (r.decompressing) bf->sEndComp();
  if (r.stream) Destr_SR(r.stream);
  if (r.meta) Destr_META(r.meta);
  bf->xSeek(start, 0);
  return nullptr;
}
