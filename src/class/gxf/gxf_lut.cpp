// The type map of a script's data area: from the static and symbol tables
// and the byte code, or from a lookup table.
#include <cstring>

#include "ap/ap.h"
#include "gxf/gxf.h"
#include "gxf/gxf_local.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Width kinds of a map byte (bits 0 to 2).
constexpr uint8_t kUnknown = 1;
constexpr uint8_t kFour = 2;
constexpr uint8_t kEight = 4;
// Bit 4: the value comes from the symbol table, the lookup table or the code.
constexpr uint8_t kNamed = 0x10;

void BadOffset(AP *ap, const char *from) {
  RegistErr_AP(ap, 21032, "sFillLUT_GXF");
  SetParmS_AP(ap, "%1", from);
}

}  // namespace

int16_t sFillLUT_GXF(AP *ap, uint8_t *map, int32_t dataSize, const GXFSTATIC *statics, int32_t staticCount,
                     const GXFSYMBOL *symbols, int32_t symbolCount, const uint8_t *code, int32_t codeSize) {
  TRACE_FRAME();
  Assert_SYS(map != nullptr && dataSize >= 0 && staticCount >= 0 && symbolCount >= 0 && codeSize >= 0);
  Assert_SYS((statics || staticCount == 0) && (symbols || symbolCount == 0) && (code || codeSize == 0));
  std::memset(map, 0, static_cast<size_t>(dataSize) + 8);
  int32_t limit = 0;
  for (int32_t i = 0; i < staticCount; ++i) {
    const int32_t offset = statics[i].offset;
    if (offset < 0 || offset >= dataSize) {
      BadOffset(ap, "symbol table");
      return 1;
    }
    const int32_t kind = statics[i].type & 7;
    if (kind == 0 || kind == 3) map[offset] = kFour;
    else if (kind == 1) map[offset] = kEight;
    if (offset > limit) limit = offset;
  }
  for (int32_t i = 0; i < symbolCount; ++i) {
    const int32_t offset = symbols[i].offset;
    if (offset < 0 || offset >= dataSize) {
      BadOffset(ap, "static name table");
      return 1;
    }
    const int32_t kind = symbols[i].type & 7;
    if (kind == 0 || kind == 3) map[offset] = kNamed | kFour;
    else if (kind == 1) map[offset] = kNamed | kEight;
    if (offset > limit) limit = offset;
  }

  // The walk over the code marks the temporaries above the declared limit.
  for (int64_t at = 0; at < codeSize;) {
    if (at + 4 > codeSize) {
      BadOffset(ap, "temporary data section");
      return 1;
    }
    const gxf_code::Instr &marks = gxf_code::kTable[code[at]];
    const int32_t words = code[at + 1];
    if (marks.least == 0 || words < marks.least || at + int64_t{words} * 4 > codeSize) {
      BadOffset(ap, "temporary data section");
      return 1;
    }
    for (int32_t w = 1; w < words; ++w) {
      const uint8_t mark = w == 1 ? marks.at4 : w == 2 ? marks.at8 : w == 3 ? marks.at12 : marks.rest;
      if (mark == 0) continue;
      uint32_t word;
      std::memcpy(&word, code + at + 4 * w, 4);
      const int64_t offset = word & 0x3FFFFFFF;
      const int64_t width = (mark & 7) == kEight ? 8 : 4;
      if (offset + width > dataSize) {
        BadOffset(ap, "temporary data section");
        return 1;
      }
      if (offset > limit && (map[offset] & (kFour | kEight)) == 0) map[offset] = mark;
    }
    at += int64_t{words} * 4;
  }

  // Widths the code left open are decided by what follows them.
  for (int64_t at = limit; at < dataSize;) {
    const int32_t kind = map[at] & 7;
    if (kind == kUnknown) {
      if (at + 4 == dataSize || (map[at + 4] & 7) != 0) {
        map[at] = kNamed | kFour;
      } else if (at + 8 == dataSize || (at + 8 < dataSize && (map[at + 8] & 7) != 0)) {
        map[at] = kNamed | kEight;
      } else {
        BadOffset(ap, "unkown GXLUT");
        return 1;
      }
      continue;
    }
    at += kind == kFour ? 4 : kind == kEight ? 8 : 1;
  }
  return 0;
}

int16_t sFillLUT2_GXF(AP *ap, uint8_t *map, int32_t dataSize, const GXFLOOKUP *lookup, int32_t lookupCount) {
  TRACE_FRAME();
  Assert_SYS(map != nullptr && dataSize >= 0 && lookupCount >= 0 && (lookup || lookupCount == 0));
  std::memset(map, 0, static_cast<size_t>(dataSize));
  for (int32_t i = 0; i < lookupCount; ++i) {
    const int64_t offset = lookup[i].offset;
    const int32_t kind = lookup[i].word & 7;
    int64_t repeat = (lookup[i].word >> 3) & 0x7FFFFFF;
    if (repeat == 0 || kind > 1) repeat = 1;
    const int64_t step = kind == 1 ? 8 : 4;
    // A run must hold its values inside the data; a plain mark only its
    // first byte.
    const int64_t end = kind <= 1 || kind == 3 ? offset + repeat * step : offset + 1;
    if (offset < 0 || offset >= dataSize || end > dataSize) {
      RegistErr_AP(ap, 21032, "sFillLUT2_GXF");
      SetParmS_AP(ap, "%1", "LUT table");
      return 1;
    }
    const uint8_t code = kind == 0 || kind == 3 ? kNamed | kFour : kind == 1 ? kNamed | kEight : 0;
    for (int64_t r = 0; r < repeat; ++r) map[offset + r * step] = code;
  }
  return 0;
}
