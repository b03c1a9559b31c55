// Byte-file utilities: copies, comparisons, CRCs, table records, segmented
// records, counted strings.  Built on the forwarding operations only.
#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf_local.h"
#include "bf/bfobj.h"
#include "gs/gs_encode.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Piece size of copies, comparisons and CRCs; each buffer of this size lives on the stack.
constexpr int32_t kChunk = 4096;
// Size of the staging buffer that gathers table fields into fewer, larger transfers.
constexpr int32_t kStage = 1024;
// Data bytes in a full piece of a segmented record. On file each piece is a head byte, up to 128
// data bytes, and a tail byte equal to the head.
constexpr int32_t kSegment = 128;
// Head of a full piece that the record goes on after; heads from 0 to 0x80 give the length of a
// record's last piece.
constexpr uint8_t kFullSegment = 0x81;

// Every utility runs on the byte-file object only.
void CheckClass(IBF *file) { Assert_SYS(dynamic_cast<BF *>(file) != nullptr); }

void CopyFailed(AP *ap, int16_t number, const char *function, int32_t bytes, IBF *file) {
  RegistErr_AP(ap, number, function);
  SetParmL_AP(ap, "%1", bytes);
  SetParmL_AP(ap, "%2", file->lTell());
  SetParmS_AP(ap, "%3", file->pcName());
}

// Room a copy of count bytes asks the destination for ahead: no more than
// the source holds, and when the source cannot tell, no more than one
// piece (the destination's geometric growth takes the rest).
constexpr int64_t kBlindReserve = int64_t{1} << 20;

// Example: a count of 10 MiB with 3 MiB left in the source asks for 3 MiB; a stream (left -1) asks
// for 1 MiB.
int64_t ReserveFor(IBF *source, int64_t count) {
  int64_t left = source->xLeft();
  return std::min(count, left >= 0 ? left : kBlindReserve);
}

// The progress level of a nested step: the caller's trace depth less one.
int32_t Level() { return TraceFrame::lTop() - 1; }

}  // namespace

// ---------------------------------------------------------------- copies
int64_t IBF::xLeft() {
  CheckClass(this);
  // A stream's end is not known, whatever a seek to it answers.
  if (IBFInterfacePtr top = ipGetInterface(); top && top->sQuery("EXIST_STREAM", nullptr) != 0) return -1;
  AP *ap = hGethAP();
  // Measured by seeking to the end and back: a position of 100 with the end at 500 gives 400. If
  // any step fails, the errors registered during the probe are cleared back to the count taken
  // here, and -1 is returned.
  int16_t errors = sNumErrors_AP(ap);
  int64_t here = xTell();
  int64_t end = here < 0 ? -1 : xSeek(static_cast<int64_t>(0), 2);
  int64_t back = end < 0 ? -1 : xSeek(here, 0);
  if (end >= here && back == here) return end - here;
  sClearErrTo_AP(ap, errors);
  return -1;
}

int16_t IBF::sCopy(IBF *destination, int64_t count) { return sCopyEx(destination, count, 1, 1); }

int16_t IBF::sCopyEx(IBF *destination, int64_t count, int16_t reportRead, int16_t reportWrite) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(destination != nullptr);
  Assert_SYS(count >= 0);
  if (destination == this || count == 0) return 0;
  // The reservation's answer is not checked; a destination that cannot grow fails at its write
  // instead.
  destination->sEnlarge(ReserveFor(this, count));
  char buffer[kChunk];
  while (count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, kChunk));
    // Every piece must come back whole, so a count larger than the source holds fails the copy.
    // With reportRead or reportWrite zero, the matching failure answers 1 and registers nothing.
    if (lRead(buffer, chunk) != chunk) {
      if (reportRead) CopyFailed(hGethAP(), 20658, "BF::sCopyEx", chunk, this);
      return 1;
    }
    if (destination->lWrite(buffer, chunk) != chunk) {
      if (reportWrite) CopyFailed(hGethAP(), 20659, "BF::sCopyEx", chunk, destination);
      return 1;
    }
    count -= chunk;
  }
  return 0;
}

