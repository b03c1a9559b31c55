// Value storage of a metadata store: inline values, bucket values, texts,
// packing and compression of buckets.
#include <algorithm>

#include "bf/bf.h"
#include "meta/meta_local.h"

namespace {

METABUCKET &Bucket(META *meta, int32_t number) {
  Assert_SYS(number >= 0 && number < meta->bucketCount);
  return meta->buckets[number];
}

bool HasHighByte(const uint8_t *bytes, int32_t n) {
  for (int32_t i = 0; i < n && bytes[i]; ++i)
    if (bytes[i] >= 0x80) return true;
  return false;
}

// Frees the node's converted text.
void DropConverted(META *meta, METANODE &n) {
  if (n.converted) Free_MP(meta->pool, n.converted);
  n.converted = nullptr;
}

// Whether the pointer lies in storage that a reservation may move.
bool InsideStore(META *meta, const void *p) {
  auto *b = static_cast<const uint8_t *>(p);
  auto *nodes = reinterpret_cast<const uint8_t *>(meta->nodes);
  if (b >= nodes && b < nodes + static_cast<size_t>(meta->nodeCount) * sizeof(METANODE)) return true;
  for (int32_t i = 0; i < meta->bucketCount; ++i) {
    const METABUCKET &k = meta->buckets[i];
    if (k.block && b >= k.block && b < k.block + std::max(k.allocated, k.compressedSize)) return true;
  }
  return false;
}

}  // namespace

bool StreamEndsMETA(IBF *file) {
  // The compression layer registers its errors on the shared application
  // object, the layers below it on the file's.
  AP *const aps[2] = {hGetGlobAP(), file->hGethAP()};
  auto records = [&aps] {
    int32_t n = 0;
    for (AP *ap : aps) n += ap ? sNumErrors_AP(ap) : 0;
    return n;
  };
  const int32_t before = records();
  // A stream checks its end mark and its checksum only when it is read past
  // its last byte; one cut short ends such a read with a record instead.
  uint8_t extra = 0;
  return file->lRead(&extra, 1) == 0 && records() == before;
}

// Checks the reference, decompresses the bucket on demand, then checks that the value ends within
// the bucket's written part. Damage is reported under the name pGetNodeDataMETA and gives null.
// The pointer leads into the bucket block, so a later reservation, pack or compression can move
// it.
uint8_t *BucketBytesMETA(META *meta, int32_t token) {
  METANODE &n = Node(meta, token);
  const METABUCKETREF ref = n.value.ref;
  if (ref.bucket >= meta->bucketCount || ref.length < 1) {
    DamagedValueMETA(meta, "pGetNodeDataMETA", "ValueReference", token, ref.bucket, ref.length);
    return nullptr;
  }
  METABUCKET &b = meta->buckets[ref.bucket];
  if (b.compressed && sDecompressBucketMETA(meta, ref.bucket) != 0) return nullptr;
  // The sum is taken in 64 bits so a huge offset cannot wrap. For example, offset 4000 with length
  // 200 in a bucket whose end is 4100 is reported as damage.
  if (static_cast<int64_t>(ref.offset) + ref.length > b.end || b.end > b.allocated) {
    DamagedValueMETA(meta, "pGetNodeDataMETA", "ValueReference", token, static_cast<int32_t>(ref.offset),
                     ref.length);
    return nullptr;
  }
  return b.block + ref.offset;
}

void *pGetNodeDataMETA(META *meta, int32_t token) {
  AssertMeta(meta);
  METANODE &n = Node(meta, token);
  Assert_SYS(n.kind > kMetaFree);
  if (IsBucketFlag(n.flag)) return BucketBytesMETA(meta, token);
  // An empty value is allowed only for items and data nodes; any other kind asserts.
  if (n.flag == 0) {
    Assert_SYS(n.kind == kMetaItem || n.kind == kMetaData);
    return nullptr;
  }
  return n.value.bytes;
}

