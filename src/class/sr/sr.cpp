// Serial block streams: headers, patched lengths, ordinals and the kept tail.
#include "sr/sr.h"

#include <cstring>
#include <random>

#include "ap/ap.h"
#include "bf/bf.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace {

// Error numbers registered here: 28400 damaged stream, 28402 block out of order, 28403 read past
// the stream's end, and 10000 a failure with a stated reason.
constexpr int16_t kCorrupted = 28400;
constexpr int16_t kWrongBlock = 28402;
constexpr int16_t kPastEnd = 28403;
constexpr int16_t kFailedBecause = 10000;
// Header lengths are signed 32-bit, so no body may be longer than this.
constexpr int64_t kMaxLength = INT32_MAX;

// A pseudo-random number 0..32767.
uint32_t Random15() {
  // Each thread seeds its own generator once, so threads never share generator state.
  thread_local std::minstd_rand generator{std::random_device{}()};
  return static_cast<uint32_t>(generator() & 0x7FFF);
}

SR *Checked(SR *handle) {
  AssertTag_SYS(handle, kTag_SR);
  return handle;
}

// Compares up to kNameSizeSR bytes with ASCII letters folded to upper case; equality up to a
// shared terminator, or through every byte without one, counts as the same, so "snapshot" matches
// "SnapShot".
bool SameNameIgnoringCase(const uint8_t *stored, const char *name) {
  for (int i = 0; i < kNameSizeSR; ++i) {
    int a = stored[i], b = static_cast<unsigned char>(name[i]);
    if (a >= 'a' && a <= 'z') a -= 32;
    if (b >= 'a' && b <= 'z') b -= 32;
    if (a != b) return false;
    if (a == 0) return true;
  }
  return true;
}

// Moves a header through XDR; the magic may already have been read.
int16_t MoveHeader(SR *handle, SRHEADER *header, int32_t op, bool withMagic) {
  XDR xdrs;
  // The same field order serves reading and writing, chosen by op: magic, length, stamp, word,
  // then the 16 name bytes.
  xdrBF_create(&xdrs, handle->bf, op, 0);
  // With withMagic false the four magic bytes are skipped, for a stream whose magic hCreatBF_SR
  // has already taken from the file.
  int32_t ok = (!withMagic || xdr_vector(&xdrs, header->magic, 4, 1, xdr_GS_UINT8)) &&
               xdr_GS_INT32(&xdrs, &header->length) && xdr_GS_UINT32(&xdrs, &header->stamp) &&
               xdr_GS_INT32(&xdrs, &header->word) && xdr_vector(&xdrs, header->name, 16, 1, xdr_GS_UINT8);
  // The coder is destroyed on every call, whether the fields moved or not.
  xdrs.x_ops->x_destroy(&xdrs);
  return ok ? 0 : 1;
}

// Registers 28400 or 28402 with the file, the position and the object.
void Corrupted(SR *handle, int16_t number, const char *function) {
  // The parameters are %1 the file name, %2 the current position and %3 the stream's name; callers
  // may add %4 and %5.
  RegistErr_AP(handle->ap, number, function);
  SetParmS_AP(handle->ap, "%1", handle->bf->pcName());
  SetParmX_AP(handle->ap, "%2", handle->bf->xTell());
  SetParmS_AP(handle->ap, "%3", handle->name);
}

void PastEnd(SR *handle) {
  RegistErr_AP(handle->ap, kPastEnd, "sEndRead_SR");
  SetParmS_AP(handle->ap, "%1", handle->bf->pcName());
  SetParmX_AP(handle->ap, "%2", handle->bf->xTell());
}

// Lengths are stored in 32 bits: a longer body cannot be written.
int16_t TooLong(SR *handle, const char *what) {
  RegistErr_AP(handle->ap, kFailedBecause, what);
  SetParmS_AP(handle->ap, "%1", what);
  SetParmS_AP(handle->ap, "%2", "the stream reaches 2 GB");
  return 1;
}

