// The fill-pattern table's stream reader on any bytes, wrapped in the
// "PAT" stream or bare: a refused input leaves an error record and the
// byte file where it was; a table that reads has every pattern's points
// inside the point vector, is written, read back with the same ten vectors,
// and written again to the same bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "maps_fuzz.h"
#include "pat/pat.h"
#include "vv/vv.h"

namespace {

bool Same(PAT *a, PAT *b) {
  for (int32_t v = 0; v < kVectors_PAT; ++v) {
    const int32_t n = Len_VV(a->vv[v]);
    if (Len_VV(b->vv[v]) != n || sESize_VV(a->vv[v]) != sESize_VV(b->vv[v])) return false;
    for (int32_t i = 0; i < n; ++i)
      if (std::memcmp(pElement_PAT(a, v, i), pElement_PAT(b, v, i), static_cast<size_t>(sESize_VV(a->vv[v]))) != 0)
        return false;
  }
  return true;
}

void CheckPoints(PAT *pat) {
  const int32_t points = Len_VV(pat->vv[kPoints_PAT]);
  for (int32_t i = 0; i < lPatterns_PAT(pat); ++i) {
    int32_t first, count;
    std::memcpy(&first, pElement_PAT(pat, kFirstPoints_PAT, i), sizeof first);
    std::memcpy(&count, pElement_PAT(pat, kPointCounts_PAT, i), sizeof count);
    for (int32_t p = first; p < first + count; ++p)
      if (p >= points || !pElement_PAT(pat, kPoints_PAT, p)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = fuzz::MemoryFile(data, size);
  ClearErr_AP(ap);
  if (PAT *pat = hCreatS_PAT(ap, file)) {
    CheckPoints(pat);
    const std::string bytes = fuzz::Written([&](IBF *out) { return sSerial_PAT(pat, out); });
    IBF *in = fuzz::MemoryFile(bytes.data(), bytes.size());
    PAT *again = hCreatS_PAT(ap, in);
    if (!again || !Same(again, pat)) std::abort();
    const std::string twice = fuzz::Written([&](IBF *out) { return sSerial_PAT(again, out); });
    if (fuzz::Unstamped(twice) != fuzz::Unstamped(bytes)) std::abort();
    Destr_PAT(again);
    in->Destroy();
    Destr_PAT(pat);
  } else if (file->xTell() != 0 || sNumErrors_AP(ap) == 0) {
    std::abort();
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
