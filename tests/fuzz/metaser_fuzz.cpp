// Whole serial streams of a metadata store read from any bytes (framed or
// bare, version 2 or 1).  A refused stream must leave an error record.  A
// store that reads was checked whole as it loaded: it is walked and its
// names and values read without meeting damage, written again and read
// back; the second read must succeed.  Nothing may crash, loop or read out
// of bounds.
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
    for (int32_t d = hIterateData_META(meta, -1, t); d != -1; d = hIterateData_META(meta, d, t)) {
    }
  }
}

META *Read(MP *pool, const uint8_t *data, size_t size) {
  void *block = IAlloc_MP(pool, static_cast<int32_t>(size), "metaser_fuzz", __FILE__, __LINE__, 0);
  if (!block) std::abort();
  std::memcpy(block, data, size);
  IBF *file = IBF::ipCreateMP(block, 0);
  if (!file) std::abort();
  META *meta = hCreatS_META(file);
  file->Destroy();
  Free_MP(pool, block);
  return meta;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  if (size == 0 || size > (1u << 20)) return 0;
  MP *pool = hGethMP_AP(ap);
  META *meta = Read(pool, data, size);
  if (!meta && sNumErrors_AP(ap) == 0) std::abort();
  if (meta) {
    // A store that reads is structurally sound: every node reached once.
    // The sanity check proper does not walk items under items (which the
    // item calls make) and counts such a store as one fault.
    bool nestedItems = false;
    for (int32_t t = 0; t < meta->nodeCount; ++t)
      nestedItems |= meta->nodes[t].kind == kMetaItem && meta->nodes[t].parent >= 0 &&
                     meta->nodes[meta->nodes[t].parent].kind == kMetaItem;
    if (lCheckStructureMETA(meta, 1) != 0 || (!nestedItems && lCheckSanity_META(meta) != 0)) std::abort();
    Exercise(meta);
    if (meta->damaged) std::abort();
    IBF *out = IBF::ipCreateMP(nullptr, 1);
    if (!out) std::abort();
    out->SetCloseMode(1);
    if (sSerial_META(meta, out) != 0 || out->sFlush() != 0) std::abort();
    int64_t written = out->xTell();
    META *again = Read(pool, static_cast<const uint8_t *>(out->pGetMPBlock()), static_cast<size_t>(written));
    out->Destroy();
    if (!again) std::abort();
    Destr_META(again);
    Destr_META(meta);
  }
  ClearErr_AP(ap);
  return 0;
}