int16_t IBF::sCopyProg(IBF *destination, int64_t count) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(destination != nullptr);
  Assert_SYS(count >= 0);
  if (destination == this) return 0;
  AP *ap = hGethAP();
  int32_t level = Level();
  ProgName_AP(ap, level, "Copying File", 1);
  // Unlike sCopyEx, a count of zero still names the progress step before it returns.
  if (count == 0) return 0;
  ProgUpdateL_AP(ap, level, 0, static_cast<int32_t>(count));
  destination->sEnlarge(ReserveFor(this, count));
  char buffer[kChunk];
  int64_t done = 0;
  while (done < count) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count - done, kChunk));
    if (lRead(buffer, chunk) != chunk) {
      CopyFailed(ap, 20658, "BF::sCopyProg", chunk, this);
      return 1;
    }
    if (destination->lWrite(buffer, chunk) != chunk) {
      CopyFailed(ap, 20659, "BF::sCopyProg", chunk, destination);
      return 1;
    }
    done += chunk;
    ProgUpdateL_AP(ap, level, static_cast<int32_t>(done), static_cast<int32_t>(count));
    // A stop request ends the copy with 1 and no registered error; the pieces already copied stay
    // written.
    if (bCheckStop_AP(ap, level)) return 1;
  }
  return 0;
}

int16_t IBF::sCopyAll(IBF *destination) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(destination != nullptr);
  Assert_SYS(destination != this);
  char buffer[kChunk];
  for (;;) {
    // Reads until the source answers 0; a short piece is written as it came, so the source's end
    // decides how much is copied.
    int32_t n = lRead(buffer, kChunk);
    if (n < 0) {
      CopyFailed(hGethAP(), 20658, "BF::sCopyAll", kChunk, this);
      return 1;
    }
    if (n == 0) return 0;
    if (destination->lWrite(buffer, n) != n) {
      CopyFailed(hGethAP(), 20659, "BF::sCopyAll", n, destination);
      return 1;
    }
  }
}

// ---------------------------------------------------------------- comparisons
namespace {

// Reads both files in step, count bytes from each one's current position. A short read on either
// side answers 1 with no error registered, even when report is set.
int16_t Compare(IBF *self, IBF *other, int32_t count, bool report) {
  CheckClass(self);
  Assert_SYS(other != nullptr);
  Assert_SYS(other != self);
  Assert_SYS(count >= 0);
  char mine[kChunk], theirs[kChunk];
  while (count > 0) {
    int32_t chunk = std::min(count, kChunk);
    if (self->lRead(mine, chunk) != chunk || other->lRead(theirs, chunk) != chunk) return 1;
    if (std::memcmp(mine, theirs, static_cast<size_t>(chunk)) != 0) {
      if (report) {
        int32_t i = 0;
        while (mine[i] == theirs[i]) ++i;
        AP *ap = self->hGethAP();
        RegistErr_AP(ap, 20655, "BF::sCompare");
        SetParmS_AP(ap, "%1", self->pcName());
        SetParmS_AP(ap, "%2", other->pcName());
        SetParmX_AP(ap, "%3", self->xTell() - (chunk - i));
        SetParmX_AP(ap, "%4", other->xTell() - (chunk - i));
      }
      return 1;
    }
    count -= chunk;
  }
  return 0;
}

}  // namespace

int16_t IBF::sCompare(IBF *other, int32_t count) {
  TRACE_FRAME();
  return Compare(this, other, count, true);
}

int16_t IBF::sDirectCompare(IBF *other, int32_t count) {
  TRACE_FRAME();
  return Compare(this, other, count, false);
}

// Carries value on over the bytes read. A stop request or a short read ends the loop with no
// error, so the result then covers only the pieces read whole.
uint32_t IBF::ulCRC(int64_t count, uint32_t value) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(count >= 0);
  AP *ap = hGethAP();
  int32_t level = Level();
  ProgName_AP(ap, level, "Computing File CRC", 1);
  char buffer[kChunk];
  int64_t done = 0;
  while (done < count) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count - done, kChunk));
    ProgUpdateXL_AP(ap, level, done, count);
    if (bCheckStop_AP(ap, level)) break;
    if (lRead(buffer, chunk) != chunk) break;
    value = ulCRCBuff_GS(value, buffer, chunk);
    done += chunk;
  }
  return value;
}

