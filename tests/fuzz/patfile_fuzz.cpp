// The fill-pattern file reader on any text: the lines are loaded into a
// table (a refused file leaves an error record), every pattern's points lie
// inside the point vector, and the table is written and read back with
// vectors of the same lengths.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "maps_fuzz.h"
#include "pat/pat.h"
#include "vv/vv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  const std::string path = fuzz::WriteInput("fill.pat", data, size);
  PAT *pat = hCreat_PAT(ap);
  if (!pat) std::abort();
  ClearErr_AP(ap);
  if (sLoad_PAT(pat, path.c_str()) != 0 && sNumErrors_AP(ap) == 0) __builtin_trap();
  const int32_t points = Len_VV(pat->vv[kPoints_PAT]);
  for (int32_t i = 0; i < lPatterns_PAT(pat); ++i) {
    int32_t first, count;
    std::memcpy(&first, pElement_PAT(pat, kFirstPoints_PAT, i), sizeof first);
    std::memcpy(&count, pElement_PAT(pat, kPointCounts_PAT, i), sizeof count);
    if (first < 0 || count < 0 || first + count > points) std::abort();
  }
  const std::string bytes = fuzz::Written([&](IBF *out) { return sSerial_PAT(pat, out); });
  IBF *in = fuzz::MemoryFile(bytes.data(), bytes.size());
  PAT *again = hCreatS_PAT(ap, in);
  if (!again) std::abort();
  for (int32_t v = 0; v < kVectors_PAT; ++v)
    if (Len_VV(again->vv[v]) != Len_VV(pat->vv[v])) std::abort();
  Destr_PAT(again);
  in->Destroy();
  Destr_PAT(pat);
  ClearErr_AP(ap);
  return 0;
}
