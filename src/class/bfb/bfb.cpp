/*
 * Adapts a stream buffer to a byte file: the operations table at the end gives the stream object
 * these functions for allocation, refills, flushes, bulk transfers, seeks and syncs. One buffer,
 * allocated lazily from the pool, serves as either the get area or the put area, and every switch
 * between them syncs first, writing pending output or seeking the file back over bytes read ahead.
 * Each read, write and seek on the byte file moves position by the same amount, so the user's
 * position can be derived from it and the live area.
 */
#include "bfb/bfb.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Both tags are checked because the cast holds only when the stream is the object's first member,
// as it is in BFB.
BFB *Self(IOB *iob) {
  AssertTag_SYS(iob, kTag_IOB);
  auto *bfb = reinterpret_cast<BFB *>(iob);
  AssertTag_SYS(bfb, kTag_BFB);
  return bfb;
}

// The mode shows in which area's pointers are set; each switch nulls the other area's pointers, so
// both are never true at once.
bool Reading(const IOB *iob) { return iob->getPos != nullptr; }
bool Writing(const IOB *iob) { return iob->putPos != nullptr; }

void EmptyGetArea(IOB *iob) { iob->getStart = iob->getPos = iob->getEnd = iob->bufStart; }

// The buffer is never read where it was not written: the get area holds
// only bytes read from the file and only the put area's bytes up to its
// position go out, so the pool need not fill it first.
int32_t doallocate(IOB *iob) {
  BFB *bfb = Self(iob);
  Assert_SYS(iob->bufStart == nullptr);
  auto *buffer = static_cast<uint8_t *>(IAlloc_MP(hGethMP_AP(iob->ap), kBufferSize_BFB, "BFB::doallocate", __FILE__,
                                                  __LINE__, kBucket_MP | kNoFill_MP));
  if (!buffer) return -1;
  SetBuf_IOB(&bfb->iob, buffer, buffer + kBufferSize_BFB, 1);
  return 0;
}

int32_t sync(IOB *iob);
int32_t overflow(IOB *iob, int32_t byte);

// Switches to reading: 1 switched, 0 failed.
int32_t __now_getting(IOB *iob) {
  // The first switch only allocates; a later one from writing flushes first, and a failed flush
  // leaves the mode as it was.
  if (!iob->bufStart) {
    if (doallocate(iob) == -1) return 0;
  } else if (!Reading(iob) && sync(iob) == -1) {
    return 0;
  }
  EmptyGetArea(iob);
  iob->putStart = iob->putPos = iob->putEnd = nullptr;
  return 1;
}

// Switches to writing: 1 switched, 0 failed.
int32_t __now_putting(IOB *iob) {
  if (!iob->bufStart) {
    if (doallocate(iob) == -1) return 0;
  } else if (!Writing(iob) && sync(iob) == -1) {
    return 0;
  }
  iob->putStart = iob->putPos = iob->bufStart;
  iob->putEnd = iob->bufEnd;
  iob->getStart = iob->getPos = iob->getEnd = nullptr;
  return 1;
}

int32_t overflow(IOB *iob, int32_t byte) {
  BFB *bfb = Self(iob);
  // A byte of -1 only flushes. With 10 bytes pending and room for the byte, all 11 leave in one
  // write; with a full area the byte is stored after the flush empties it.
  if (!Writing(iob) && !__now_putting(iob)) return -1;
  bool taken = false;
  if (byte != -1 && iob->putPos < iob->putEnd) {
    *iob->putPos++ = static_cast<uint8_t>(byte);
    taken = true;
  }
  if (iob->putPos > iob->putStart) {
    auto pending = static_cast<int32_t>(iob->putPos - iob->putStart);
    int32_t written = bfb->bf->lWrite(iob->putStart, pending);
    if (written != pending) {
      // What did reach the file leaves the buffer, so that a retry does not
      // write it twice; the rest stays pending.
      if (written > 0) {
        std::memmove(iob->putStart, iob->putStart + written, static_cast<size_t>(pending - written));
        iob->putPos -= written;
        bfb->position += written;
      }
      return -1;
    }
    bfb->position += pending;
    iob->putStart = iob->putPos = iob->bufStart;
    iob->putEnd = iob->bufEnd;
  }
  if (byte != -1 && !taken) *iob->putPos++ = static_cast<uint8_t>(byte);
  return 0;
}

// Fills an empty get area: the byte file's count read (-1 on failure, 0 at
// the end of the data, 1 when bytes were there already).
int32_t Fill(IOB *iob) {
  BFB *bfb = Self(iob);
  if (!Reading(iob) && !__now_getting(iob)) return -1;
  if (iob->getPos < iob->getEnd) return 1;
  // Only an exhausted area is refilled, over the whole buffer; a result of 0 or -1 leaves it
  // empty, so the next call reads again.
  EmptyGetArea(iob);
  int32_t got = bfb->bf->lRead(iob->bufStart, static_cast<int32_t>(iob->bufEnd - iob->bufStart));
  if (got > 0) {
    iob->getEnd = iob->bufStart + got;
    bfb->position += got;
  }
  return got;
}

int32_t underflow(IOB *iob) {
  Fill(iob);
  // getPos is not advanced here; the stream consumes the byte. The end of the data and a failure
  // both give -1.
  return Reading(iob) && iob->getPos < iob->getEnd ? *iob->getPos : -1;
}

