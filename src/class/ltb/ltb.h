// Keyed lookup tables read from comma- or white-space-separated text files.
#pragma once
#include <cstdint>

struct AP;
struct LTB;

// Largest number of fields of a table and longest line read (bytes with
// the terminator).
constexpr int16_t kMaxFields_LTB = 512;
constexpr int32_t kLineSize_LTB = 4096;

// Splits a line in place into at most capacity fields by the separator mode
// (0 white space, backslash escapes and double quotes; 1 commas and the
// doubled-quote rule; 2 commas and white space, backslash escapes and
// double quotes).  Returns the number of fields (an empty line gives one
// empty field).
int16_t sSplitLine_LTB(char *text, char **fields, int16_t capacity, int16_t separatorMode);

LTB *hCreat_LTB(AP *ap, int16_t keyCase);
LTB *hCreatFromFile_LTB(AP *ap, const char *name, int16_t headerMode, int16_t separatorMode,
                        int16_t keyCase, const char *key, const char *decryptKey);
LTB *hCreatShared_LTB(AP *ap, const char *name, int16_t headerMode, int16_t separatorMode,
                      int16_t keyCase, const char *key);
LTB *hCreatVirtual_LTB(LTB *parent, const char *key);
void Destr_LTB(LTB *table);

int32_t lRecords_LTB(LTB *table);
int32_t lFields_LTB(LTB *table);
int32_t lFindKey_LTB(LTB *table, const char *key);
int32_t lFindField_LTB(LTB *table, const char *name);
int16_t bIsKeyField_LTB(LTB *table, int32_t field);
int16_t sGetField_LTB(LTB *table, int32_t field, char *out, int32_t size);
int16_t sGetString_LTB(LTB *table, int32_t record, int32_t field, char *out, int32_t size);
int16_t sGetDouble_LTB(LTB *table, int32_t record, int32_t field, double *out);
const char *szFileName_LTB(LTB *table);
int32_t lRecLine_LTB(LTB *table, int32_t record);
int16_t sVerifyField_LTB(LTB *table, const char *name);
int32_t lSearch_LTB(LTB *table, int32_t first, int32_t field, const char *value);
