// The text reader on any bytes, through a memory-pool byte file: the first
// byte chooses a line buffer size, the rest is the text.  Every line is read,
// the line index is built and every line is reached by number, and a
// keyword is searched from the start.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_support.h"
#include "ra/ra.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  AP *ap = fuzz::SharedAp();
  const int32_t bufferSize = 1 + data[0] % 200;
  IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
  if (!file) std::abort();
  file->SetCloseMode(1);  // the memory goes with the file
  if (size > 1 && file->sWrite(data + 1, static_cast<int32_t>(size - 1)) != 0) std::abort();
  file->xSeek(static_cast<int64_t>(0), 0);
  if (RA *reader = hCreatBF_RA(ap, file)) {
    std::vector<char> line(static_cast<size_t>(bufferSize));
    int32_t read = 0;
    while (sGets_RA(reader, line.data(), bufferSize) == 0) {
      if (std::strlen(line.data()) >= static_cast<size_t>(bufferSize)) std::abort();
      ++read;
    }
    int32_t count = Len_RA(reader);
    if (count != read) std::abort();
    for (int32_t n = count - 1; n >= 0; --n) {
      if (Lnset_RA(reader, n) != 0 || sGets_RA(reader, line.data(), bufferSize) != 0) std::abort();
    }
    Lnset_RA(reader, count);
    Lnset_RA(reader, 0);
    sSrch_RA(reader, 0, "#20106", line.data(), bufferSize);
    sPercent_RA(reader);
    Destr_RA(reader);
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
