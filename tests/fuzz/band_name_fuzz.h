// Shared piece of the band and aggregate harnesses: finds a band whose
// name runs past what holds it.
//
// hCreatSEx_BAND refuses a band whose name length runs past its block, or
// past the end of a bare stream, without an error record yet (the record
// is being added to the band reader separately; the aggregate holding such
// a band is refused as silently).  Until then the harnesses let a silent
// refusal pass for exactly those inputs, and demand a record for all
// others.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

inline int32_t LittleWord(const uint8_t *at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

// True when the bytes hold a band header (marker, "BAND", version 0) whose
// name length is one the reader takes but longer than the bytes after the
// header, or than what is left of the block header nearest before it.
inline bool BandNameRunsPast(const uint8_t *data, size_t size) {
  static const uint8_t kHeader[12] = {0x00, 0x1A, 0xCC, 0xFF, 'B', 'A', 'N', 'D', 0, 0, 0, 0};
  static const uint8_t kBlock[4] = {0xFF, 0x00, 0xE1, 0x1E};
  for (size_t at = 0; at + 20 <= size; ++at) {
    if (std::memcmp(data + at, kHeader, sizeof kHeader) != 0) continue;
    const int64_t length = LittleWord(data + at + 16);
    if (length < 0 || length >= 1040) continue;
    int64_t left = static_cast<int64_t>(size - (at + 20));
    for (size_t b = at >= 32 ? at - 32 + 1 : 0; b-- > 0;)
      if (std::memcmp(data + b, kBlock, sizeof kBlock) == 0) {
        const int64_t end = static_cast<int64_t>(b) + 32 + LittleWord(data + b + 4);
        left = std::min(left, end - static_cast<int64_t>(at + 20));
        break;
      }
    if (length > left) return true;
  }
  return false;
}

}  // namespace fuzz
