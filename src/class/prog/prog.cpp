// Progress objects come with the progress server; until it is linked in no
// frame can own one, so there is never one to destroy.
#include "prog/prog.h"

#include "sys/sys.h"

void Destr_PROG(PROG *prog) { Assert_SYS(prog == nullptr); }