// Patches the header at position, then returns to end.
int16_t Patch(SR *handle, SRHEADER *header, int64_t position, int64_t end) {
  // Both seeks must land exactly; a seek that lands elsewhere fails rather than writing the header
  // at the wrong place.
  if (handle->bf->xSeek(position, 0) != position) return 1;
  if (MoveHeader(handle, header, XDR_ENCODE_GS, true)) return 1;
  return handle->bf->xSeek(end, 0) == end ? 0 : 1;
}

// Writes a header of magic at the current place with length 0 for now;
// *headerPos is where it stands, *bodyStart where the body after it begins.
int16_t OpenHeader(SR *handle, SRHEADER *header, const uint8_t *magic, int64_t *headerPos, int64_t *bodyStart) {
  std::memcpy(header->magic, magic, 4);
  // The length is a placeholder until CloseHeader patches it; the word is always written as 1,
  // which lGetFlags_SR later reports.
  header->length = 0;
  header->stamp = handle->stamp;
  header->word = 1;
  *headerPos = handle->bf->xTell();
  // A negative position means the file cannot say where it is, and the header could not be patched
  // later.
  if (*headerPos < 0 || MoveHeader(handle, header, XDR_ENCODE_GS, true)) return 1;
  *bodyStart = handle->bf->xTell();
  return 0;
}

// Gives the header at headerPos the length of the body written since
// bodyStart and writes it back, leaving the place at the end.
int16_t CloseHeader(SR *handle, SRHEADER *header, int64_t headerPos, int64_t bodyStart, const char *function) {
  int64_t end = handle->bf->xTell();
  if (end < 0) return 1;
  // Example: a body that began at 132 and ended at 1132 gets a length of 1000.
  int64_t length = end - bodyStart;
  if (length < 0 || length > kMaxLength) return TooLong(handle, function);
  header->length = static_cast<int32_t>(length);
  return Patch(handle, header, headerPos, end) ? 1 : 0;
}

}  // namespace

SR *hCreat_SR(AP *ap, const char *name) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  Assert_SYS(name != nullptr);
  // The name plus its terminator must fit the 16-byte field, so 15 characters is the longest name.
  Assert_SYS(std::strlen(name) < kNameSizeSR);
  MP *pool = hGethMP_AP(ap);
  auto *handle = static_cast<SR *>(IAlloc_MP(pool, sizeof(SR), "hCreat_SR", __FILE__, __LINE__, 0));
  if (!handle) return nullptr;
  std::memset(handle, 0, sizeof *handle);
  handle->ap = ap;
  handle->pool = pool;
  handle->tag = kTag_SR;
  std::memcpy(handle->name, name, std::strlen(name) + 1);  // checked below 16 bytes; the rest is zero
  // A fresh random stamp; sStartWrite_SR derives each write's stamp from it.
  handle->stamp = Random15();
  return handle;
}

SR *hCreatBF_SR(IBF *bf, const char *name) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  int64_t start = bf->xTell();
  uint8_t magic[4];
  // Only the four magic bytes are read here; on a mismatch the file goes back to where it was and
  // null comes back with no error registered.
  if (bf->sRead(magic, 4) != 0 || std::memcmp(magic, kStreamMagicSR, 4) != 0) {
    bf->xSeek(start, 0);
    return nullptr;
  }
  SR *handle = hCreat_SR(bf->hGethAP(), name);
  if (!handle) {
    bf->xSeek(start, 0);
    return nullptr;
  }
  // Tells sStartRead_SR not to read the magic again.
  handle->magicConsumed = 1;
  return handle;
}

void Destr_SR(SR *handle) {
  if (!handle) return;
  Checked(handle);
  // The kept tail belongs to the handle and is freed with it.
  if (handle->tail) Free_MP(handle->pool, handle->tail);
  handle->tag = 0;
  Free_MP(handle->pool, handle);
}

