// Task streams as the task reader meets them, with the task link table
// registered: the first byte chooses the reader (even: a task, odd: a
// group of tasks), the rest is the stream.  A task that reads must write
// and read back; nothing may crash, over-read, loop or allocate what the
// input merely claims.
#include <cstdlib>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_memory.h"
#include "fuzz_support.h"
#include "task/task.h"

namespace {

void WriteAndReadBack(TASK *task) {
  IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  file->SetCloseMode(1);
  if (sSerial_TASK(task, file) == 0 && file->sFlush() == 0) {
    const int64_t written = file->xTell();
    IBF *again = fuzz::Memory(static_cast<const uint8_t *>(file->pGetMPBlock()), static_cast<size_t>(written));
    TASK *read = hCreatS_TASK(again);
    if (!read) std::abort();
    Destr_TASK(read);
    again->Destroy();
  }
  file->Destroy();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  if (size < 1 || size > (1 << 20)) return 0;
  IBF *file = fuzz::Memory(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    TASK *task = hCreatS_TASK(file);
    if (task) {
      WriteAndReadBack(task);
      Destr_TASK(task);
    } else if (file->xTell() != 0) {
      std::abort();  // a failed read leaves the file where it began
    }
  } else {
    GROUPTASK *group = hCreatS_GROUPTASK(file);
    if (group) {
      if (group->count < 1) std::abort();
      Destr_GROUPTASK(group);
    } else if (file->xTell() != 0) {
      std::abort();
    }
  }
  file->Destroy();
  ClearErr_AP(ap);
  return 0;
}
