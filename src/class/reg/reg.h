// reg: the parameter block handed to callers of the class library.  A REG
// is a key/value registry made without options (keys compare without regard
// to case); each operation is the registry's operation of the same meaning.
// SREG walks its entries.
#pragma once
#include <cstdint>

#include "hash/hash.h"

class IBF;
struct AP;
struct REG;
struct SREG;

REG *hCreat_REG(AP *ap);
void Destr_REG(REG *reg);
// The registry's stream form: read (null with an error record on a damaged
// stream, the byte file back where the stream began) and write.
REG *hCreatS_REG(IBF *bf);
int16_t sSerial_REG(REG *reg, IBF *bf);
int16_t sCopy_REG(REG *destination, REG *source);
int16_t sClear_REG(REG *reg);
int16_t sSet_REG(REG *reg, const char *key, const char *text);
int16_t sSetlong_REG(REG *reg, const char *key, int32_t value);
int16_t sSetdouble_REG(REG *reg, const char *key, double value);
// The plain (unquoted) text into buffer; a size below 1 is fatal.
int16_t sGet_REG(REG *reg, const char *key, char *buffer, int16_t size);
int16_t sGetlong_REG(REG *reg, const char *key, int32_t *value);
int16_t sGetdouble_REG(REG *reg, const char *key, double *value);
HASHENTRY *hFind_REG(REG *reg, const char *key);
const char *szGetKey_REG(HASHENTRY *entry);
// Always the plain (unquoted) text.
const char *szGetValue_REG(HASHENTRY *entry);

// Iterator over the entries; the REG must outlive it.
SREG *hCreat_SREG(REG *reg);
HASHENTRY *hNext_SREG(SREG *iterator);
void Destr_SREG(SREG *iterator);