const char *pGetNodeStringMETA(META *meta, int32_t token) {
  AssertMeta(meta);
  METANODE &n = Node(meta, token);
  Assert_SYS(n.kind > kMetaFree);
  // A converted text stays cached until sSetNodeDataMETA drops it.
  if (n.converted) return n.converted;
  uint8_t *bytes;
  int32_t length;
  if (IsBucketFlag(n.flag)) {
    bytes = BucketBytesMETA(meta, token);
    if (!bytes) return nullptr;
    length = n.value.ref.length;
    // A stored text must end inside its value.
    if (bytes[length - 1] != 0) {
      DamagedValueMETA(meta, "pGetNodeStringMETA", "Text", token, length, 0);
      return nullptr;
    }
    if (n.flag == kMetaBucketUtf8) return reinterpret_cast<char *>(bytes);
    // Two trailing zeros are the mark sSetNodeStringDataMETA leaves on UTF-8 text, and text
    // without bytes above 127 reads the same in either encoding. Either case sets the flag so
    // later calls skip the scan. For example, "ab" stored as 'a','b',0,0 with length 4 is taken as
    // UTF-8.
    if ((length > 1 && bytes[length - 2] == 0) || !HasHighByte(bytes, length)) {
      n.flag = kMetaBucketUtf8;
      return reinterpret_cast<char *>(bytes);
    }
  } else {
    if (n.flag == 0 || n.flag == kMetaLiveObject) return nullptr;
    bytes = n.value.bytes;  // the area beyond the inline bytes is zero
    if (n.flag & kMetaUtf8Bit) return reinterpret_cast<char *>(bytes);
    // The low four bits of an inline flag hold the value's size.
    length = n.flag & 15;
    if ((length >= 2 && bytes[length - 1] == 0 && bytes[length - 2] == 0) || !HasHighByte(bytes, length)) {
      n.flag |= kMetaUtf8Bit;
      return reinterpret_cast<char *>(bytes);
    }
  }
  // Any other text is taken as ANSI and converted into the pool, then kept in converted. If the
  // conversion fails, the raw bytes are returned and the next call tries again.
  n.converted = pcConvert_ANSI_UTF8(meta->pool, reinterpret_cast<char *>(bytes));
  return n.converted ? n.converted : reinterpret_cast<char *>(bytes);
}

// A read-only form of pGetNodeStringMETA for a const store. It never decompresses, converts, sets
// flags or reports damage, and gives null wherever one of these would be needed. It also gives
// null for an out-of-range token, a free node, an empty value or a live object.
const char *pPeekNodeStringMETA(const META *meta, int32_t token) {
  if (token < 0 || token >= meta->nodeCount) return nullptr;
  const METANODE &n = meta->nodes[token];
  if (n.kind <= kMetaFree || n.flag == 0 || n.flag == kMetaLiveObject) return nullptr;
  if (n.converted) return n.converted;
  if (IsBucketFlag(n.flag)) {
    // Only a bucket text already known to be UTF-8, checked as
    // BucketBytesMETA and pGetNodeStringMETA check it.
    const METABUCKETREF &ref = n.value.ref;
    if (n.flag != kMetaBucketUtf8 || ref.bucket >= meta->bucketCount || ref.length < 1) return nullptr;
    const METABUCKET &b = meta->buckets[ref.bucket];
    const int64_t end = static_cast<int64_t>(ref.offset) + ref.length;
    // A compressed bucket gives null rather than being decompressed here.
    if (b.compressed || end > b.end || b.end > b.allocated || b.block[end - 1] != 0) return nullptr;
    return reinterpret_cast<const char *>(b.block + ref.offset);
  }
  // An inline text marked UTF-8, or one without bytes above 127, which is
  // handed out as it stands (the bytes past it are zero).
  const uint8_t *bytes = n.value.bytes;
  // An unmarked inline text with a byte above 127 would need conversion, so it gives null.
  if (!(n.flag & kMetaUtf8Bit) && HasHighByte(bytes, n.flag & 15)) return nullptr;
  return reinterpret_cast<const char *>(bytes);
}

