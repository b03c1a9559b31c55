// The memory manager's entry table.  No memory manager is linked into this
// build yet: there is nothing to bind.
#include "mm/mm.h"

void InitMM_SYS() {}
