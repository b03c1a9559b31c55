// Internal to the xiua module.
#pragma once
#include "xiua/xiua.h"

// Makes sure the library is started and the calling thread has its block;
// null when that is impossible (the thread's status word then says why).
XIUA_THREAD *pEnsureThreadXIUA();
// The calling thread's status word, made on first use like its block; when
// no block can be made, a per-thread stand-in.
int32_t &StatusXIUA();