// ---------------------------------------------------------------- tables
int16_t IBF::sWriteTable(const TableField_BF *table) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(table != nullptr);
  char stage[kStage];
  int32_t staged = 0;
  // The table ends at the first field whose sSize is zero or less. Fields are written back to back
  // with no padding, and a field larger than the stage spreads over several writes.
  for (const TableField_BF *field = table; field->sSize > 0; ++field) {
    Assert_SYS(field->pField != nullptr);
    const char *from = static_cast<const char *>(field->pField);
    int32_t left = field->sSize;
    while (left > 0) {
      int32_t n = std::min(left, kStage - staged);
      std::memcpy(stage + staged, from, static_cast<size_t>(n));
      staged += n;
      from += n;
      left -= n;
      if (staged == kStage) {
        if (lWrite(stage, kStage) != kStage) return 1;
        staged = 0;
      }
    }
  }
  // The last, partly filled stage goes out here; an empty table writes nothing and answers 0.
  return staged == 0 || lWrite(stage, staged) == staged ? 0 : 1;
}

int16_t IBF::sReadTable(const TableField_BF *table) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(table != nullptr);
  int64_t total = 0;
  // The total bounds every read: fields of 600 and 600 bytes (total 1200) are read as 1024 then
  // 176, never past the table's end.
  for (const TableField_BF *field = table; field->sSize > 0; ++field) total += field->sSize;
  char stage[kStage];
  int32_t available = 0, used = 0;
  for (const TableField_BF *field = table; field->sSize > 0; ++field) {
    Assert_SYS(field->pField != nullptr);
    char *to = static_cast<char *>(field->pField);
    int32_t left = field->sSize;
    while (left > 0) {
      if (used == available) {
        int32_t want = static_cast<int32_t>(std::min<int64_t>(total, kStage));
        // Fields already filled keep their new bytes when a later read falls short.
        if (lRead(stage, want) != want) return 1;
        total -= want;
        available = want;
        used = 0;
      }
      int32_t n = std::min(left, available - used);
      std::memcpy(to, stage + used, static_cast<size_t>(n));
      used += n;
      to += n;
      left -= n;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- segmented records
int32_t IBF::lWriteFortran(const void *data, int32_t count, int32_t capacity, int16_t end) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(data != nullptr);
  Assert_SYS(count >= 1);
  // capacity is only checked, not used: it must be a multiple of 128 and at least count.
  Assert_SYS(capacity % kSegment == 0 && capacity >= count);
  Assert_SYS(end == 0 || end == 1);
  // A record that goes on in the next call can only stop after a full
  // segment: a head of 0x81 always stands for 128 bytes.
  if (end == 0 && count % kSegment != 0) {
    RegistErr_AP(hGethAP(), 10000, "BF::lWriteFortran");
    SetParmS_AP(hGethAP(), "%1", "BF::lWriteFortran");
    SetParmS_AP(hGethAP(), "%2", "a record continued in the next call needs whole segments of 128 bytes");
    return -1;
  }
  const auto *from = static_cast<const uint8_t *>(data);
  uint8_t segment[kSegment + 2];
  for (int32_t left = count; left > 0;) {
    int32_t n = std::min(left, kSegment);
    // Only the last piece of a record written with end 1 carries its length. For example, 300
    // bytes go out as heads 0x81, 0x81 and 44 (306 bytes on file), and 256 bytes go out as 0x81
    // then 0x80.
    uint8_t head = left <= kSegment && end == 1 ? static_cast<uint8_t>(n) : kFullSegment;
    segment[0] = head;
    std::memcpy(segment + 1, from, static_cast<size_t>(n));
    segment[n + 1] = head;
    if (lWrite(segment, n + 2) != n + 2) return -1;
    from += n;
    left -= n;
  }
  // A failed write answers -1, and the pieces written before it stay in the file.
  return count;
}

int32_t IBF::lReadFortran(void *buffer, int32_t count, int32_t capacity, int16_t *end) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(buffer != nullptr && end != nullptr);
  Assert_SYS(count >= 1);
  Assert_SYS(capacity % kSegment == 0 && capacity >= count);
  AP *ap = hGethAP();
  auto *to = static_cast<uint8_t *>(buffer);
  *end = 0;
  int32_t got = 0;
  uint8_t segment[kSegment + 1];
  do {
    uint8_t head;
    if (lRead(&head, 1) != 1) return -1;
    // A head above 0x81, or a tail that differs from its head, is a format error reported at the
    // offset of the byte just read.
    if (head > kFullSegment) {
      RegistErr_AP(ap, 20607, "BF::lReadFortran");
      SetParmX_AP(ap, "%1", xTell() - 1);
      return -1;
    }
    int32_t n = head == kFullSegment ? kSegment : head;
    if (lRead(segment, n + 1) != n + 1) return -1;
    if (segment[n] != head) {
      RegistErr_AP(ap, 20607, "BF::lReadFortran");
      SetParmX_AP(ap, "%1", xTell() - 1);
      return -1;
    }
    if (head != kFullSegment) *end = 1;
    // Bytes past count in the current piece are dropped, and pieces after it stay unread. For
    // example, the 300-byte record above read with count 200 takes 128 and then 72, and returns
    // 200 with end still 0.
    int32_t take = std::min(n, count - got);
    std::memcpy(to + got, segment, static_cast<size_t>(take));
    got += take;
  } while (got < count && *end == 0);
  // A last piece that comes before count is reached is error 20608: a 44-byte record read with
  // count 200 reports 44 of 200.
  if (got == count) return count;
  RegistErr_AP(ap, 20608, "BF::lReadFortran");
  SetParmL_AP(ap, "%1", got);
  SetParmL_AP(ap, "%2", count);
  return -1;
}