// ---------------------------------------------------------------- writing
int16_t sStartWrite_SR(SR *handle, IBF *bf) {
  TRACE_FRAME();
  Checked(handle);
  Assert_SYS(bf != nullptr);
  // A handle does one read or one write at a time; each ends with sEndRead_SR, sEndWrite_SR or
  // Clean_SR.
  Assert_SYS(!handle->reading && !handle->writing);
  handle->bf = bf;
  handle->ordinal = 0;
  uint32_t r = Random15();
  // The low 20 bits count writes and the bits from 20 up take a random 0..4094. Example: stamp 5
  // and r 4100 give (5 + 1) + (5 << 20) = 5242886.
  handle->stamp = ((handle->stamp & 0xFFFFFu) + 1u) + ((r % 4095u) << 20);

  SRHEADER &header = handle->header;
  // The field is zeroed first so no stale bytes remain; handle->name is zero past its terminator
  // from creation.
  std::memset(header.name, 0, sizeof header.name);
  std::memcpy(header.name, handle->name, kNameSizeSR);
  if (OpenHeader(handle, &header, kStreamMagicSR, &handle->writeHeaderPos, &handle->writeBodyStart)) return 1;
  // writing is set only once the header went out, so a failed start leaves the handle idle.
  handle->writing = 1;
  return 0;
}

int16_t sStartWriteBlock_SR(SR *handle) {
  TRACE_FRAME();
  Checked(handle);
  Assert_SYS(handle->writing && !handle->writingBlock);
  SRHEADER &header = handle->blockHeader;
  // Every name byte carries the block's ordinal, 0 for the first block, which sStartReadBlock_SR
  // checks; both sides keep only its low byte.
  std::memset(header.name, handle->ordinal, sizeof header.name);
  ++handle->ordinal;
  if (OpenHeader(handle, &header, kBlockMagicSR, &handle->writeBlockHeaderPos, &handle->writeBlockStart)) return 1;
  handle->writingBlock = 1;
  return 0;
}

int16_t sEndWriteBlock_SR(SR *handle) {
  TRACE_FRAME();
  Checked(handle);
  Assert_SYS(handle->writingBlock);
  // The block's length is patched in; on failure writingBlock stays set.
  if (CloseHeader(handle, &handle->blockHeader, handle->writeBlockHeaderPos, handle->writeBlockStart,
                  "sEndWriteBlock_SR"))
    return 1;
  handle->writingBlock = 0;
  return 0;
}

int16_t sEndWrite_SR(SR *handle) {
  TRACE_FRAME();
  Checked(handle);
  Assert_SYS(handle->writing);
  // A tail kept from the last read is written after this writer's blocks and before the length is
  // taken, so it counts in the stream's body.
  if (handle->tail && handle->tailLength > 0 && handle->bf->sWrite(handle->tail, handle->tailLength)) return 1;
  if (CloseHeader(handle, &handle->header, handle->writeHeaderPos, handle->writeBodyStart, "sEndWrite_SR")) return 1;
  handle->writing = handle->writingBlock = 0;
  return 0;
}

// ---------------------------------------------------------------- reading
int16_t sStartRead_SR(SR *handle, IBF *bf) {
  TRACE_FRAME();
  Checked(handle);
  Assert_SYS(bf != nullptr);
  Assert_SYS(!handle->reading && !handle->writing);
  handle->bf = bf;
  handle->ordinal = 0;
  SRHEADER header;
  std::memset(&header, 0, sizeof header);
  // A handle from hCreatBF_SR has read the magic already; the flag serves one read only and is
  // cleared below.
  bool consumed = handle->magicConsumed != 0;
  // A header cut short is damage too: say so rather than fail silently.
  if (MoveHeader(handle, &header, XDR_DECODE_GS, !consumed)) {
    Corrupted(handle, kCorrupted, "sStartRead_SR");
    return 1;
  }
  if (consumed) {
    std::memcpy(header.magic, kStreamMagicSR, 4);
    handle->magicConsumed = 0;
  } else if (std::memcmp(header.magic, kStreamMagicSR, 4) != 0) {
    Corrupted(handle, kCorrupted, "sStartRead_SR");
    return 1;
  }
  // On a mismatch %4 carries the stored name, terminated in a 17-byte copy because the field may
  // fill all 16 bytes.
  if (!SameNameIgnoringCase(header.name, handle->name)) {
    char stored[kNameSizeSR + 1] = {};
    std::memcpy(stored, header.name, kNameSizeSR);
    Corrupted(handle, kCorrupted, "sStartRead_SR");
    SetParmS_AP(handle->ap, "%4", stored);
    return 1;
  }
  // A negative body length can only come from a damaged stream.
  if (header.length < 0) {
    Corrupted(handle, kCorrupted, "sStartRead_SR");
    return 1;
  }
  // The stream's stamp replaces the handle's, so a later write continues its counter.
  handle->stamp = header.stamp;
  handle->readBodyLength = header.length;
  handle->header = header;
  // The body starts right after the header; block bounds and the end-of-read check measure from
  // here.
  handle->readBodyStart = bf->xTell();
  handle->reading = 1;
  return 0;
}

