// Reads a pager stream ("PG", wrapped in a serial stream or bare) from
// arbitrary bytes, as the datum-shift grids are read.  A pager that reads
// must have the extents of its header, leave the file inside the input and
// give every row; damaged input must fail with the file back at its start,
// never crash or allocate beyond what its records could fill.
#include <cstdint>
#include <string>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "mm/mm.h"
#include "pg/pg.h"
#include "sys/sys.h"
#include "vv/vv.h"

namespace {

AP *g_ap = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("pg fuzz", "1");
  if (!g_ap->mm) g_ap->mm = hCreat_MM(g_ap, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  IBF *file = MemoryBF(g_ap, &bytes);
  PG *pager = hCreatS_PG(file);
  if (!pager) {
    if (file->xTell() != 0) __builtin_trap();
  } else {
    if (file->xTell() < 28 || file->xTell() > static_cast<int64_t>(size)) __builtin_trap();
    if (lNrows_PG(pager) < 1 || lNcols_PG(pager) < 1 || pager->slices != 1) __builtin_trap();
    VV *row = hCreat_VV(g_ap, sEType_PG(pager), 0);
    if (!row) __builtin_trap();
    for (int32_t y = 0; y < lNrows_PG(pager); ++y)
      if (ReadY_PG(pager, y, 0, 0, row) != 0 || Len_VV(row) != lNcols_PG(pager)) __builtin_trap();
    Destr_VV(row);
    Destr_PG(pager);
  }
  file->Destroy();
  ClearErr_AP(g_ap);
  return 0;
}