// ---------------------------------------------------------------- strings
int16_t IBF::sWriteGString(const char *text) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(text != nullptr);
  // The stored length counts the terminating zero: "ab" is written as the 4-byte length 3 and
  // three bytes, seven bytes in all. A failed length write answers -1, a failed text write 1.
  size_t length = std::strlen(text) + 1;
  Assert_SYS(length <= static_cast<size_t>(INT32_MAX));
  int32_t stored = static_cast<int32_t>(length);
  if (sWrite(&stored, 4)) return -1;
  return sWrite(text, stored) ? 1 : 0;
}

int16_t IBF::sReadGString(MP *pool, char **text) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(pool != nullptr && text != nullptr);
  *text = nullptr;
  int32_t length;
  if (sRead(&length, 4)) return 1;
  if (length < 1) return 1;
  // The stored length must lie within the file before room is made for it.
  int64_t here = xTell();
  int64_t size = xSeek(static_cast<int64_t>(0), 2);
  if (here < 0 || xSeek(here, 0) != here) return 1;
  if (size - here < length) {
    ShortRead_BF(hGethAP(), "BF::sReadGString", pcName(), length, static_cast<int32_t>(std::max<int64_t>(0, size - here)));
    return 1;
  }
  auto *block = static_cast<char *>(IAlloc_MP(pool, length, "BF::sReadGString", __FILE__, __LINE__, 0));
  if (!block) return 1;
  // The last stored byte must be the terminating zero; otherwise the block goes back to the pool
  // and 1 is returned.
  if (sRead(block, length) || block[length - 1] != 0) {
    Free_MP(pool, block);
    return 1;
  }
  *text = block;
  return 0;
}

int32_t IBF::lWriteZ(const char *text) {
  TRACE_FRAME();
  CheckClass(this);
  Assert_SYS(text != nullptr);
  size_t length = std::strlen(text);
  Assert_SYS(length <= static_cast<size_t>(INT32_MAX));
  // Writes the characters without the terminating zero and answers lWrite's count.
  return lWrite(text, static_cast<int32_t>(length));
}

int16_t IBF::sWriteZ(const char *text) {
  TRACE_FRAME();
  int32_t length = static_cast<int32_t>(std::strlen(text ? text : ""));
  // A short write and a failed one both register 20652, since only equality with the length counts
  // as success.
  if (lWriteZ(text) == length) return 0;
  RegistErr_AP(hGethAP(), 20652, "BF::sWriteZ");
  SetParmS_AP(hGethAP(), "%1", pcName());
  return 1;
}
