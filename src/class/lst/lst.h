// lst: a growing list of items, each a name with a value text, kept in
// fixed-size slots of a string vector.  Items are appended and read back by
// position.  A list has no lock: it belongs to one owner at a time.
#pragma once
#include <cstdint>

struct AP;
struct LST;

constexpr uint32_t kTag_LST = 0x234532FF;
constexpr int32_t kMaxSlot_LST = 4096;

// Slots of width + 2 bytes (at most 4096); null with error 21500 when memory
// is short.  A width below 1 is fatal.
LST *hCreat_LST(AP *ap, int16_t width);
void Destr_LST(LST *list);
int32_t lSize_LST(LST *list);
// Appends the name and the value, each cut to what the slot leaves them;
// 1 when the list cannot grow (it stays as it was).
int16_t sAddItem_LST(LST *list, const char *name, const char *value);
// which 0 the name, 1 the value of item index, into buffer (size >= 1); an
// index outside the list gives the empty text.
int16_t sGetItem_LST(LST *list, int16_t which, int32_t index, char *buffer, int32_t size);
