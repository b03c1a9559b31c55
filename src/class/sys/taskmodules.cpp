// The task link table of the application platform, registered with the
// process.  No task modules are linked into this build yet.
#include "sys/sys.h"

void RegisterTaskModules_SYS() {}
void UnregisterTaskModules_SYS() {}