// Stores a text either as UTF-8 marked by a double terminator or, in ANSI mode, as ANSI text. The
// bytes themselves go through sSetNodeDataMETA.
int16_t sSetNodeStringDataMETA(META *meta, int32_t token, const char *text) {
  AssertMeta(meta);
  Assert_SYS(text != nullptr);
  size_t n = std::strlen(text);
  // This bound keeps the n + 34 scratch size below within int32.
  if (n > static_cast<size_t>(INT32_MAX - 64)) return 1;
  if (!meta->ansiText) {
    // The text is sent with two zero bytes, n + 2 in all, which is the mark pGetNodeStringMETA
    // reads back as UTF-8. For example, "abc" becomes five bytes.
    int32_t need = static_cast<int32_t>(n) + 2;
    if (meta->scratchSize < need) {
      // The text may lie in the scratch buffer itself: copy before freeing.
      auto *bigger = static_cast<char *>(META_ALLOC(meta, static_cast<int32_t>(n) + 34));
      if (!bigger) return 1;
      std::memcpy(bigger, text, n + 1);
      Free_MP(meta->pool, meta->scratch);
      meta->scratch = bigger;
      meta->scratchSize = static_cast<int32_t>(n) + 34;
    } else {
      // memmove, because the text may lie inside the scratch buffer itself.
      std::memmove(meta->scratch, text, n + 1);
    }
    meta->scratch[n + 1] = 0;
    return sSetNodeDataMETA(meta, token, meta->scratch, need, 0, 1);
  }
  // In ANSI mode, text without bytes above 127 is stored as it stands with one terminator.
  if (!HasHighByte(reinterpret_cast<const uint8_t *>(text), static_cast<int32_t>(n) + 1))
    return sSetNodeDataMETA(meta, token, text, static_cast<int32_t>(n) + 1, 0, 0);
  char *ansi = pcConvert_UTF8_ANSI(meta->pool, text);
  if (!ansi) return 1;
  // The converted copy is freed once stored, as sSetNodeDataMETA copies the bytes into the node or
  // a bucket.
  int16_t status = sSetNodeDataMETA(meta, token, ansi, static_cast<int32_t>(std::strlen(ansi)) + 1, 0, 0);
  Free_MP(meta->pool, ansi);
  return status;
}

