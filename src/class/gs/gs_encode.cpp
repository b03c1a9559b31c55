// Base-32 and hexadecimal text of bytes, and the CRC-32 of the platform.
#include <zlib.h>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

// RFC 4648 alphabet: the one alphabet of every abort code of the system.
constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

struct CrcTable {
  uint32_t entry[256];
  constexpr CrcTable() : entry() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entry[n] = c;
    }
  }
};
constexpr CrcTable kCrc;

}  // namespace

void BytetoBase32_GS(const unsigned char *bytes, int32_t count, char *text, int32_t) {
  Assert_SYS(count >= 0 && count <= 16392);
  Assert_SYS(text != nullptr);
  static constexpr int kTail[5] = {0, 2, 4, 5, 7};
  int32_t out = 0;
  for (int32_t group = 0; group < count; group += 5) {
    int32_t n = count - group < 5 ? count - group : 5;
    uint64_t bits = 0;
    for (int32_t i = 0; i < 5; ++i) bits = (bits << 8) | (i < n ? bytes[group + i] : 0);
    int chars = n == 5 ? 8 : kTail[n];
    for (int c = 0; c < chars; ++c) text[out++] = kBase32[(bits >> (35 - 5 * c)) & 31];
  }
  text[out] = 0;
}

void BytetoHex_GS(const unsigned char *bytes, int32_t count, char *text, int32_t size) {
  Assert_SYS(bytes != nullptr && text != nullptr);
  Assert_SYS(count > 0 && size >= 2 * count + 1);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int32_t i = 0; i < count; ++i) {
    text[2 * i] = kHex[bytes[i] >> 4];
    text[2 * i + 1] = kHex[bytes[i] & 15];
  }
  text[2 * count] = 0;
}

uint32_t ulCRCUpdate_GS(uint32_t crc, const void *bytes, int32_t count) {
  const auto *p = static_cast<const unsigned char *>(bytes);
  for (int32_t i = 0; i < count; ++i) crc = kCrc.entry[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Long runs (file CRCs) go through zlib's faster CRC-32: zlib inverts
// before and after its update, so inverting around it gives the plain
// update.  ulCRCUpdate_GS stays the table loop that fatal paths can use.
uint32_t ulCRCBuff_GS(uint32_t crc, const void *bytes, int32_t count) {
  TRACE_FRAME();
  if (count <= 0) return crc;
  return ~static_cast<uint32_t>(crc32(~crc, static_cast<const Bytef *>(bytes), static_cast<uInt>(count)));
}
