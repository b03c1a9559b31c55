/*
 * Each exported function fixes an element width of 1, 2, 4 or 8 bytes and hands it to one of four
 * helpers: the plain pair passes the caller's memory straight to the byte file, and the reversed
 * pair goes through an 8-byte stack buffer. The four tables then index these functions by kind
 * code for record readers and writers. The helpers keep no state.
 */
#include <algorithm>
#include <cstring>

#include "bf/bf.h"
#include "fdr/fdr.h"
#include "sys/sys.h"

namespace {

// Both a refused write and a short count give 1.
int16_t Write(IBF *bf, const void *element, int32_t size) {
  Assert_SYS(bf != nullptr && element != nullptr);
  return bf->lWrite(element, size) == size ? 0 : 1;
}

// Eight bytes hold the widest kind; an int16 0x1234, in memory 34 12, is written as 12 34.
int16_t WriteReversed(IBF *bf, const void *element, int32_t size) {
  Assert_SYS(bf != nullptr && element != nullptr);
  uint8_t temporary[8];
  const auto *in = static_cast<const uint8_t *>(element);
  std::reverse_copy(in, in + size, temporary);
  return bf->lWrite(temporary, size) == size ? 0 : 1;
}

// sRead's exact-read status passes through unchanged.
int16_t Read(IBF *bf, void *element, int32_t size) {
  Assert_SYS(bf != nullptr && element != nullptr);
  return bf->sRead(element, size);
}

int16_t ReadReversed(IBF *bf, void *element, int32_t size) {
  Assert_SYS(bf != nullptr && element != nullptr);
  uint8_t temporary[8];
  // Reading into the buffer first leaves element unchanged when the read fails.
  if (bf->sRead(temporary, size) != 0) return 1;
  std::reverse_copy(temporary, temporary + size, static_cast<uint8_t *>(element));
  return 0;
}

}  // namespace

int16_t WriteAscii_FDR(IBF *bf, const void *element) { return Write(bf, element, 1); }
int16_t WriteInt8_FDR(IBF *bf, const void *element) { return Write(bf, element, 1); }
int16_t WriteInt16_FDR(IBF *bf, const void *element) { return Write(bf, element, 2); }
int16_t WriteInt32_FDR(IBF *bf, const void *element) { return Write(bf, element, 4); }
// IEEE kinds share the integer path of their width, so only bytes move.
int16_t WriteIEEE32_FDR(IBF *bf, const void *element) { return Write(bf, element, 4); }
int16_t WriteIEEE64_FDR(IBF *bf, const void *element) { return Write(bf, element, 8); }
int16_t WriteInt16Reverse_FDR(IBF *bf, const void *element) { return WriteReversed(bf, element, 2); }
int16_t WriteInt32Reverse_FDR(IBF *bf, const void *element) { return WriteReversed(bf, element, 4); }
int16_t WriteIEEE32Reverse_FDR(IBF *bf, const void *element) { return WriteReversed(bf, element, 4); }
int16_t WriteIEEE64Reverse_FDR(IBF *bf, const void *element) { return WriteReversed(bf, element, 8); }
int16_t ReadAscii_FDR(IBF *bf, void *element) { return Read(bf, element, 1); }
int16_t ReadInt8_FDR(IBF *bf, void *element) { return Read(bf, element, 1); }
int16_t ReadInt16_FDR(IBF *bf, void *element) { return Read(bf, element, 2); }
int16_t ReadInt32_FDR(IBF *bf, void *element) { return Read(bf, element, 4); }
int16_t ReadIEEE32_FDR(IBF *bf, void *element) { return Read(bf, element, 4); }
int16_t ReadIEEE64_FDR(IBF *bf, void *element) { return Read(bf, element, 8); }
int16_t ReadInt16Reverse_FDR(IBF *bf, void *element) { return ReadReversed(bf, element, 2); }
int16_t ReadInt32Reverse_FDR(IBF *bf, void *element) { return ReadReversed(bf, element, 4); }
int16_t ReadIEEE32Reverse_FDR(IBF *bf, void *element) { return ReadReversed(bf, element, 4); }
int16_t ReadIEEE64Reverse_FDR(IBF *bf, void *element) { return ReadReversed(bf, element, 8); }

// Indexed by kind: codes 4 and 5 both give WriteInt16_FDR; kind 10, the filler, is out of range.
const FDRWRITEFUNC WriteFuncs_FDR[10] = {WriteAscii_FDR, WriteAscii_FDR,  WriteInt8_FDR,   WriteInt8_FDR,
                                         WriteInt16_FDR, WriteInt16_FDR,  WriteInt32_FDR,  WriteInt32_FDR,
                                         WriteIEEE32_FDR, WriteIEEE64_FDR};
// Single-byte kinds keep the plain functions, since one byte has no order to reverse.
const FDRWRITEFUNC WriteRevFuncs_FDR[10] = {
    WriteAscii_FDR,        WriteAscii_FDR,        WriteInt8_FDR,          WriteInt8_FDR,
    WriteInt16Reverse_FDR, WriteInt16Reverse_FDR, WriteInt32Reverse_FDR,  WriteInt32Reverse_FDR,
    WriteIEEE32Reverse_FDR, WriteIEEE64Reverse_FDR};
// The read tables mirror the write tables entry for entry.
const FDRREADFUNC ReadFuncs_FDR[10] = {ReadAscii_FDR, ReadAscii_FDR, ReadInt8_FDR,   ReadInt8_FDR,    ReadInt16_FDR,
                                       ReadInt16_FDR, ReadInt32_FDR, ReadInt32_FDR, ReadIEEE32_FDR, ReadIEEE64_FDR};
const FDRREADFUNC ReadRevFuncs_FDR[10] = {
    ReadAscii_FDR,        ReadAscii_FDR,        ReadInt8_FDR,          ReadInt8_FDR,
    ReadInt16Reverse_FDR, ReadInt16Reverse_FDR, ReadInt32Reverse_FDR,  ReadInt32Reverse_FDR,
    ReadIEEE32Reverse_FDR, ReadIEEE64Reverse_FDR};
