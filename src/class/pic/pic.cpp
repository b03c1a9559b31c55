// Pictures: creation, clearing, copying and the "PIC" stream.
#include "pic/pic.h"

#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs_string.h"
#include "mobj/maps_serial.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace {

// Written as the third header word. The reader rejects a header whose version is greater than
// this, so older versions still load.
constexpr int32_t kVersion = 1;

void CheckPIC(const PIC *pic) { AssertTag_SYS(pic, kTag_PIC); }

// Nulls every owned pointer without freeing it. Call it only on fresh memory or after ClearPIC has
// released the blocks, or they stay allocated in the pool. The third property starts at 1, the
// others at 0.
void Reset(PIC *pic) {
  pic->stream = nullptr;
  pic->name = nullptr;
  pic->properties[0] = 0;
  pic->properties[1] = 0;
  pic->properties[2] = 1;
  pic->properties[3] = 0;
  pic->block1 = pic->block2 = nullptr;
  pic->count1 = pic->count2 = 0;
  pic->state = 0;
  pic->images[0] = pic->images[1] = nullptr;
  pic->locked[0] = pic->locked[1] = 0;
}

// Releases everything the picture owns but keeps tag, ap and mp, so the picture can be filled
// again. Both Destr_PIC and sCopy_PIC rely on this.
void ClearPIC(PIC *pic) {
  CheckPIC(pic);
  if (pic->name) Free_MP(pic->mp, pic->name);
  if (pic->block1) Free_MP(pic->mp, pic->block1);
  if (pic->block2) Free_MP(pic->mp, pic->block2);
  if (pic->stream) Destr_SR(pic->stream);
  for (int i = 0; i < 2; ++i) {
    pic->locked[i] = 0;  // a locked image is unlocked before it goes
    if (pic->images[i]) Free_MP(pic->mp, pic->images[i]);
  }
  Reset(pic);
}

// count bytes of the pool copied from source; null when count is 0 or the
// pool has no room (*failed then says which).
template <typename T>
T *Copy(MP *mp, const void *source, int32_t count, bool *failed) {
  // A null source or a count <= 0 gives null without setting *failed, so an absent block is not a
  // failure.
  if (!source || count <= 0) return nullptr;
  void *block = IAlloc_MP(mp, count, "sCopy_PIC", __FILE__, __LINE__, 0);
  if (!block) {
    *failed = true;
    return nullptr;
  }
  std::memcpy(block, source, static_cast<size_t>(count));
  return static_cast<T *>(block);
}

}  // namespace

PIC *hCreat_PIC(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *pic = static_cast<PIC *>(IAlloc_MP(mp, sizeof(PIC), "hCreat_PIC", __FILE__, __LINE__, 0));
  if (!pic) return nullptr;
  // The memset zeroes every field before Reset sets the defaults, such as properties[2] = 1.
  std::memset(pic, 0, sizeof *pic);
  pic->tag = kTag_PIC;
  pic->ap = ap;
  pic->mp = mp;
  Reset(pic);
  return pic;
}

void Destr_PIC(PIC *pic) {
  TRACE_FRAME();
  // The owned blocks come from the same pool as the picture, so they are freed before the
  // picture's own block.
  ClearPIC(pic);
  pic->tag = 0;
  Free_MP(pic->mp, pic);
}

int16_t fTestHandle_PIC(const void *handle) {
  int32_t word = 0;
  // A nonzero status from sSafeRead_SYS means the handle's first word could not be read, and the
  // result is 0.
  return sSafeRead_SYS(handle, &word) == 0 && static_cast<uint32_t>(word) == kTag_PIC ? 1 : 0;
}

const char *pcName_PIC(PIC *pic) {
  CheckPIC(pic);
  return pic->name ? pic->name : "";
}

int16_t sGenDisplayText_PIC(PIC *pic, char *text, int32_t size) {
  CheckPIC(pic);
  Assert_SYS(text != nullptr);
  strcpy_GS(text, pcName_PIC(pic), size);
  return 0;
}

