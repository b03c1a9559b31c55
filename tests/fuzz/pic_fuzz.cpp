// The picture reader on any bytes, wrapped in the "PIC" stream or bare: a
// refused input leaves the byte file where it was; a picture that reads is
// written again and reads back with the same name, properties and blocks,
// and its copy writes the same bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_support.h"
#include "pic/pic.h"

namespace {

IBF *MemoryFile() {
  IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
  if (!file) std::abort();
  file->SetCloseMode(1);  // the memory goes with the file
  return file;
}

bool Same(const PIC *a, const PIC *b) {
  auto block = [](const uint8_t *x, const uint8_t *y, int32_t n) {
    return (x == nullptr) == (y == nullptr) && (n == 0 || !x || std::memcmp(x, y, static_cast<size_t>(n)) == 0);
  };
  return std::strcmp(a->name ? a->name : "", b->name ? b->name : "") == 0 &&
         std::memcmp(a->properties, b->properties, sizeof a->properties) == 0 && a->count1 == b->count1 &&
         a->count2 == b->count2 && block(a->block1, b->block1, a->count1) && block(a->block2, b->block2, a->count2);
}

// The picture's stream as bytes.
std::string Written(PIC *pic) {
  IBF *out = MemoryFile();
  if (sSerial_PIC(pic, out) != 0) std::abort();
  std::string bytes(static_cast<size_t>(out->xTell()), '\0');
  out->xSeek(static_cast<int64_t>(0), 0);
  if (!bytes.empty() && out->sRead(bytes.data(), static_cast<int32_t>(bytes.size())) != 0) std::abort();
  out->Destroy();
  return bytes;
}

// The bytes with the stamps of the stream header and of its block headers
// (the writer's own) zeroed; the blocks' contents stay as they are.
std::string Unstamped(std::string bytes) {
  auto word = [&](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  if (bytes.size() < 32 || word(0) != 0x0FF000FFu) return bytes;
  std::memset(bytes.data() + 8, 0, 4);
  for (size_t at = 32; at + 32 <= bytes.size() && word(at) == 0x1EE100FFu; at += 32 + word(at + 4))
    std::memset(bytes.data() + at + 8, 0, 4);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = MemoryFile();
  if (size > 0 && file->sWrite(data, static_cast<int32_t>(size)) != 0) std::abort();
  file->xSeek(static_cast<int64_t>(0), 0);
  PIC *pic = hCreatS_PIC(file);
  if (!pic) {
    if (file->xTell() != 0) std::abort();
  } else if (pic->block1) {
    // Only a picture with a first block is written.
    const std::string bytes = Written(pic);
    IBF *in = MemoryFile();
    if (in->sWrite(bytes.data(), static_cast<int32_t>(bytes.size())) != 0) std::abort();
    in->xSeek(static_cast<int64_t>(0), 0);
    PIC *again = hCreatS_PIC(in);
    if (!again || !Same(again, pic)) std::abort();
    PIC *copy = hCreat_PIC(ap);
    if (!copy || sCopy_PIC(copy, pic) != 0 || !Same(copy, pic) || Unstamped(Written(copy)) != Unstamped(Written(pic))) std::abort();
    Destr_PIC(copy);
    Destr_PIC(again);
    in->Destroy();
  }
  if (pic) Destr_PIC(pic);
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
