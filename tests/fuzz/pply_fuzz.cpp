// Reads a polygon set ("PPLY" stream or its older bare form) from arbitrary
// bytes.  A set that reads writes itself back and must read again with the
// same polygon count, inclusive count and description; damaged input must
// fail with error records and the file back at its start, never crash or
// allocate beyond the input.
#include <cstdint>
#include <cstring>
#include <string>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "mm/mm.h"
#include "pply/pply.h"
#include "sys/sys.h"

namespace {

AP *g_ap = nullptr;

std::string Description(PPLY *set) { return set->description ? set->description : ""; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("pply fuzz", "1");
  if (!g_ap->mm) g_ap->mm = hCreat_MM(g_ap, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  IBF *file = MemoryBF(g_ap, &bytes);
  PPLY *set = hCreatS_PPLY(file);
  if (!set) {
    if (file->xTell() != 0) __builtin_trap();
  } else {
    char text[64];
    if (sGenDisplayText_PPLY(set, text, sizeof text) != 0 || std::strlen(text) >= sizeof text) __builtin_trap();
    double extent[4];
    sExtent_PPLY(set, extent);
    std::string again;
    IBF *copy = MemoryBF(g_ap, &again);
    // A polygon whose ring collapses refuses to be written (22501).
    if (sSerial_PPLY(set, copy) == 0) {
      copy->xSeek(static_cast<int64_t>(0), 0);
      PPLY *second = hCreatS_PPLY(copy);
      if (!second || lGetNumPLY_PPLY(second) != lGetNumPLY_PPLY(set) ||
          lGetNumIncPLY_PPLY(second) != lGetNumIncPLY_PPLY(set) || Description(second) != Description(set))
        __builtin_trap();
      Destr_PPLY(second);
    } else if (copy->xTell() != 0) {
      __builtin_trap();
    }
    copy->Destroy();
    PPLY *duplicate = hCreat_PPLY(g_ap);
    if (!duplicate || sCopy_PPLY(duplicate, set) != 0 || lGetNumPLY_PPLY(duplicate) != lGetNumPLY_PPLY(set))
      __builtin_trap();
    Destr_PPLY(duplicate);
    Destr_PPLY(set);
  }
  file->Destroy();
  ClearErr_AP(g_ap);
  return 0;
}
