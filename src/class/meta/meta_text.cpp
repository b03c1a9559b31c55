// Text forms of metadata values: the text of a stored value, a text parsed
// into a value of an attribute's type, a value set from text and a text
// tested against an attribute's rules.  Numbers print and parse through the
// platform's typed-value formatter and scanner, so a value reads the same
// here as anywhere else; every dummy prints as "*".
#include <cctype>
#include <charconv>

#include "gs/gs.h"
#include "meta/meta_local.h"

namespace {

constexpr int32_t kWorkBytes = 1040;

// The scanner's type code of a numeric core type; false for other types.
bool ScanCode(const META *meta, int32_t core, GS_TYPE *code) {
  static constexpr struct {
    MetaPredefined slot;
    GS_TYPE code;
  } kCodes[] = {{kPdI1, kChar_GS},  {kPdU1, kUChar_GS}, {kPdI2, kShort_GS},  {kPdU2, kUShort_GS},
                {kPdI4, kLong_GS},  {kPdU4, kULong_GS}, {kPdI8, kXLong_GS},  {kPdU8, kUXLong_GS},
                {kPdR4, kFloat_GS}, {kPdR8, kDouble_GS}};
  for (const auto &c : kCodes)
    if (meta->tokens[c.slot] == core) {
      *code = c.code;
      return true;
    }
  return false;
}

// The type of an attribute when the attribute and its type are sound.
int32_t AttributeType(META *meta, int32_t attribute) {
  if (!IsKind(meta, attribute, kMetaAttrib)) return -1;
  int32_t type = meta->nodes[attribute].ref;
  return IsKind(meta, type, kMetaType) ? type : -1;
}

// Formats a Long or a Double straight into the caller's buffer, where a text
// too long for it becomes the formatter's overflow mark.  A one-byte buffer
// holds the terminator only.
void FormatInto(char *buffer, int32_t size, const void *value, GS_TYPE type, int16_t format,
                int16_t decimals) {
  if (size < 2) {
    buffer[0] = 0;
    return;
  }
  sFormatStr_GS(buffer, size, value, type, format, decimals);
}

// A 64-bit integer written as plain decimal digits (an optional sign,
// blanks around), read exactly: the scanner reads these types through a
// double, which keeps only 53 bits.  False for any other text and for a
// number outside the type, which the scanner then reads by its own rules.
template <class V>
bool ReadExactInteger(const char *text, void *out) {
  const size_t length = strnlen(text, 255);
  size_t first = 0, last = length;
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  if (first < last && text[first] == '+') ++first;
  if (first == last) return false;
  V v;
  const auto result = std::from_chars(text + first, text + last, v, 10);
  if (result.ec != std::errc() || result.ptr != text + last) return false;
  std::memcpy(out, &v, sizeof v);
  return true;
}

}  // namespace

int16_t sProduceString_META(META *meta, int32_t data, char *buffer, int32_t size) {
  AssertMeta(meta);
  Assert_SYS(buffer != nullptr && size >= 1);
  buffer[0] = 0;
  if (!IsKind(meta, data, kMetaData) || meta->nodes[data].flag == 0) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  const int32_t type = AttributeType(meta, meta->nodes[data].ref);
  if (type == -1) return 1;
  METACACHE *entry = pGetLoadedTypeCacheMETA(meta, type);
  if (!entry) return 1;
  const int32_t *t = meta->tokens;
  const int32_t core = hQueryCoreType_META(meta, type);
  if (core == t[kPdObject]) {
    // The display text comes from the object type's display-text function,
    // called with the live object (loaded from its bytes when needed); a
    // type without usable functions has no text.
    if (!entry->usable || !entry->functions[kObjText]) return 1;
    if (meta->nodes[data].flag != kMetaLiveObject && sLoadObjectMETA(meta, data) != 0) return 1;
    entry = pGetLoadedTypeCacheMETA(meta, type);  // loading may have moved the table
    if (!entry) return 1;
    return ObjectFunctionMETA<MetaTextFn>(entry, kObjText)(meta->nodes[data].value.live.object, buffer, size);
  }
  if (core == t[kPdString]) {
    const char *text = pGetNodeStringMETA(meta, data);
    if (!text) return 1;
    strcpy_GS(buffer, text, size);
    return 0;
  }
  // A fixed-width value must hold all of its bytes: a shorter one in a
  // damaged store is not read past its end.
  GS_TYPE code = -1;
  const bool numeric = ScanCode(meta, core, &code);
  const int32_t width = numeric ? kTypeSize_GS[code] : core == t[kPdEnum] ? 4 : 0;
  if (width == 0) return 1;
  if (lQueryDataSize_META(meta, data) < width) return 1;
  const void *bytes = pGetData_META(meta, data);
  if (!bytes) return 1;
  uint8_t value[8];
  std::memcpy(value, bytes, width);
  char work[kWorkBytes];
  work[0] = 0;
  switch (numeric ? code : -1) {
    case kChar_GS:
    case kShort_GS:
    case kUShort_GS:
    case kLong_GS:
    case kUChar_GS: {
      // Widened to a Long, the type's dummy becoming the Long dummy.
      int32_t v;
      if (code == kUChar_GS) v = value[0] == GS_U1DM ? kMetaLongDummy : value[0];
      else if (code == kLong_GS) std::memcpy(&v, value, 4);
      else v = lConvert_GS(value, code);
      FormatInto(buffer, size, &v, kLong_GS, 0, 0);
      return 0;
    }
    case kFloat_GS:
    case kDouble_GS: {
      double d;
      if (code == kFloat_GS) d = dConvert_GS(value, kFloat_GS);
      else std::memcpy(&d, value, 8);
      FormatInto(buffer, size, &d, kDouble_GS, kFormatNice_GS, 18);
      return 0;
    }
    case kULong_GS: {
      uint32_t v;
      std::memcpy(&v, value, 4);
      if (v == GS_U4DM) strcpy_GS(work, "*", sizeof work);
      else snprintf_GS(work, sizeof work, "%lu", static_cast<unsigned long>(v));
      break;
    }
    case kXLong_GS: {
      int64_t v;
      std::memcpy(&v, value, 8);
      if (v == GS_S8DM) strcpy_GS(work, "*", sizeof work);
      else snprintf_GS(work, sizeof work, "%I64d", v);
      break;
    }
    case kUXLong_GS: {
      uint64_t v;
      std::memcpy(&v, value, 8);
      if (v == GS_U8DM) strcpy_GS(work, "*", sizeof work);
      else snprintf_GS(work, sizeof work, "%I64u", v);
      break;
    }
    default: {  // Enum
      uint32_t v;
      std::memcpy(&v, value, 4);
      const char *name = pcEnumName_META(meta, type, v);
      strcpy_GS(work, name ? name : "[Invalid Enum Value]", sizeof work);
      break;
    }
  }
  strcpy_GS(buffer, work, size);
  return 0;
}

