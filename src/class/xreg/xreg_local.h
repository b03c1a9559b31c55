// The registry record, shared by the registry and its stream form.
#pragma once
#include <cstdint>

struct AP;
struct MPS;
struct HASH;
struct SR;
struct MAKER;

struct XREG {
  AP *ap;
  SR *sr;  // the "REG" stream handle of the last read or first write; owned
  void (*destroySR)(SR *sr);  // set with sr by the serial code, which owns the stream type
  MPS *mps;
  HASH *hash;
  int32_t options;  // bit 0: case-sensitive keys
  MAKER *maker;     // owned, or null
};
