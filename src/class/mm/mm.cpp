// The memory manager.  Its swappable blobs are not linked into this build
// yet: the manager is a tagged record that the application object owns.
#include "mm/mm.h"

#include <new>

#include "sys/sys.h"

struct MM {
  AP *ap;
  int32_t mode;
  uint32_t tag;
};

namespace {
constexpr uint32_t kTagMM = 0x4D532020;
}

void InitMM_SYS() {}

MM *hCreat_MM(AP *ap, int32_t mode) {
  TRACE_FRAME();
  return new (std::nothrow) MM{ap, mode, kTagMM};
}

void Destr_MM(MM *mm) {
  TRACE_FRAME();
  if (!mm) return;
  Assert_SYS(mm->tag == kTagMM);
  delete mm;
}