// Replaces a node's value. Up to kMetaInlineLimit bytes are kept in the node; larger values go to
// a bucket. The old bucket bytes or live object are released, and the cached conversion is
// dropped. The flag records the size, or the bucket form, plus the number and UTF-8 bits.
int16_t sSetNodeDataMETA(META *meta, int32_t token, const void *bytes, int32_t size, int16_t number,
                         int16_t utf8) {
  AssertMeta(meta);
  Assert_SYS(size >= 0);
  Assert_SYS(!(number && size > kMetaInlineLimit));
  Assert_SYS(size == 0 || bytes != nullptr);
  METANODE &n = Node(meta, token);
  Assert_SYS(n.kind > kMetaFree);
  // The value of a class, type, attribute or item is its name.
  if (IsObject(meta, token)) {
    NamesChangedMETA(meta);
    NameIndexRenameMETA(meta, token);
  }
  DropConverted(meta, n);
  if (size <= kMetaInlineLimit) {
    // Copied aside first, because bytes may point into the old bucket value or into the node
    // itself, and both are released or cleared below.
    uint8_t copy[kMetaInlineLimit];
    if (size) std::memcpy(copy, bytes, size);
    if (IsBucketFlag(n.flag)) {
      // An old reference that lies outside the bucket is dropped without being released.
      if (n.value.ref.bucket < meta->bucketCount) {
        METABUCKET &b = meta->buckets[n.value.ref.bucket];
        if (n.value.ref.length > 0 && static_cast<int64_t>(n.value.ref.offset) + n.value.ref.length <= b.end)
          DelDataMETA(meta, n.value.ref.bucket, n.value.ref.offset, n.value.ref.length);
      }
    } else if (n.flag == kMetaLiveObject) {
      DelObjectMETA(meta, token);
    }
    std::memset(&n.value, 0, sizeof n.value);
    // An empty value with neither flag leaves the node valueless (flag 0). An empty number or
    // UTF-8 text keeps a flag of size 0.
    if (size == 0 && !number && !utf8) {
      n.flag = 0;
      return 0;
    }
    std::memcpy(n.value.bytes, copy, size);
    // For example, a 4-byte number gets flag 4 | kMetaNumberBit.
    n.flag = static_cast<uint8_t>(size | (number ? kMetaNumberBit : 0) | (utf8 ? kMetaUtf8Bit : 0));
    return 0;
  }
  // Bucket value.  Where the old value is smaller, the new space is reserved
  // before the old bytes are released, so that a failed reservation keeps
  // the old value whole.
  if (IsBucketFlag(n.flag) && BucketBytesMETA(meta, token) && n.value.ref.length >= size) {
    METABUCKETREF ref = n.value.ref;
    // memmove, as the source may overlap the old value. The bytes the value no longer uses become
    // dead space.
    std::memmove(meta->buckets[ref.bucket].block + ref.offset, bytes, size);
    if (ref.length > size) ShrinkDataMETA(meta, ref.bucket, static_cast<int32_t>(ref.offset), ref.length, size);
    n.value.ref.length = size;
    n.flag = utf8 ? kMetaBucketUtf8 : kMetaBucket;
    return 0;
  }
  void *temporary = nullptr;
  // Bytes inside the node table or a bucket are copied aside, since hAddDataMETA may reallocate
  // those blocks. The scratch buffer is taken as it is.
  if (bytes != meta->scratch && InsideStore(meta, bytes)) {
    temporary = META_ALLOC(meta, size);
    if (!temporary) return 1;
    std::memcpy(temporary, bytes, size);
    bytes = temporary;
  }
  uint16_t bucket = 0;
  int32_t offset = hAddDataMETA(meta, &bucket, size);
  if (offset == -1) {
    if (temporary) Free_MP(meta->pool, temporary);
    return 1;
  }
  METANODE &m = meta->nodes[token];  // the table did not move, but be plain
  std::memcpy(meta->buckets[bucket].block + offset, bytes, size);
  if (temporary) Free_MP(meta->pool, temporary);
  // The old value is released only after the new bytes are in place.
  if (IsBucketFlag(m.flag)) {
    METABUCKETREF old = m.value.ref;
    if (old.bucket < meta->bucketCount && old.length > 0 &&
        static_cast<int64_t>(old.offset) + old.length <= meta->buckets[old.bucket].end)
      DelDataMETA(meta, old.bucket, static_cast<int32_t>(old.offset), old.length);
  } else if (m.flag == kMetaLiveObject) {
    DelObjectMETA(meta, token);
  }
  std::memset(&m.value, 0, sizeof m.value);
  m.value.ref.length = size;
  m.value.ref.offset = static_cast<uint32_t>(offset);
  m.value.ref.bucket = bucket;
  m.flag = utf8 ? kMetaBucketUtf8 : kMetaBucket;
  return 0;
}

// Reserves size bytes at a bucket's end and returns their offset, with the bucket number in
// *bucket; -1 means failure. Bookkeeping keeps allocated = end + tail, end = live + dead and room
// = dead + tail. Room counts dead bytes that only sPackBucketMETA can reuse.
int32_t hAddDataMETA(META *meta, uint16_t *bucket, int32_t size) {
  AssertMeta(meta);
  Assert_SYS(size >= 1 && bucket != nullptr);
  int32_t chosen = -1;
  // The current bucket is tried first, then the first bucket with enough room. A new bucket is
  // made only when none has enough.
  if (meta->currentBucket >= 0 && meta->currentBucket < meta->bucketCount &&
      meta->buckets[meta->currentBucket].room >= size) {
    chosen = meta->currentBucket;
  } else {
    for (int32_t i = 0; i < meta->bucketCount; ++i)
      if (meta->buckets[i].room >= size) {
        chosen = i;
        break;
      }
  }
  if (chosen == -1) {
    if (meta->bucketCount >= 0xFFFF) return -1;  // bucket numbers are u16
    void *table = meta->buckets;
    int32_t bytes = (meta->bucketCount + 1) * static_cast<int32_t>(sizeof(METABUCKET));
    if (table ? IRealloc_MP(meta->pool, &table, bytes, 0) != 0 : !(table = META_ALLOC(meta, bytes))) return -1;
    meta->buckets = static_cast<METABUCKET *>(table);
    // A new bucket holds at least kMetaBucketBudget bytes, or more if one value needs more.
    int32_t budget = std::max(size, kMetaBucketBudget);
    auto *block = static_cast<uint8_t *>(META_ALLOC(meta, budget));
    if (!block) return -1;
    METABUCKET &b = meta->buckets[meta->bucketCount];
    std::memset(&b, 0, sizeof b);
    b.block = block;
    b.allocated = b.tail = b.room = budget;
    chosen = meta->bucketCount++;
    meta->currentBucket = chosen;
  }
  *bucket = static_cast<uint16_t>(chosen);
  METABUCKET &b = meta->buckets[chosen];
  if (b.compressed && sDecompressBucketMETA(meta, chosen) != 0) return -1;
  // Room can be enough while the free tail is not, because dead bytes sit inside the block.
  // Growing by live + dead + room adds exactly dead bytes, which makes tail equal to room. For
  // example, allocated 100, live 60, dead 30, tail 10, room 40 and size 25 give want 130, tail 40
  // and offset 90.
  if (b.tail < size) {
    int64_t want = static_cast<int64_t>(b.live) + b.dead + b.room;
    if (want > INT32_MAX) return -1;
    void *block = b.block;
    if (IRealloc_MP(meta->pool, &block, static_cast<int32_t>(want), 0) != 0) return -1;
    b.block = static_cast<uint8_t *>(block);
    int32_t grow = static_cast<int32_t>(want) - b.allocated;
    b.tail += grow;
    b.allocated += grow;
  }
  int32_t offset = b.end;
  b.live += size;
  b.room -= size;
  b.tail -= size;
  b.end += size;
  return offset;
}

