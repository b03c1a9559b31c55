// bfb: the stream-buffer object over a byte file.  An 8192-byte buffer
// over the byte file; the byte file's position always equals the one this
// object records, so it stands where the stream's user believes it does
// once pending bytes are written and bytes read ahead are given back.
#pragma once
#include <cstdint>

#include "handle_tag.h"
#include "iob/iob.h"

class IBF;
struct MP;

constexpr uint32_t kTag_BFB = MakeTag_SYS("BFB ");
constexpr int32_t kBufferSize_BFB = 8192;

struct BFB {
  IOB iob;
  IBF *bf;          // used, not owned
  MP *mp;           // the pool the handle came from (hCreat_BFB)
  int64_t position; // the byte file's own position
  uint32_t tag;
};

// A new object over the byte file, allocated from its application
// object's pool; null on failure.
BFB *hCreat_BFB(IBF *bf);
int16_t sInit_BFB(BFB *bfb, IBF *bf);
// Writes pending bytes and gives back bytes read ahead, frees the buffer.
void Fini_BFB(BFB *bfb);
// Fini_BFB and frees the handle; the byte file stays open.
void Destr_BFB(BFB *bfb);
// The object behind a stream-buffer object, asserting that it is one.
BFB *pAsBFB(IOB *iob);

// The user's position: the byte file's, moved by the bytes pending in the
// put area or read ahead in the get area.
inline int64_t xTell_BFB(const BFB *bfb) {
  const IOB &iob = bfb->iob;
  if (iob.putPos) return bfb->position + (iob.putPos - iob.putStart);
  if (iob.getPos) return bfb->position - (iob.getEnd - iob.getPos);
  return bfb->position;
}

// Moves the user's position to target when the get area holds the byte
// there, without touching the byte file; false (nothing changed) when it
// does not, or when the buffer is not reading.
inline bool bSeekInArea_BFB(BFB *bfb, int64_t target) {
  IOB &iob = bfb->iob;
  if (!iob.getPos) return false;
  const int64_t areaStart = bfb->position - (iob.getEnd - iob.getStart);
  if (target < areaStart || target >= bfb->position) return false;
  iob.getPos = iob.getStart + (target - areaStart);
  return true;
}