int16_t sStartReadBlock_SR(SR *handle) {
  TRACE_FRAME();
  Checked(handle);
  Assert_SYS(handle->reading && !handle->writing && !handle->readingBlock);
  SRHEADER header;
  if (MoveHeader(handle, &header, XDR_DECODE_GS, true)) {
    Corrupted(handle, kCorrupted, "sStartReadBlock_SR");
    return 1;
  }
  if (std::memcmp(header.magic, kBlockMagicSR, 4) != 0) {
    Corrupted(handle, kCorrupted, "sStartReadBlock_SR");
    return 1;
  }
  // Blocks must come in the order written: the first read expects ordinal 0, the next 1, and every
  // name byte must match.
  uint8_t expected = handle->ordinal++;
  for (uint8_t byte : header.name) {
    if (byte != expected) {
      Corrupted(handle, kWrongBlock, "sStartReadBlock_SR");
      // %4 is the expected ordinal and %5 the first stored byte, both as signed bytes.
      SetParmL_AP(handle->ap, "%4", static_cast<int8_t>(expected));
      SetParmL_AP(handle->ap, "%5", static_cast<int8_t>(header.name[0]));
      return 1;
    }
  }
  // A block reaches no further than its stream's body.
  int64_t start = handle->bf->xTell();
  int64_t streamEnd = handle->readBodyStart + handle->readBodyLength;
  // Example: a body from 200 of length 1000 ends at 1200, so a block starting at 1100 may claim at
  // most 100 bytes.
  if (start < 0 || header.length < 0 || start + header.length > streamEnd) {
    Corrupted(handle, kCorrupted, "sStartReadBlock_SR");
    return 1;
  }
  handle->readBlockLength = header.length;
  handle->readBlockStart = start;
  handle->blockHeader = header;
  handle->readingBlock = 1;
  return 0;
}

int16_t bQueryMoreBlocks_SR(SR *handle) {
  Checked(handle);
  Assert_SYS(handle->reading);
  int64_t position = handle->bf->xTell();
  // 1 while the position is inside the stream's body; 0 at or past its end, or when the position
  // is unknown.
  return position >= 0 && position - handle->readBodyStart < handle->readBodyLength ? 1 : 0;
}

int16_t sEndReadBlock_SR(SR *handle) {
  TRACE_FRAME();
  Checked(handle);
  Assert_SYS(handle->readingBlock);
  int64_t end = handle->readBlockStart + handle->readBlockLength;
  // A block read only in part is skipped to its end; the seek is made only when the position is
  // elsewhere.
  if (handle->bf->xTell() != end && handle->bf->xSeek(end, 0) != end) return 1;
  handle->readingBlock = 0;
  return 0;
}

int16_t sEndRead_SR(SR *handle) {
  TRACE_FRAME();
  Checked(handle);
  Assert_SYS(handle->reading);
  IBF *bf = handle->bf;
  int64_t position = bf->xTell();
  if (position < 0) return 1;
  int64_t consumed = position - handle->readBodyStart;
  // A read that took exactly the whole body ends here with no tail.
  if (consumed == handle->readBodyLength) {
    handle->reading = handle->readingBlock = 0;
    return 0;
  }
  // Reading beyond the body, or a position before it, is 28403.
  if (consumed > handle->readBodyLength || consumed < 0) {
    PastEnd(handle);
    return 1;
  }
  // The rest must be there before room is made for it.
  int64_t rest = handle->readBodyLength - consumed;
  // Seeking to the end measures the file; the position is restored before anything else.
  int64_t end = bf->xSeek(static_cast<int64_t>(0), 2);
  if (bf->xSeek(position, 0) != position) return 1;
  if (end < 0 || end - position < rest) {
    PastEnd(handle);
    return 1;
  }
  // Example: a body of 500 bytes read to 380 keeps the last 120 bytes, which sEndWrite_SR writes
  // back after its own blocks; the cast holds because rest never exceeds the 32-bit body length.
  auto *tail = static_cast<uint8_t *>(
      IAlloc_MP(handle->pool, static_cast<int32_t>(rest), "sEndRead_SR", __FILE__, __LINE__, 0));
  if (!tail) return 1;
  if (bf->sRead(tail, static_cast<int32_t>(rest))) {
    Free_MP(handle->pool, tail);
    return 1;
  }
  // The old tail is freed only after the new one has been read, so a failure keeps it.
  if (handle->tail) Free_MP(handle->pool, handle->tail);
  handle->tail = tail;
  handle->tailLength = static_cast<int32_t>(rest);
  handle->reading = handle->readingBlock = 0;
  return 0;
}

