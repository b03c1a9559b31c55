// Unpacking of static files: the byte files and their compressed-file container.
#include "gs/gs_static_local.h"

// The compressed-file container of the byte files is not part of this program yet: no static file can be unpacked.
int16_t sUnCompressStaticFileGS(AP *, const void *, int32_t, const char *) { return 1; }
