/*
 * Initialises, re-buffers and finishes a stream-buffer object; a buffer flagged as owned is given
 * back to the owner's memory pool when it is replaced or when the object is finished.
 */
#include "iob/iob.h"

#include "ap/ap.h"
#include "mp/mp.h"
#include "sys/sys.h"

int16_t sInit_IOB(IOB *iob, AP *ap, const IOBOPS *ops) {
  Assert_SYS(iob != nullptr && ap != nullptr && ops != nullptr);
  std::memset(iob, 0, sizeof *iob);
  iob->ops = ops;
  iob->ap = ap;
  iob->tag = kTag_IOB;
  return 0;
}

void SetBuf_IOB(IOB *iob, uint8_t *start, uint8_t *end, int16_t owned) {
  AssertTag_SYS(iob, kTag_IOB);
  if (iob->bufStart && (iob->flags & kOwnedBufferIOB)) Free_MP(hGethMP_AP(iob->ap), iob->bufStart);
  iob->bufStart = start;
  iob->bufEnd = end;
  if (owned)
    iob->flags |= kOwnedBufferIOB;
  else
    iob->flags &= ~kOwnedBufferIOB;
}

void Fini_IOB(IOB *iob) {
  AssertTag_SYS(iob, kTag_IOB);
  if (iob->bufStart && (iob->flags & kOwnedBufferIOB)) Free_MP(hGethMP_AP(iob->ap), iob->bufStart);
  // Zeroing clears the tag as well, so the object must pass through sInit_IOB again before
  // SetBuf_IOB or Fini_IOB are used on it.
  std::memset(iob, 0, sizeof *iob);
}
