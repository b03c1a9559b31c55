// Records read from any bytes through a stream layer and a stream-buffer
// object, in the byte order the first input byte picks: every record read
// whole, written back in the same order, gives back the bytes it came from
// (the filler as zeros), and a short record ends the stream.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "bfb/bfb.h"
#include "fuzz_support.h"
#include "iob/iobfdr.h"

namespace {

struct Rec {
  char name[3];
  uint8_t byte;
  int16_t shorts[2];
  int32_t longs[2];
  float single;
  double doubles[2];
};

const FDR kTable[] = {{9, offsetof(Rec, doubles), 2}, {0, offsetof(Rec, name), 3}, {10, 0, 2},
                      {3, offsetof(Rec, byte), 1},    {5, offsetof(Rec, shorts), 2}, {12, 0, 7},
                      {7, offsetof(Rec, longs), 2},   {8, offsetof(Rec, single), 1}, {0, 0, 0}};
constexpr int32_t kBytes = 16 + 3 + 2 + 1 + 4 + 8 + 4;
constexpr size_t kFillerAt = 19;


int16_t Append(void *user, int32_t count, const void *buffer) {
  static_cast<std::string *>(user)->append(static_cast<const char *>(buffer), static_cast<size_t>(count));
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  if (size == 0) return 0;
  bool reversed = data[0] & 1;
  fuzz::Source source{data + 1, size - 1, 0, static_cast<size_t>(1 + data[0] / 2)};
  IBF *in = IBF::ipCreateStream(64, &source, &fuzz::Source::Read, nullptr, nullptr, nullptr);
  std::string back;
  IBF *out = IBF::ipCreateStream(32, &back, nullptr, &Append, nullptr, nullptr);
  if (!in || !out) std::abort();
  BFB *reader = hCreat_BFB(in);
  BFB *writer = hCreat_BFB(out);
  size_t records = 0;
  for (;;) {
    Rec record;
    std::memset(&record, 0, sizeof record);
    int32_t got = reversed ? lReadFieldsRevIOB(&reader->iob, &record, kTable, 0)
                           : lReadFieldsIOB(&reader->iob, &record, kTable, 0);
    if (got != kBytes) {
      if (got > kBytes || (records + 1) * kBytes <= size - 1) std::abort();
      break;
    }
    int32_t put = reversed ? lWriteFieldsRevIOB(&writer->iob, &record, kTable, 0)
                           : lWriteFieldsIOB(&writer->iob, &record, kTable, 0);
    if (put != kBytes) std::abort();
    ++records;
  }
  Destr_BFB(writer);
  out->Destroy();
  Destr_BFB(reader);
  in->Destroy();
  std::string expected(reinterpret_cast<const char *>(data) + 1, records * kBytes);
  for (size_t r = 0; r < records; ++r) expected.replace(r * kBytes + kFillerAt, 2, 2, '\0');
  if (back != expected) std::abort();
  ClearErr_AP(ap);
  return 0;
}
