// The task link table and its registrar: linking the task library hands
// the table to the platform, which registers it with the static module
// registry at process attach and removes it at process detach.
#include "sys/sys.h"
#include "task/task.h"
#include "task_dap/task_dap.h"

namespace {

template <typename Function>
void (*Entry(Function *function))() {
  return reinterpret_cast<void (*)()>(function);
}

const StaticLinkEntry kTaskLinkTable[] = {
    {"@hCreateS_DAP_MetaProcess_TASK@4", Entry(&hCreateS_DAP_MetaProcess_TASK)},
    {"@hCreateS_Group_TASK@4", Entry(&hCreatS_GROUPTASK)},
    {"@hCreateS_Message_TASK@4", Entry(&hCreateS_Message_TASK)},
    {nullptr, nullptr},
};

struct Registrar {
  Registrar() { SetTaskLinkTable_SYS(kTaskLinkTable); }
} g_registrar;

}  // namespace

const StaticLinkEntry *pTaskLinkTable_TASK() { return kTaskLinkTable; }

// Referenced by the library's link options so that every program that links
// the network library keeps the registrar above.
extern "C" void ZovLinkTaskLibrary() {}