int32_t xsgetn(IOB *iob, void *destination, int32_t count) {
  BFB *bfb = Self(iob);
  Assert_SYS(destination != nullptr && count > 0);
  int32_t filled = Fill(iob);
  // The end of the data delivers nothing; only a failure is -1.
  if (filled <= 0) return filled;
  auto *out = static_cast<uint8_t *>(destination);
  // With count 10000 and 3000 bytes buffered, those 3000 are copied and the other 7000 are read
  // straight into the caller's memory, leaving the area empty.
  auto copied = static_cast<int32_t>(std::min<int64_t>(count, iob->getEnd - iob->getPos));
  std::memcpy(out, iob->getPos, static_cast<size_t>(copied));
  iob->getPos += copied;
  if (copied == count) return count;
  // The get area is exhausted: the rest goes straight to the caller.
  int32_t direct = bfb->bf->lRead(out + copied, count - copied);
  if (direct < 0) return -1;
  EmptyGetArea(iob);
  bfb->position += direct;
  return copied + direct;
}

int32_t xsputn(IOB *iob, const void *source, int32_t count) {
  BFB *bfb = Self(iob);
  Assert_SYS(source != nullptr && count > 0);
  if (!Writing(iob) && !__now_putting(iob)) return -1;
  const auto *in = static_cast<const uint8_t *>(source);
  int32_t taken = 0;
  // Pending bytes are topped up to a full buffer and flushed first to keep the output in order; an
  // empty area skips this, so large writes bypass the buffer.
  if (iob->putPos > iob->putStart) {
    taken = static_cast<int32_t>(std::min<int64_t>(count, iob->putEnd - iob->putPos));
    std::memcpy(iob->putPos, in, static_cast<size_t>(taken));
    iob->putPos += taken;
    if (overflow(iob, -1) == -1) return taken > 0 ? taken : -1;
  }
  auto size = static_cast<int32_t>(iob->bufEnd - iob->bufStart);
  // With an 8192-byte buffer, 100 bytes pending and count 20000: 8092 fill and flush the buffer,
  // 8192 go straight out, and the last 3716 stay pending.
  while (count - taken >= size) {
    int32_t whole = (count - taken) / size * size;
    int32_t written = bfb->bf->lWrite(in + taken, whole);
    if (written <= 0) return taken > 0 ? taken : -1;
    taken += written;
    bfb->position += written;
    if (written != whole) return taken;
  }
  int32_t rest = count - taken;
  std::memcpy(iob->putPos, in + taken, static_cast<size_t>(rest));
  iob->putPos += rest;
  return count;
}

int32_t sync(IOB *iob) {
  BFB *bfb = Self(iob);
  if (Writing(iob)) return overflow(iob, -1) == -1 ? -1 : 0;
  // The file stands ahead of the user by the unread bytes; seeking back by that count from the
  // current position restores the invariant.
  if (Reading(iob) && iob->getPos < iob->getEnd) {
    auto unread = static_cast<int32_t>(iob->getEnd - iob->getPos);
    if (bfb->bf->xSeek(-unread, 1) == -1) return -1;
    bfb->position -= unread;
    EmptyGetArea(iob);
  }
  return 0;
}

int64_t xTell(IOB *iob) { return xTell_BFB(Self(iob)); }

int64_t seek(IOB *iob, int64_t offset, int32_t origin) {
  BFB *bfb = Self(iob);
  Assert_SYS(origin >= 0 && origin <= 2);
  int64_t current = xTell(iob);
  int64_t target = offset;
  if (origin == 1) target = current + offset;
  // The file is returned to position after the end is measured, so the invariant holds whatever
  // happens next.
  if (origin == 2) {
    // The end as the file has it, without a pending put area.
    int64_t end = bfb->bf->xSeek(static_cast<int64_t>(0), 2);
    if (end == -1 || bfb->bf->xSeek(bfb->position, 0) != bfb->position) return -1;
    target = end + offset;
  }
  if (target == current) return target;
  if (Reading(iob)) {
    if (bSeekInArea_BFB(bfb, target)) return target;
    int64_t moved = bfb->bf->xSeek(target, 0);
    EmptyGetArea(iob);
    bfb->position = moved;
    return moved;
  }
  // Pending output goes out before the file moves; a buffer in neither mode is switched to writing
  // by this call.
  if (overflow(iob, -1) == -1) return -1;
  int64_t moved = bfb->bf->xSeek(target, 0);
  bfb->position = moved;
  return moved;
}

const IOBOPS kOpsBFB = {doallocate, overflow, underflow, sync, xsgetn, xsputn, seek, xTell};

}  // namespace

BFB *pAsBFB(IOB *iob) { return Self(iob); }

int16_t sInit_BFB(BFB *bfb, IBF *bf) {
  Assert_SYS(bfb != nullptr && bf != nullptr);
  if (sInit_IOB(&bfb->iob, bf->hGethAP(), &kOpsBFB) != 0) return 1;
  bfb->bf = bf;
  bfb->position = 0;
  bfb->tag = kTag_BFB;
  return 0;
}

BFB *hCreat_BFB(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  MP *pool = hGethMP_AP(bf->hGethAP());
  auto *bfb = static_cast<BFB *>(IAlloc_MP(pool, sizeof(BFB), "hCreat_BFB", __FILE__, __LINE__, 0));
  if (!bfb) return nullptr;
  std::memset(bfb, 0, sizeof *bfb);
  if (sInit_BFB(bfb, bf) != 0) {
    Free_MP(pool, bfb);
    return nullptr;
  }
  bfb->mp = pool;
  bfb->position = 0;
  return bfb;
}

void Fini_BFB(BFB *bfb) {
  Assert_SYS(bfb != nullptr);
  Self(&bfb->iob);
  (void)sync(&bfb->iob);
  bfb->bf = nullptr;
  Fini_IOB(&bfb->iob);
}

void Destr_BFB(BFB *bfb) {
  TRACE_FRAME();
  Assert_SYS(bfb != nullptr);
  Self(&bfb->iob);
  MP *pool = bfb->mp;
  Fini_BFB(bfb);
  bfb->tag = 0;
  Free_MP(pool, bfb);
}
