// Internal to the gs module: the static-file service's unpacker.
#pragma once
#include <cstdint>

struct AP;

// Unpacks a static file's compressed-file container (the resource's bytes,
// copied into a block of the application object's pool) into the target
// file, which exists and is empty; a file stored unpacked is copied.  0
// success; on failure the target is gone.
int16_t sUnCompressStaticFileGS(AP *ap, const void *container, int32_t size, const char *target);
