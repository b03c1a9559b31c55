// The attach entry of the GUI helper library.  Like the platform's own, it
// opens no trace frame: it runs while the thread's trace stack is being set
// up or taken down.
#include "zovutil.h"

int32_t sProcessAttach_GUI(void *, int32_t reason, int32_t) {
  switch (reason) {
    case kAttachProcess_SYS:
      sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
      break;
    case kDetachProcess_SYS:
      UnRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
      break;
    default:  // thread attach and detach
      break;
  }
  return 1;
}