int16_t sSet_PIC(PIC *pic, const char *name, const void *block1, int32_t count1, const void *block2,
                 int32_t count2) {
  TRACE_FRAME();
  CheckPIC(pic);
  bool failed = false;
  // The copy includes the terminating zero. For "ab" that is 3 bytes.
  char *n = name ? Copy<char>(pic->mp, name, static_cast<int32_t>(std::strlen(name) + 1), &failed) : nullptr;
  uint8_t *b1 = Copy<uint8_t>(pic->mp, block1, count1, &failed);
  uint8_t *b2 = Copy<uint8_t>(pic->mp, block2, count2, &failed);
  // All three copies exist before any old field is freed, so on failure the new copies are dropped
  // and the picture keeps its old name and blocks.
  if (failed) {
    for (void *p : {static_cast<void *>(n), static_cast<void *>(b1), static_cast<void *>(b2)})
      if (p) Free_MP(pic->mp, p);
    return 1;
  }
  if (pic->name) Free_MP(pic->mp, pic->name);
  if (pic->block1) Free_MP(pic->mp, pic->block1);
  if (pic->block2) Free_MP(pic->mp, pic->block2);
  pic->name = n;
  pic->block1 = b1;
  // The count follows the block. A null block1 with count1 5 stores count1 0.
  pic->count1 = b1 ? count1 : 0;
  pic->block2 = b2;
  pic->count2 = b2 ? count2 : 0;
  return 0;
}

int16_t sCopy_PIC(PIC *dst, PIC *src) {
  TRACE_FRAME();
  Assert_SYS(dst != nullptr && src != nullptr);
  CheckPIC(dst);
  // This check comes before ClearPIC, which would otherwise free the source's own data.
  if (dst == src) return 0;
  CheckPIC(src);
  // dst is cleared before anything is copied, so its old blocks are released whatever follows.
  ClearPIC(dst);
  if (sExtCopy_SR(&dst->stream, &src->stream) != 0) return 1;
  bool failed = false;
  if (src->name) dst->name = Copy<char>(dst->mp, src->name, static_cast<int32_t>(std::strlen(src->name) + 1), &failed);
  dst->block1 = Copy<uint8_t>(dst->mp, src->block1, src->count1, &failed);
  dst->block2 = Copy<uint8_t>(dst->mp, src->block2, src->count2, &failed);
  if (failed) return 1;
  // The properties and counts are copied only after every block copy has succeeded.
  std::memcpy(dst->properties, src->properties, sizeof dst->properties);
  dst->count1 = src->count1;
  dst->count2 = src->count2;
  return 0;
}

int16_t sSerial_PIC(PIC *pic, IBF *bf) {
  TRACE_FRAME();
  CheckPIC(pic);
  Assert_SYS(bf != nullptr);
  if (!pic->block1) return 1;
  const int32_t nameCount = pic->name ? static_cast<int32_t>(std::strlen(pic->name) + 1) : 0;
  // The ten header words are: marker, tag, version, the four properties, the name byte count with
  // its zero, count1, and count2 (0 without a second block). The raw bytes of the name, block1 and
  // block2 follow.
  int32_t words[10] = {static_cast<int32_t>(kObjectMarker_XDR),
                       static_cast<int32_t>(kTag_PIC),
                       kVersion,
                       pic->properties[0],
                       pic->properties[1],
                       pic->properties[2],
                       pic->properties[3],
                       nameCount,
                       pic->count1,
                       pic->block2 ? pic->count2 : 0};
  // On failure the file goes back to this position and Clean_SR discards the partial stream.
  const int64_t origin = bf->xTell();
  // The stream is created on first write and kept on the picture.
  if (!pic->stream && !(pic->stream = hCreat_SR(pic->ap, "PIC"))) return 1;
  XDR xdrs{};
  // fail ends the coder only once xdrBF_create has started it.
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    bf->xSeek(origin, 0);
    Clean_SR(pic->stream);
    return 1;
  };
  if (sStartWrite_SR(pic->stream, bf) != 0 || sStartWriteBlock_SR(pic->stream) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  if (!HeaderWords_MAPS(&xdrs, words, 10)) return fail();
  if (nameCount > 0 && bf->sWrite(pic->name, nameCount) != 0) return fail();
  if (bf->sWrite(pic->block1, pic->count1) != 0) return fail();
  if (pic->block2 && pic->count2 > 0 && bf->sWrite(pic->block2, pic->count2) != 0) return fail();
  if (sEndWriteBlock_SR(pic->stream) != 0 || sEndWrite_SR(pic->stream) != 0) return fail();
  EndCoder_MAPS(&xdrs);
  return 0;
}

