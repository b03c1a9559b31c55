// zovutil: the GUI helper library's face to its host program.
#pragma once
#include <cstdint>

#include "sys/sys.h"

// The attach entry of the GUI helper library, called by the host with the
// same reasons and in the same places as sProcessAttach_SYS: process attach
// (kAttachProcess_SYS) registers the library's object-type function table
// with the static module registry, process detach (kDetachProcess_SYS)
// unregisters it; thread attach and detach do nothing.  The module handle
// and the third argument are not used.  Always returns 1.
int32_t sProcessAttach_GUI(void *module, int32_t reason, int32_t reserved);

// The object-type function table, as registered (module identifier 0); it
// ends with a row whose name is null.
const StaticLinkEntry *pObjectTypeTable_GUI();
