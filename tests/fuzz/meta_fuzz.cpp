// Stored node records of a metadata store read from any bytes: the input is
// a u16 record count, a u16 bucket size, that many bytes of bucket 0, then
// the records.  A table that reads and checks whole is then walked, its
// values and names read, its predefined schema bound again and its buckets
// compressed; nothing may crash, loop or read out of bounds.
#include <cstdlib>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_support.h"
#include "meta/meta.h"
#include "mp/mp.h"

namespace {

void Exercise(META *meta) {
  for (int32_t t = 0; t < meta->nodeCount; ++t) {
    const METANODE &n = meta->nodes[t];
    if (n.kind < kMetaClass || n.kind > kMetaData) continue;
    if (n.kind == kMetaData) {
      if (n.flag != 0) pGetData_META(meta, t);
      continue;
    }
    pGetNodeStringMETA(meta, t);
    if (n.kind == kMetaClass || n.kind == kMetaItem) {
      for (int32_t c = hIterateNodeMETA(meta, -1, t, kMetaAnyKind); c != -1; c = hIterateNodeMETA(meta, c, t, kMetaAnyKind)) {
      }
      hFindNodeMETA(meta, "base", t, kMetaClass);
    }
    for (int32_t d = hIterateData_META(meta, -1, t); d != -1; d = hIterateData_META(meta, d, t)) {
    }
  }
  meta->tokens[kPdBase] = 0;
  if (sLoadPredefined_META(meta) == 0) sCompress_META(meta);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  if (size < 4) return 0;
  int32_t count = data[0] | (data[1] << 8);
  int32_t bucketBytes = data[2] | (data[3] << 8);
  if (count < 1 || count > 4096 || bucketBytes > kMetaBucketBudget || static_cast<size_t>(bucketBytes) > size - 4) return 0;
  META *meta = hCreatEmptyMETA(ap, count);
  if (!meta) std::abort();
  METABUCKET &b = meta->buckets[0];
  std::memcpy(b.block, data + 4, bucketBytes);
  b.live = b.end = bucketBytes;
  b.tail = b.room = b.allocated - bucketBytes;
  size_t rest = size - 4 - bucketBytes;
  if (rest == 0) {
    Destr_META(meta);
    return 0;
  }
  MP *pool = hGethMP_AP(ap);
  void *block = IAlloc_MP(pool, static_cast<int32_t>(rest), "meta_fuzz", __FILE__, __LINE__, 0);
  if (!block) std::abort();
  std::memcpy(block, data + 4 + bucketBytes, rest);
  IBF *file = IBF::ipCreateMP(block, 0);
  if (!file) std::abort();
  int16_t status = sReadNodesMETA(meta, file, count, 0);
  file->Destroy();
  Free_MP(pool, block);
  if (status == 0) {
    RebuildFreeListMETA(meta);
    if (sCheckNodesMETA(meta) == 0) Exercise(meta);
  }
  Destr_META(meta);
  ClearErr_AP(ap);
  return 0;
}
