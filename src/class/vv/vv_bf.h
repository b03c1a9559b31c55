// Vectors on byte files: ranges of elements as packed runs of a file
// element type (converted, optionally byte-reversed), and the "VV" stream
// in which a whole vector is kept.
#pragma once
#include <cstdint>

#include "gs/gs_types.h"

class IBF;
struct AP;
struct VV;

// Reads n file elements of fileType from the byte file's position into
// elements start..start+n-1 (the vector grows as needed).  swap reverses the
// bytes of each multi-byte numeric element; ansi says that strings on file
// are in the ANSI code page.  A file that ends early fails with 20532.
int16_t sRdBFExVV(VV *vv, IBF *bf, GS_TYPE fileType, int32_t n, int32_t start, int16_t swap, int16_t ansi);
int16_t sRdBFEx_VV(VV *vv, IBF *bf, GS_TYPE fileType, int32_t n, int32_t start, int16_t swap);
// Writes elements start..start+n-1 converted to fileType.
int16_t sWtBFEx_VV(VV *vv, IBF *bf, GS_TYPE fileType, int32_t n, int32_t start, int16_t swap);
int16_t WtBF2_VV(VV *vv, IBF *bf, GS_TYPE fileType, int32_t n, int32_t start);
int16_t WtBF_VV(VV *vv, IBF *bf, GS_TYPE fileType);

// Writes the vector as a "VV" stream at the byte file's position.
int16_t sSerial_VV(VV *vv, IBF *bf);
// Reads a "VV" stream (or the older bare form) into a new vector; null
// with the byte file back where it was on failure.
VV *hCreatSEx_VV(AP *ap, IBF *bf, int16_t ansi);
VV *hCreatS_VV(AP *ap, IBF *bf);
