// sr: serial block streams.  A persistent object writes itself into a
// stream named after its kind: a 32-byte stream header, numbered blocks
// (each a 32-byte block header and its body), then the kept tail: the bytes
// of a newer writer that the object's reader did not understand, written
// back unchanged.  Header lengths are written as 0 and patched when the
// stream or block ends, so the byte file must seek.
//
// Statuses are 16-bit: 0 success, 1 failure.  Broken preconditions (null
// handle or byte file, wrong state, a name of 16 bytes or more) are fatal.
#pragma once
#include <cstdint>

class IBF;
struct AP;
struct MP;

constexpr uint32_t kTag_SR = 0x01020304;
constexpr int32_t kNameSizeSR = 16;

// Magic bytes of stream and block headers, in file order.
constexpr uint8_t kStreamMagicSR[4] = {0xFF, 0x00, 0xF0, 0x0F};
constexpr uint8_t kBlockMagicSR[4] = {0xFF, 0x00, 0xE1, 0x1E};

// A stream or block header as it lies in the file (32 bytes).
struct SRHEADER {
  uint8_t magic[4];
  int32_t length;      // bytes after this header: the stream body or the block body
  uint32_t stamp;
  int32_t word;        // stream: flags (1 = UTF-8 strings); block: version 1
  uint8_t name[16];    // stream: object name; block: 16 copies of the ordinal
};
static_assert(sizeof(SRHEADER) == 32);

struct SR {
  AP *ap;
  MP *pool;
  IBF *bf;                 // stream currently or last opened; not owned
  uint32_t tag;            // kTag_SR
  char name[kNameSizeSR];
  uint8_t *tail;           // kept tail, from the pool, or null
  int32_t tailLength;
  uint32_t stamp;
  uint8_t ordinal;         // next block to write or read
  int16_t magicConsumed;   // hCreatBF_SR has read the stream magic

  int16_t reading;
  int64_t readBodyStart;
  int32_t readBodyLength;
  int16_t readingBlock;
  int64_t readBlockStart;
  int32_t readBlockLength;

  int16_t writing;
  int64_t writeHeaderPos;
  int64_t writeBodyStart;
  SRHEADER header;

  int16_t writingBlock;
  int64_t writeBlockHeaderPos;
  int64_t writeBlockStart;
  SRHEADER blockHeader;
};

// A new handle for the object name; null when the pool cannot allocate.
SR *hCreat_SR(AP *ap, const char *name);
// A handle when the byte file's next 4 bytes are the stream magic (the file
// then lies after them); otherwise null, with the file where it was.
SR *hCreatBF_SR(IBF *bf, const char *name);
void Destr_SR(SR *handle);

int16_t sStartWrite_SR(SR *handle, IBF *bf);
int16_t sStartWriteBlock_SR(SR *handle);
int16_t sEndWriteBlock_SR(SR *handle);
// Appends the kept tail and patches the body length.
int16_t sEndWrite_SR(SR *handle);

int16_t sStartRead_SR(SR *handle, IBF *bf);
int16_t sStartReadBlock_SR(SR *handle);
// 1 while the position lies inside the stream body.
int16_t bQueryMoreBlocks_SR(SR *handle);
int16_t sEndReadBlock_SR(SR *handle);
// Keeps the unread rest of the stream as the tail and closes the stream.
int16_t sEndRead_SR(SR *handle);

// The bytes from the byte file's position to the end of the block being
// read, or to the end of the file where that comes first; with a null handle
// (data read bare) to the end of the file.  The position stays where it was.
int64_t xBytesLeft_SR(SR *handle, IBF *bf);
// The flags word of the stream header last read or written; 0 for null.
int32_t lGetFlags_SR(SR *handle);
// Forgets every open stream and block; tail and stamp stay.
void Clean_SR(SR *handle);
// Gives the destination the source's tail and stamp (names must be equal).
int16_t sCopy_SR(SR *destination, SR *source);
// The same between two objects' handle slots, creating or destroying the
// destination's handle as the source has one or not.
int16_t sExtCopy_SR(SR **destination, SR **source);