// ---------------------------------------------------------------- state and copies
int32_t lGetFlags_SR(SR *handle) { return handle ? Checked(handle)->header.word : 0; }

int64_t xBytesLeft_SR(SR *handle, IBF *bf) {
  Assert_SYS(bf != nullptr);
  const int64_t here = bf->xTell();
  if (handle) {
    // A block may claim more than a damaged file still holds: the file's end
    // bounds it too, when the file knows its end.
    const int64_t block = Checked(handle)->readBlockStart + handle->readBlockLength - here;
    // xLeft is negative when the file cannot tell its end, and then only the block bounds the
    // count. Example: a block of 1000..1400 read to 1100 leaves 300, cut to 250 when the file
    // holds only 250 more.
    const int64_t file = bf->xLeft();
    return file >= 0 && file < block ? file : block;
  }
  // Without a handle the count runs to the file's end, and the position is put back after
  // measuring.
  const int64_t end = bf->xSeek(static_cast<int64_t>(0), 2);
  bf->xSeek(here, 0);
  return end - here;
}

void Clean_SR(SR *handle) {
  Checked(handle);
  // Only the state flags are cleared; the tail, stamp and positions stay, so a failed read or
  // write can be started again.
  handle->reading = handle->readingBlock = 0;
  handle->writing = handle->writingBlock = 0;
}

int16_t sCopy_SR(SR *destination, SR *source) {
  TRACE_FRAME();
  Checked(destination);
  Checked(source);
  if (destination == source) return 0;
  // The names must match in their first 16 bytes, case included.
  Assert_SYS(std::strncmp(destination->name, source->name, kNameSizeSR) == 0);
  uint8_t *tail = nullptr;
  if (source->tail && source->tailLength > 0) {
    // The copy is made before the destination's old tail is freed, so a failed allocation leaves
    // the destination as it was.
    tail = static_cast<uint8_t *>(
        IAlloc_MP(destination->pool, source->tailLength, "sCopy_SR", __FILE__, __LINE__, 0));
    if (!tail) return 1;
    std::memcpy(tail, source->tail, static_cast<size_t>(source->tailLength));
  }
  if (destination->tail) Free_MP(destination->pool, destination->tail);
  destination->tail = tail;
  destination->tailLength = tail ? source->tailLength : 0;
  // The stamp goes too, so the destination's next write continues the source's counter.
  destination->stamp = source->stamp;
  return 0;
}

int16_t sExtCopy_SR(SR **destination, SR **source) {
  TRACE_FRAME();
  Assert_SYS(destination != nullptr && source != nullptr);
  // The same handle, or both null, needs nothing done.
  if (*destination == *source) return 0;
  if (!*source) {
    // A null source clears the destination, destroying it when there is one.
    Destr_SR(*destination);
    *destination = nullptr;
    return 0;
  }
  Checked(*source);
  bool made = false;
  if (!*destination) {
    *destination = hCreat_SR((*source)->ap, (*source)->name);
    if (!*destination) return 1;
    made = true;
  }
  if (sCopy_SR(*destination, *source) == 0) return 0;
  // On failure a handle made here is destroyed again; one that existed before is kept unchanged.
  if (made) {
    Destr_SR(*destination);
    *destination = nullptr;
  }
  return 1;
}