// Only the counts change: the bytes stay in place and count as dead until the bucket is packed.
void DelDataMETA(META *meta, uint16_t bucket, int32_t offset, int32_t length) {
  AssertMeta(meta);
  METABUCKET &b = Bucket(meta, bucket);
  Assert_SYS(offset != -1 && offset < b.allocated);
  if (b.compressed) sDecompressBucketMETA(meta, bucket);
  b.live -= length;
  b.room += length;
  b.dead += length;
}

// The last oldLength - newLength bytes of the value become dead space; the value keeps its offset.
void ShrinkDataMETA(META *meta, uint16_t bucket, int32_t offset, int32_t oldLength, int32_t newLength) {
  AssertMeta(meta);
  METABUCKET &b = Bucket(meta, bucket);
  Assert_SYS(offset != -1 && offset < b.allocated && newLength < oldLength);
  if (b.compressed) sDecompressBucketMETA(meta, bucket);
  int32_t d = oldLength - newLength;
  b.live -= d;
  b.room += d;
  b.dead += d;
}

// Copies every bucket value, in token order, into a new block of exactly live bytes and rewrites
// the nodes' offsets. Afterwards the bucket has no dead bytes and no tail, so hAddDataMETA grows
// or avoids it.
int16_t sPackBucketMETA(META *meta, int32_t bucket) {
  AssertMeta(meta);
  METABUCKET &b = Bucket(meta, bucket);
  Assert_SYS(!b.compressed && b.dead > 0);
  auto *block = static_cast<uint8_t *>(META_ALLOC(meta, std::max(b.live, 1)));
  if (!block) return 1;
  int32_t at = 0;
  for (int32_t t = 0; t < meta->nodeCount; ++t) {
    METANODE &n = meta->nodes[t];
    if (n.kind <= kMetaFree || !IsBucketFlag(n.flag) || n.value.ref.bucket != bucket) continue;
    const METABUCKETREF &ref = n.value.ref;
    // Each reference must lie in the written part, and the copies together must not pass live.
    if (ref.length < 1 || static_cast<int64_t>(ref.offset) + ref.length > b.end ||
        static_cast<int64_t>(at) + ref.length > b.live) {
      Free_MP(meta->pool, block);
      DamagedValueMETA(meta, "sPackBucketMETA", "ValueReference", t, bucket, ref.length);
      return 1;
    }
    std::memcpy(block + at, b.block + ref.offset, ref.length);
    n.value.ref.offset = static_cast<uint32_t>(at);
    at += ref.length;
  }
  if (at != b.live) {
    // Offsets already moved point into the new block; keep it so that the
    // values read back, and report the bucket's books as damaged.
    DamagedValueMETA(meta, "sPackBucketMETA", "BucketSize", bucket, at, b.live);
  }
  Free_MP(meta->pool, b.block);
  b.block = block;
  b.allocated = b.end = b.live = at;
  b.dead = b.tail = b.room = 0;
  return at == b.live ? 0 : 1;
}

