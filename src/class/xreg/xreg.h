// xreg: the registry of text keys to text values.  Keys compare without
// regard to ASCII case unless the registry is made case-sensitive (option
// bit 0); values are texts with long and double faces, and a value given in
// double quotes is also kept without them (its plain form).  Entries have no
// order of their own: iteration and copies follow the hash table's bucket
// order.  A registry has no lock: its owner serialises access.
#pragma once
#include <cstdint>

#include "hash/hash.h"

class IBF;
struct AP;
struct XDR;
struct XREG;

constexpr int32_t kCaseSensitive_XREG = 1;
// Flags of the value readers: bit 0 set gives the raw text, clear the plain.
constexpr int32_t kRaw_XREG = 1;

XREG *hCreat_XREG(AP *ap, int32_t options);
void Destr_XREG(XREG *reg);
AP *hGethAP_XREG(XREG *reg);
int32_t lSize_XREG(XREG *reg);
int32_t lOptions_XREG(XREG *reg);

HASHENTRY *hFind_XREG(XREG *reg, const char *key);
// A null value removes the key.  1 when the entry or its value cannot be
// made; a failed set never leaves the key behind.
int16_t sSet_XREG(XREG *reg, const char *key, const char *value);
// The long dummy -2147483647 (double dummy -1.0e32) removes the key.
int16_t sSetlong_XREG(XREG *reg, const char *key, int32_t value);
int16_t sSetdouble_XREG(XREG *reg, const char *key, double value);
// Removes the key's entry; an absent key is no error (0).
int16_t sUnset_XREG(XREG *reg, const char *key);
// The entry's text, or null for an absent key; valid until the key changes.
const char *szGetEx_XREG(XREG *reg, const char *key, int32_t flags);
// Copies the text into buffer (size >= 1), the empty text for an absent key.
int16_t sGetEx_XREG(XREG *reg, const char *key, char *buffer, int32_t size, int32_t flags);
// 0 with the number, 1 when the text is not a number, 2 when it is absent or
// empty; the output is the dummy unless 0.
int16_t sGetlong_XREG(XREG *reg, const char *key, int32_t *value);
int16_t sGetdouble_XREG(XREG *reg, const char *key, double *value);
void DeleteEntry_XREG(HASHENTRY *entry);

// Calls callback(entry, user) for every entry; a non-zero result stops the
// walk (status 1).  The callback may delete the entry it was given.
using XREG_CALLBACK = int16_t (*)(HASHENTRY *entry, void *user);
int16_t sForeach_XREG(XREG *reg, XREG_CALLBACK callback, void *user);
int16_t sClear_XREG(XREG *reg);
// Makes destination hold exactly the source's entries (keys and raw values
// at their full length); both must have the same options.
int16_t sCopy_XREG(XREG *destination, XREG *source);

HASHITER *hCreatIterator_XREG(XREG *reg);
HASHENTRY *hIteratorNext_XREG(HASHITER *iterator);
void DestrIterator_XREG(HASHITER *iterator);

const char *szGetKey_XREG(HASHENTRY *entry);
const char *szGetValueEx_XREG(HASHENTRY *entry, int32_t flags);
int16_t sSetValue_XREG(HASHENTRY *entry, const char *text);
int16_t sSetLongValue_XREG(HASHENTRY *entry, int32_t value);
int16_t sSetDoubleValue_XREG(HASHENTRY *entry, double value);
void DestroyValue_XREG(HASHENTRY *entry);

// Removes one pair of enclosing double quotes, in place.
void UnquoteXREG(char *text);
void CopyUnquotedXREG(char *destination, const char *source);

// ---------------------------------------------------------------- maker record
// A registry may carry one maker record, which it owns: destroyed with the
// registry, copied with it and written in its stream.  The record's own
// operations live in a library above this one, which registers them when
// it is linked; without them no record is ever held, and a stream that
// carries one is refused.
struct MAKER;
struct MakerHooks_XREG {
  void (*destroy)(MAKER *maker);
  MAKER *(*duplicate)(MAKER *maker);
  int16_t (*copy)(MAKER *target, MAKER *source);
  int16_t (*serial)(MAKER *maker, IBF *bf);
  MAKER *(*createS)(IBF *bf);
};
void SetMakerHooks_XREG(const MakerHooks_XREG *hooks);
const MakerHooks_XREG *pGetMakerHooks_XREG();
MAKER *hGetMAKER_XREG(XREG *reg);
// Destroys the registry's record and takes ownership of maker (null: none).
void SetMAKER_XREG(XREG *reg, MAKER *maker);
// Gives target a duplicate of source's record, or copies it into the one
// target has; a source without one leaves target without one.  1 when the
// duplicate or the copy fails (target is then left without a record).
int16_t sCopyMAKER_XREG(XREG *target, XREG *source);

// ---------------------------------------------------------------- stream form
// The registry as one serial stream "REG": fixed 256-byte records sorted by
// key (version 2), then, when some entry does not fit a record, every entry
// at full length.  Versions 1 and 10 and streams without the serial-stream
// wrapper are read too.  The registry keeps the stream handle it was read
// with or first written with.
constexpr uint32_t kRecordBytes_XREG = 256;

// Writes the registry at the byte file's position: 0, or 1 with the file
// put back where the write began (bytes written after it stay).
int16_t sSerial_XREG(XREG *reg, IBF *bf);
// Reads a registry (always case-insensitive) from the byte file's position;
// null, with the file put back where reading began, when the stream is
// damaged (error 23412 for a bad header, 25301 for a bad records header).
XREG *hCreatS_XREG(IBF *bf);

// The parts of the stream form.  The readers bound every count and length
// by the bytes that are left before streamEnd: the end of the open block,
// or of the byte file for a stream without the serial-stream wrapper.
int16_t sWriteOldRegDataIntoXREG(XDR *xdrs, XREG *reg, int32_t *longEntries);
// 0, 1 on failure, -1 for a bad records header.
int16_t sReadOldRegDataIntoXREG(IBF *bf, XREG *reg, int64_t streamEnd);
int16_t sReadNewRegDataIntoXREG(XDR *xdrs, XREG *reg, int64_t streamEnd);
// Orders two pointers to key pointers: A-Z as a-z, bytes unsigned.
int32_t lCompareKeysXREG(const void *a, const void *b);
