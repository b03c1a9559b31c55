// fdr: field descriptors of binary records.  A descriptor names a field's
// kind, its byte offset in the record in memory and its element count; a
// table of them ends at the first descriptor with a count of 0.  Streams
// hold the fields back to back, in native (little-endian) order or with
// every 16-, 32- and 64-bit element reversed (big-endian).
#pragma once
#include <cstdint>

class IBF;

struct FDR {
  int32_t kind;
  int32_t offset;
  int32_t count;  // elements; bytes for the filler kind
};

// Kind codes; the two codes of a pair move their bytes alike.
constexpr int32_t kAscii_FDR = 0, kAscii2_FDR = 1;
constexpr int32_t kInt8_FDR = 2, kUInt8_FDR = 3;
constexpr int32_t kInt16_FDR = 4, kUInt16_FDR = 5;
constexpr int32_t kInt32_FDR = 6, kUInt32_FDR = 7;
constexpr int32_t kIEEE32_FDR = 8;
constexpr int32_t kIEEE64_FDR = 9;
constexpr int32_t kFiller_FDR = 10;  // zero bytes written, bytes skipped when read

// Bytes per element of a kind 0..10; 0 for a kind that moves nothing.
int32_t lKindSize_FDR(int32_t kind);

// One element through a byte file; 0 success, 1 for a short write or a
// failed reversed read, the byte file's status for a native read.
using FDRWRITEFUNC = int16_t (*)(IBF *bf, const void *element);
using FDRREADFUNC = int16_t (*)(IBF *bf, void *element);

int16_t WriteAscii_FDR(IBF *bf, const void *element);
int16_t WriteInt8_FDR(IBF *bf, const void *element);
int16_t WriteInt16_FDR(IBF *bf, const void *element);
int16_t WriteInt32_FDR(IBF *bf, const void *element);
int16_t WriteIEEE32_FDR(IBF *bf, const void *element);
int16_t WriteIEEE64_FDR(IBF *bf, const void *element);
int16_t WriteInt16Reverse_FDR(IBF *bf, const void *element);
int16_t WriteInt32Reverse_FDR(IBF *bf, const void *element);
int16_t WriteIEEE32Reverse_FDR(IBF *bf, const void *element);
int16_t WriteIEEE64Reverse_FDR(IBF *bf, const void *element);
int16_t ReadAscii_FDR(IBF *bf, void *element);
int16_t ReadInt8_FDR(IBF *bf, void *element);
int16_t ReadInt16_FDR(IBF *bf, void *element);
int16_t ReadInt32_FDR(IBF *bf, void *element);
int16_t ReadIEEE32_FDR(IBF *bf, void *element);
int16_t ReadIEEE64_FDR(IBF *bf, void *element);
int16_t ReadInt16Reverse_FDR(IBF *bf, void *element);
int16_t ReadInt32Reverse_FDR(IBF *bf, void *element);
int16_t ReadIEEE32Reverse_FDR(IBF *bf, void *element);
int16_t ReadIEEE64Reverse_FDR(IBF *bf, void *element);

// The four tables, indexed by kind 0..9 (the filler has no entry).
extern const FDRWRITEFUNC WriteFuncs_FDR[10];
extern const FDRWRITEFUNC WriteRevFuncs_FDR[10];
extern const FDRREADFUNC ReadFuncs_FDR[10];
extern const FDRREADFUNC ReadRevFuncs_FDR[10];
