// iob: the stream-buffer object.  One buffer serves either reading (the get
// area) or writing (the put area); an implementation supplies eight
// operations that run only when an area is exhausted, so that small
// transfers are plain copies inside the buffer.
#pragma once
#include <cstdint>
#include <cstring>

#include "handle_tag.h"

struct AP;
struct IOB;

// The implementation's operations, in slot order.
struct IOBOPS {
  // 0, or -1 when no buffer could be had.
  int32_t (*doallocate)(IOB *iob);
  // Writes the pending bytes and takes the byte (0..255, -1 for none); 0 or -1.
  int32_t (*overflow)(IOB *iob, int32_t byte);
  // The next byte without taking it, or -1 at the end of the data or on failure.
  int32_t (*underflow)(IOB *iob);
  // Brings the implementation's own position to the user's; 0 or -1.
  int32_t (*sync)(IOB *iob);
  // Count (> 0) bytes into the destination: bytes delivered (fewer at the
  // end of the data) or -1.
  int32_t (*xsgetn)(IOB *iob, void *destination, int32_t count);
  // Count (> 0) bytes from the source: bytes taken or -1.
  int32_t (*xsputn)(IOB *iob, const void *source, int32_t count);
  // Origin 0 start, 1 current position, 2 end: the new position or -1.
  int64_t (*seek)(IOB *iob, int64_t offset, int32_t origin);
  int64_t (*xTell)(IOB *iob);
};

constexpr uint32_t kTag_IOB = MakeTag_SYS("IOB ");
constexpr uint32_t kOwnedBufferIOB = 2;  // flags: the object frees its buffer

struct IOB {
  const IOBOPS *ops;
  AP *ap;
  uint8_t *bufStart;
  uint8_t *bufEnd;
  uint8_t *putStart;
  uint8_t *putPos;
  uint8_t *putEnd;
  uint8_t *getStart;
  uint8_t *getPos;
  uint8_t *getEnd;
  uint32_t flags;
  uint32_t tag;
};

int16_t sInit_IOB(IOB *iob, AP *ap, const IOBOPS *ops);
// Takes a new buffer, freeing an owned one first; the areas are not touched.
void SetBuf_IOB(IOB *iob, uint8_t *start, uint8_t *end, int16_t owned);
void Fini_IOB(IOB *iob);

// The inline transfers: copies while an area has room, the operations only
// when it is exhausted.
inline int32_t lGetN_IOB(IOB *iob, void *destination, int32_t count) {
  if (iob->getEnd - iob->getPos >= count) {
    if (count > 0) std::memcpy(destination, iob->getPos, static_cast<size_t>(count));
    iob->getPos += count;
    return count;
  }
  return iob->ops->xsgetn(iob, destination, count);
}

inline int32_t lPutN_IOB(IOB *iob, const void *source, int32_t count) {
  if (iob->putEnd - iob->putPos >= count) {
    if (count > 0) std::memcpy(iob->putPos, source, static_cast<size_t>(count));
    iob->putPos += count;
    return count;
  }
  return iob->ops->xsputn(iob, source, count);
}

// The next byte (0..255) taken, or -1.
inline int32_t iGetC_IOB(IOB *iob) {
  if (iob->getPos && iob->getPos < iob->getEnd) return *iob->getPos++;
  if (iob->ops->underflow(iob) == -1) return -1;
  return *iob->getPos++;
}

// 0 when the byte was stored, -1 otherwise.
inline int32_t iPutC_IOB(IOB *iob, uint8_t byte) {
  if (iob->putPos && iob->putPos < iob->putEnd) {
    *iob->putPos++ = byte;
    return 0;
  }
  return iob->ops->overflow(iob, byte) == -1 ? -1 : 0;
}
