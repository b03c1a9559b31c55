// Fuzz harness: the LZ coder and its decoder on arbitrary bytes.  The bytes
// are coded into a destination two bytes longer than they are (the longest
// payload; the coder may never write past it) and must decode to themselves;
// they are also read as a payload, for an expected length taken from the
// first two bytes, into a destination of exactly that length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gs/compgs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  const auto n = static_cast<int32_t>(size);
  // Heap blocks of the exact sizes, so that any write past them is caught.
  std::vector<unsigned char> coded(size + 2), back(size);
  const int32_t m = lCompressLZ_GS(data, n, coded.data());
  if (m >= 0) {
    if (m > n + 2) std::abort();
    if (sDeCompressLZ_GS(coded.data(), m, back.data(), n) != 0) std::abort();
    if (size > 0 && std::memcmp(back.data(), data, size) != 0) std::abort();
  } else if (m != -1) {
    std::abort();
  }
  if (size >= 2) {
    const int32_t expected = data[0] | (data[1] << 8);
    std::vector<unsigned char> out(static_cast<size_t>(expected));
    const int16_t verdict = sDeCompressLZ_GS(data + 2, n - 2, out.data(), expected);
    if (verdict != 0 && verdict != 1) std::abort();
  }
  return 0;
}
