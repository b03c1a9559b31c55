// gs: the seam tests and tools use to replace a platform answer, here the
// unpacking of a static file's container into its target file.  The setter
// puts one replacement in force for the whole process until its next call.
#pragma once
#include "gs/gs_platform.h"

// Unpacks static files in place of the registered unpacker
// (SetStaticFileUnpacker_GS); null: the registered one again.
void SetStaticFileUnpackOverride_GS(STATICUNPACK_GS unpack);
