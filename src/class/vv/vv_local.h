// The vector's record, shared by the files of the vv module.
#pragma once
#include <cstdint>

#include "gs/gs_types.h"

struct AP;
struct MA;
struct MP;
struct REF;
struct SR;

struct VV {
  AP *ap;
  MA *ma;
  MP *mp;
  SR *stream;
  void (*destroyStream)(SR *stream);  // set with stream by the stream code, which owns the type
  REF *ledger;  // one entry per live cursor
  int32_t blocks;
  int16_t perBlock;
  int16_t elementSize;
  int16_t blockBytes;
  int32_t capacity;
  int32_t length;
  int32_t spare;
  int32_t locked;  // block kept locked by GetB_VV, -1 none
  int16_t lockMode;
  GS_TYPE type;
  int32_t recordType;        // XDR record type of a record vector, -1 otherwise
  XDRPROC_GS recordFilter;   // its record filter, null otherwise
  int16_t diskSize;
  int16_t diskType;
  int16_t memoryBased;
  uint32_t tag;
};

void AssertVV(const VV *vv);

// The part of a string element of n bytes that the default order compares:
// up to its terminator, without leading and trailing bytes 1 to 32.
void TrimmedSpanVV(const char *element, int32_t n, int32_t *begin, int32_t *end);

// Raises the length; the new elements below keepFrom are set to zero bytes
// (the caller writes the others).
int16_t sGrowZeroed_VV(VV *vv, int32_t length, int32_t keepFrom);