int16_t sConvertStringMETA(META *meta, int32_t attribute, const char *text, void **value, int32_t *bytes,
                           int16_t report) {
  AssertMeta(meta);
  Assert_SYS(text != nullptr && value != nullptr && *value != nullptr && bytes != nullptr);
  if (!IsKind(meta, attribute, kMetaAttrib)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  const int32_t type = AttributeType(meta, attribute);
  if (type == -1) return 1;
  if (!pGetLoadedTypeCacheMETA(meta, type)) return 1;
  const int32_t *t = meta->tokens;
  const int32_t core = hQueryCoreType_META(meta, type);
  GS_TYPE code = -1;
  if (ScanCode(meta, core, &code)) {
    // Scanned aside and copied whole: a text that is no number gives the
    // type's dummy, never a partly written value.
    uint8_t scanned[8];
    const bool exact = (code == kXLong_GS && ReadExactInteger<int64_t>(text, scanned)) ||
                       (code == kUXLong_GS && ReadExactInteger<uint64_t>(text, scanned));
    if (!exact && sScan_GS(text, scanned, code, 0) != 0) Dummy_GS(scanned, code);
    std::memcpy(*value, scanned, kTypeSize_GS[code]);
    *bytes = kTypeSize_GS[code];
    return 0;
  }
  if (core == t[kPdString]) {
    const size_t n = std::strlen(text);
    if (n >= static_cast<size_t>(INT32_MAX)) return 1;
    *value = const_cast<char *>(text);
    *bytes = static_cast<int32_t>(n) + 1;
    return 0;
  }
  if (core == t[kPdEnum]) {
    const uint32_t number = ulEnumValue_META(meta, type, text);
    if (number == 0xFFFFFFFFu) {
      if (report) {
        RegistErr_AP(meta->ap, 29907, "sConvertStringMETA");
        SetParmS_AP(meta->ap, "%1", text);
        SetParmS_AP(meta->ap, "%2", NameOf(meta, attribute));
      }
      return 1;
    }
    std::memcpy(*value, &number, 4);
    *bytes = 4;
    return 0;
  }
  if (report) {
    RegistErr_AP(meta->ap, 29906, "sConvertStringMETA");
    SetParmS_AP(meta->ap, "%1", NameOf(meta, attribute));
  }
  return 1;
}

int16_t sSetString_META(META *meta, int32_t object, int32_t attribute, const char *text) {
  AssertMeta(meta);
  Assert_SYS(text != nullptr);
  alignas(8) uint8_t local[4096];
  void *value = local;
  int32_t bytes = 0;
  if (sConvertStringMETA(meta, attribute, text, &value, &bytes, 1) != 0) return 1;
  return hCreateValidData_META(meta, object, attribute, value, bytes) == -1 ? 1 : 0;
}

int16_t bValidString_META(META *meta, int32_t attribute, const char *text) {
  AssertMeta(meta);
  Assert_SYS(text != nullptr);
  alignas(8) uint8_t local[4096];
  void *value = local;
  int32_t bytes = 0;
  if (sConvertStringMETA(meta, attribute, text, &value, &bytes, 0) != 0) return 0;
  return bValidData_META(meta, attribute, value, bytes, 0) == 1 ? 1 : 0;
}
