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

// Bytes per element of a kind 0..10 (1 for the filler, whose count is in
// bytes); 0 for any other number.  Inline: record writers ask it per record.
constexpr int32_t lKindSize_FDR(int32_t kind) {
  constexpr int32_t kSizes[] = {1, 1, 1, 1, 2, 2, 4, 4, 4, 8, 1};
  return kind >= 0 && kind <= kFiller_FDR ? kSizes[kind] : 0;
}

// One element of its kind's size through a byte file, at the file's
// position.  The element need not be aligned.  The plain functions move
// its bytes as they are; the Reverse functions move them in the opposite
// order, so that a big-endian stream reads and writes on this little-endian
// machine.  The IEEE functions move the same bytes as the integer functions
// of their width: nothing is converted or checked, a NaN goes through as it
// is.  A null file or element is a fatal assertion.
//
// Writes answer 0 when the byte file took every byte, else 1: a write the
// byte file refused (-1) carries the file's own error record, but a short
// count that it reports without failing gives 1 with no record.  Reads
// answer the byte file's exact-read status (0, or 1 with error 20654 or the
// file's own record); a reversed read that fails leaves the element as it
// was.
//
// They keep no state: several threads may call them at once, each on a
// byte file of its own.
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

// The element functions by kind 0..9.  The filler has no entry: the caller
// writes its bytes as zeros and skips them when reading.  The native
// tables hold the plain functions; the reversed tables hold the Reverse
// functions for the kinds of 2 bytes and more and the plain ones for the
// single-byte kinds.  Constant; any thread may read them.
extern const FDRWRITEFUNC WriteFuncs_FDR[10];
extern const FDRWRITEFUNC WriteRevFuncs_FDR[10];
extern const FDRREADFUNC ReadFuncs_FDR[10];
extern const FDRREADFUNC ReadRevFuncs_FDR[10];
