// The machine queries: processor kind and count, memory status, MMX.
#include "mm/mm.h"
#include "port/port_vm.h"
#include "sys/sys.h"

namespace {

// Data of process slot 101.
struct MMXRecord {
  // Nonzero once result holds the answer; zero makes the next bMMX_SYS call query the processor.
  int16_t known;
  int32_t result;
};

}  // namespace

void GetProcessorInfo_SYS(int16_t *kind, int16_t *count) {
  *count = static_cast<int16_t>(port::ProcessorCount());
  int32_t architecture = 0, type = 0;
  port::ProcessorKind(&architecture, &type);
  // Architecture 9 gives kind 4 whatever the type; otherwise, for example, type 486 gives 1, and
  // any unlisted type gives -1.
  if (architecture == 9)
    *kind = 4;
  else if (type == 386)
    *kind = 0;
  else if (type == 486)
    *kind = 1;
  else if (type == 586)
    *kind = 2;
  else
    *kind = -1;
}

void GetMemoryStatus_SYS(MEMORYSTATUS_SYS *status) {
  port::MemoryStatus os{};
  port::GetMemoryStatus(&os);
  status->load = static_cast<int16_t>(os.load);
  status->totalPhysical = os.totalPhysical;
  status->availablePhysical = os.availablePhysical;
  status->totalVirtual = os.totalVirtual;
  status->availableVirtual = os.availableVirtual;
  status->totalPageFile = os.totalPageFile;
  status->availablePageFile = os.availablePageFile;
}

// Answers from slot 101 under its lock, asking the processor only while known is zero; a failed
// ProcessorFeatures call or a clear bit 23 gives 0.
int16_t bMMX_SYS() {
  auto *record = static_cast<MMXRecord *>(pLockProcessSlot_SYS(101));
  if (!record->known) {
    uint32_t features = 0;
    record->result = port::ProcessorFeatures(&features) && (features & (1u << 23)) ? 1 : 0;
    record->known = 1;
  }
  int16_t result = static_cast<int16_t>(record->result);
  UnlockProcessSlot_SYS(101);
  return result;
}

void OverrideMMX_SYS(int16_t value) {
  auto *record = static_cast<MMXRecord *>(pLockProcessSlot_SYS(101));
  // Negative clears the override, so the next bMMX_SYS call asks again; zero forces 0, positive
  // forces 1.
  record->known = value < 0 ? 0 : 1;
  record->result = value > 0 ? 1 : 0;
  UnlockProcessSlot_SYS(101);
}