int16_t sCompressBucketMETA(META *meta, int32_t bucket) {
  AssertMeta(meta);
  METABUCKET &b = Bucket(meta, bucket);
  Assert_SYS(!b.compressed);
  // Packing first makes the live bytes the whole written part, so compressing b.live bytes from
  // offset 0 keeps every offset valid.
  if (b.dead > 0 && sPackBucketMETA(meta, bucket) != 0) return 1;
  // An empty bucket is marked compressed with no stream at all.
  if (b.live == 0) {
    b.compressedSize = 0;
    b.compressed = 1;
    return 0;
  }
  IBF *file = IBF::ipCreateMP(nullptr, 1);
  if (!file) return 1;
  file->SetCloseMode(1);
  bool ok = file->sInheritComp() == 0 && file->sSetLevelComp(2) == 0 && file->sStartWriteComp() == 0 &&
            file->sWrite(b.block, b.live) == 0 && file->sEndComp() == 0;
  uint8_t *copy = nullptr;
  // After sEndComp the stream position is the compressed size. The bytes are copied out of the
  // memory file before it is destroyed.
  int64_t size = ok ? file->xTell() : 0;
  if (ok && size > 0 && size <= INT32_MAX) {
    auto *written = static_cast<const uint8_t *>(file->pGetMPBlock());
    Assert_SYS(written != nullptr);
    copy = static_cast<uint8_t *>(META_ALLOC(meta, static_cast<int32_t>(size)));
    if (copy) std::memcpy(copy, written, static_cast<size_t>(size));
  }
  file->Destroy();
  if (!copy) return 1;
  Free_MP(meta->pool, b.block);
  b.block = copy;
  b.compressedSize = static_cast<int32_t>(size);
  b.compressed = 1;
  return 0;
}

// Restores a compressed bucket to a plain block of allocated bytes, keeping its tail room. It
// checks that the stream yields exactly the live bytes and ends there.
int16_t sDecompressBucketMETA(META *meta, int32_t bucket) {
  AssertMeta(meta);
  METABUCKET &b = Bucket(meta, bucket);
  Assert_SYS(b.compressed);
  if (b.allocated < 0 || b.live < 0 || b.live > b.allocated || b.compressedSize < 0) {
    DamagedValueMETA(meta, "sDecompressBucketMETA", "Bucket", bucket, b.allocated, b.live);
    return 1;
  }
  auto *block = static_cast<uint8_t *>(META_ALLOC(meta, std::max(b.allocated, 1)));
  if (!block) return 1;
  // A bucket with nothing compressed or nothing live gets a fresh block without reading a stream.
  if (b.compressedSize > 0 && b.live > 0) {
    IBF *file = IBF::ipCreateMP(b.block, 0);
    if (!file) {
      Free_MP(meta->pool, block);
      return 1;
    }
    // The data must give exactly the live bytes: a stream that stops short,
    // goes on, or fails its own check is damage, not a bucket.
    const bool started = file->sInheritComp() == 0 && file->sStartReadDecomp(b.compressedSize, b.live) == 0;
    const bool whole = started && file->sRead(block, b.live) == 0 && StreamEndsMETA(file);
    const bool ok = whole && file->sEndComp() == 0;
    file->Destroy();
    if (!ok) {
      Free_MP(meta->pool, block);
      // A stream that could not even be set up is not reported as damage; only one that started
      // and then gave the wrong amount is.
      if (started && !whole)
        DamagedValueMETA(meta, "sDecompressBucketMETA", "BucketData", bucket, b.compressedSize, b.live);
      return 1;
    }
  }
  Free_MP(meta->pool, b.block);
  b.block = block;
  b.compressed = 0;
  b.compressedSize = 0;
  return 0;
}

// Compresses each uncompressed bucket in turn and stops at the first failure, leaving the earlier
// ones compressed. Reads and writes decompress buckets again on demand.
int16_t sCompress_META(META *meta) {
  AssertMeta(meta);
  for (int32_t i = 0; i < meta->bucketCount; ++i)
    if (!meta->buckets[i].compressed && sCompressBucketMETA(meta, i) != 0) return 1;
  return 0;
}
