// Internal to the gs module: what the static-file service and the file
// search share.
#pragma once
#include <cstdint>

struct AP;

// Unpacks a static file's compressed-file container (the resource's bytes,
// copied into a block of the application object's pool) into the target
// file, which exists and is empty; 0 success.
int16_t sUnCompressStaticFileGS(AP *ap, const void *container, int32_t size, const char *target);

// Stand-in for hGetGlobAP: the shared application object, or null.  There
// is none in this system yet; the test hook can name one.
AP *pSharedAPGS();
