// Process and thread life of the exported Unicode helpers.  The helpers keep
// no per-process or per-thread state yet.
#include "xiua/xiua.h"

extern "C" {
void xiua_Init() {}
void xiua_Term() {}
void xiua_TermThread() {}
}