PIC *hCreatS_PIC(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  PIC *pic = hCreat_PIC(ap);
  if (!pic) return nullptr;
  const int64_t origin = bf->xTell();
  // The stream may be null. Then the header is read bare, and every stream step below is skipped.
  SR *stream = hCreatBF_SR(bf, "PIC");
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> PIC * {
    if (coder) EndCoder_MAPS(&xdrs);
    if (stream) Destr_SR(stream);
    Destr_PIC(pic);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  auto bad = [&]() -> PIC * {
    RegistErr_AP(ap, 25321, "hCreatS_PIC");
    SetParmS_AP(ap, "%1", "Document");
    return fail();
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, 0);
  coder = true;
  int32_t words[10] = {};
  // The marker and tag must match. A newer version is treated as a bad document.
  if (!HeaderWords_MAPS(&xdrs, words, 10) || static_cast<uint32_t>(words[0]) != kObjectMarker_XDR ||
      static_cast<uint32_t>(words[1]) != kTag_PIC || words[2] > kVersion)
    return bad();
  // The counts must fit what the block (or, bare, the file) still holds
  // before anything is allocated for them.
  const int64_t left = xBytesLeft_MAPS(stream, bf);
  // A negative result means the space left is unknown. That is a failure with no 25321 record.
  if (left < 0) return fail();
  const int32_t nameCount = words[7], count1 = words[8], count2 = words[9];
  // The sum is taken in 64 bits, so three large 32-bit counts cannot wrap. With 100 bytes left,
  // the counts 5, 90 and 10 give 105 > 100, which is rejected.
  if (nameCount < 0 || count1 < 0 || count2 < 0 ||
      static_cast<int64_t>(nameCount) + count1 + count2 > left)
    return bad();
  auto read = [&](int32_t count, uint8_t **block) {
    // A zero count leaves the block null and succeeds.
    if (count == 0) return true;
    *block = static_cast<uint8_t *>(IAlloc_MP(pic->mp, count, "hCreatS_PIC", __FILE__, __LINE__, 0));
    return *block && bf->sRead(*block, count) == 0;
  };
  uint8_t *name = nullptr;
  if (!read(nameCount, &name)) {
    // The picture does not own the name yet, so it is freed here. After the next line, Destr_PIC
    // in fail frees it.
    if (name) Free_MP(pic->mp, name);
    return fail();
  }
  pic->name = reinterpret_cast<char *>(name);
  // The name must end in a zero byte so that pcName_PIC returns terminated text.
  if (nameCount > 0 && name[nameCount - 1] != 0) return bad();
  if (!read(count1, &pic->block1) || !read(count2, &pic->block2)) return fail();
  pic->count1 = count1;
  pic->count2 = count2;
  std::memcpy(pic->properties, &words[3], sizeof pic->properties);
  if (stream && (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0)) return fail();
  EndCoder_MAPS(&xdrs);
  // The stream goes onto the picture only after success. Before that, fail destroys it.
  pic->stream = stream;
  return pic;
}
