// enum: names mapped to 32-bit values, kept in insertion order.  Duplicate
// names and values are accepted; a value's name is that of its first entry.
// An enumeration has no lock: it belongs to one owner at a time.
#pragma once
#include <cstdint>

struct AP;
struct ENUM;

constexpr uint32_t kTag_ENUM = 0xABE21F34;

ENUM *hCreat_ENUM(AP *ap);
void Destr_ENUM(ENUM *enumeration);
// 0, or 1 when memory is short (the entries made before stay).
int16_t sAdd_ENUM(ENUM *enumeration, const char *name, int32_t value);
// Makes destination an exact copy of source; 1 when memory is short.
int16_t sCopy_ENUM(ENUM *destination, ENUM *source);
// The name of the first entry with the value, or null; valid until the next
// addition or copy into this enumeration.
const char *pcName_ENUM(ENUM *enumeration, int32_t value);
int32_t lCount_ENUM(ENUM *enumeration);
