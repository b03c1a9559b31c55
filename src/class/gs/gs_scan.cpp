// Scanning of typed values, times, dates and angles.
#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gs/gs.h"
#include "gs/gs_typed.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kWorkSize = 256;
constexpr const char *kDateSeparators = "/ ,.:\\-";
constexpr const char *kAngleSeparators = ":., /\\";

int16_t Style(int16_t format) { return static_cast<int16_t>((format >> 4) & 15); }

// Copies the text into the work buffer of kWorkSize bytes; true, with the
// Double dummy in out, when it is empty or the dummy mark.
bool CopiedDummy(const char *text, char *work, double *out) {
  strcpy_GS(work, text, kWorkSize);
  if (work[0] != 0 && work[0] != '*') return false;
  *out = GS_R8DM;
  return true;
}

int16_t Unreadable(double *out) {
  *out = GS_R8DM;
  return 1;
}

// A long field: empty reads as 0; a field of one character counts tens
// when tens is set.
bool ReadLong(const std::string &field, bool tens, int32_t *value) {
  int32_t v = 0;
  if (sAtol_GS(field.c_str(), &v) != 0) return false;
  // A dummy ("*") is no count of hours, minutes or degrees: the field fails
  // rather than entering the sum (or the tens rule) as a number.
  if (v == GS_S4DM) return false;
  if (tens && field.size() == 1) v *= 10;
  *value = v;
  return true;
}

// A real field of seconds: empty reads as 0; one character counts tens.
bool ReadSeconds(const std::string &field, double *value) {
  double v = 0.0;
  if (sAtod_GS(field.c_str(), &v) != 0 || v == GS_R8DM) return false;
  if (field.size() == 1) v *= 10.0;
  *value = v;
  return true;
}

// The leading digits of a token as a long, held below a thousand million.
int32_t LeadingDigits(const char *token) {
  int32_t v = 0;
  // Nine digits cannot overflow; a tenth holds the value at the limit.
  for (; *token >= '0' && *token <= '9'; ++token)
    v = v >= 100000000 ? 999999999 : v * 10 + (*token - '0');
  return v;
}

// Hexadecimal as the run-time library's "%lx" reads it: white space, a
// sign, an optional "0x" and at least one digit; a value beyond 32 bits is
// held at all bits set.
bool ReadHex(const char *text, int32_t *value) {
  const char *p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
    p += 2;
  uint64_t v = 0;
  const char *start = p;
  for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
    int digit = *p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10;
    v = std::min<uint64_t>(v * 16 + static_cast<uint64_t>(digit), 0xFFFFFFFFu);
  }
  if (p == start) return false;
  uint32_t bits = static_cast<uint32_t>(v);
  if (negative) bits = 0u - bits;
  *value = static_cast<int32_t>(bits);
  return true;
}

// Hours, minutes and seconds fields of a time text by its style.
void SplitTime(const std::string &t, int16_t style, std::string *h, std::string *m,
               std::string *s) {
  size_t n = t.size();
  if (style == 2) {
    static constexpr int8_t kWidths[8][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 2, 0},
                                             {2, 2, 0}, {1, 2, 2}, {2, 2, 2}, {2, 2, -1}};
    const int8_t *w = kWidths[std::min<size_t>(n, 7)];
    *h = t.substr(0, static_cast<size_t>(w[0]));
    *m = t.substr(static_cast<size_t>(w[0]), static_cast<size_t>(w[1]));
    if (w[2] != 0) *s = t.substr(static_cast<size_t>(w[0] + w[1]));
    return;
  }
  size_t sep = t.find_first_not_of("+-0123456789");
  *h = t.substr(0, sep);
  if (sep == std::string::npos) return;
  std::string rest = t.substr(sep + 1);
  if (style == 0) {
    size_t next = rest.find(t[sep]);
    *m = rest.substr(0, next);
    if (next != std::string::npos) *s = rest.substr(next + 1);
    return;
  }
  *m = rest.substr(0, 2);
  if (rest.size() <= 2) return;
  *s = rest.substr(2);
  if (s->size() >= 3) s->insert(s->begin() + 2, '.');
}

// The fraction of a second whose digits are the token.
bool ReadFraction(const char *digits, double *value) {
  std::string text = std::string("0.") + digits;
  double v = 0.0;
  if (sAtod_GS(text.c_str(), &v) != 0) return false;
  *value = v;
  return true;
}

// Degrees and decimal minutes, "dmm.ffff" (style 3 of angles).
bool ReadDegreesMinutes(std::string t, int32_t *d, int32_t *m, double *s) {
  size_t first = t.find('.');
  if (first != std::string::npos) {
    size_t second = t.find('.', first + 1);
    if (second != std::string::npos) {
      // d.mm.ff is dmm.ff
      t.erase(second, 1);
      t.erase(first, 1);
      first = std::min(first + 2, t.size());
      t.insert(t.begin() + static_cast<std::ptrdiff_t>(first), '.');
    }
  }
  std::string degrees, minutes, tenThousandths;
  if (first != std::string::npos) {
    std::string before = t.substr(0, first);
    if (before.size() <= 2) {
      minutes = before;
    } else {
      degrees = before.substr(0, before.size() - 2);
      minutes = before.substr(before.size() - 2);
    }
    tenThousandths = t.substr(first + 1, 4);
    tenThousandths.append(4 - tenThousandths.size(), '0');
  } else {
    size_t n = t.size();
    size_t tail = std::min<size_t>(n, 4);
    tenThousandths = t.substr(n - tail);
    std::string head = t.substr(0, n - tail);
    if (head.size() <= 2) {
      minutes = head;
    } else {
      degrees = head.substr(0, head.size() - 2);
      minutes = head.substr(head.size() - 2);
    }
  }
  int32_t f = 0;
  if (!ReadLong(degrees, false, d) || !ReadLong(minutes, false, m) ||
      !ReadLong(tenThousandths, false, &f))
    return false;
  *s = f * 0.006;
  return true;
}

// Stores a long into an integer type: within the type's ordinary range as
// it is, else the dummy.  ULong takes the bit pattern of any long.
void StoreLong(void *out, GS_TYPE type, int32_t v) {
  if (v == GS_S4DM) {
    Dummy_GS(out, type);
    return;
  }
  typed::WithType(type, [&](auto tag) {
    using T = decltype(tag);
    if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>) {
      typed::Store(out, static_cast<T>(v));
    } else if constexpr (!typed::kIsReal<T> && sizeof(T) <= 2) {
      using L = typed::Traits<T>;
      if (v >= L::lo && v <= L::hi) typed::Store(out, static_cast<T>(v));
      else Dummy_GS(out, type);
    }
  });
}

// Stores a double into a real or 64-bit type.
void StoreReal(void *out, GS_TYPE type, double v) {
  if (v == GS_R8DM || std::isnan(v)) {
    Dummy_GS(out, type);
    return;
  }
  switch (type) {
    case kFloat_GS:
    case kDouble_GS: {
      double d = v > GS_R8MX ? GS_R8MX : v < GS_R8MN ? GS_R8MN : std::fabs(v) < 1.0e-32 ? 0.0 : v;
      if (type == kDouble_GS) typed::Store(out, d);
      else typed::Store(out, static_cast<float>(d));
      return;
    }
    case kXLong_GS: {
      int64_t x;
      if (v == -typed::kTwo63) x = GS_S8DM;
      else if (v >= typed::kTwo63) x = GS_S8MX;
      else if (v < -typed::kTwo63) x = GS_S8MN;
      else x = static_cast<int64_t>(v);
      typed::Store(out, x);
      return;
    }
    default: {  // UXLong; from 2^63 up the conversion is an unsigned one
      uint64_t x;
      if (v == typed::kTwo64) x = GS_U8DM;
      else if (v > typed::kTwo64) x = GS_U8MX;
      else if (v < 0.0) x = 0;
      else x = static_cast<uint64_t>(v);
      typed::Store(out, x);
      return;
    }
  }
}

}  // namespace

int16_t sScanTimeGS(const char *text, int16_t format, double *out) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr && out != nullptr);
  const int16_t style = Style(format);
  Assert_SYS(style <= 2);
  char work[kWorkSize];
  if (CopiedDummy(text, work, out)) return 0;
  std::string h, m, s;
  SplitTime(work, style, &h, &m, &s);
  int32_t hours = 0, minutes = 0;
  double seconds = 0.0;
  if (!ReadLong(h, false, &hours) || !ReadLong(m, true, &minutes) || !ReadSeconds(s, &seconds))
    return Unreadable(out);
  *out = dMakeTime_GS(hours, minutes, seconds);
  return 0;
}

int16_t sScanGrapGS(const char *text, int16_t format, double *out) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr && out != nullptr);
  const int16_t style = Style(format);
  Assert_SYS(style <= 3);
  char work[kWorkSize];
  if (CopiedDummy(text, work, out)) return 0;
  bool negative = false;
  int32_t degrees = 0, minutes = 0, seconds = 0;
  double fraction = 0.0;
  if (style == 3) {
    negative = std::strchr(work, '-') != nullptr;
    if (!ReadDegreesMinutes(work + (negative ? 1 : 0), &degrees, &minutes, &fraction))
      return Unreadable(out);
  } else {
    char *tokens[4];
    int16_t n = StrToken_GS_OBSOLETE(work, kAngleSeparators, tokens, 4);
    if (n > 0) {
      negative = std::strchr(tokens[0], '-') != nullptr;
      if (!ReadLong(tokens[0], false, &degrees)) return Unreadable(out);
      degrees = std::abs(degrees);
    }
    if (style <= 1) {
      if ((n > 1 && !ReadLong(tokens[1], false, &minutes)) ||
          (n > 2 && !ReadLong(tokens[2], false, &seconds)) ||
          (n > 3 && !ReadFraction(tokens[3], &fraction)))
        return Unreadable(out);
    } else if (n > 1) {
      std::string mmss = tokens[1];
      if (!ReadLong(mmss.substr(0, 2), false, &minutes) ||
          !ReadLong(mmss.size() > 2 ? mmss.substr(2, 2) : "", false, &seconds) ||
          (mmss.size() > 4 && !ReadFraction(mmss.c_str() + 4, &fraction)))
        return Unreadable(out);
    }
  }
  double value = dMakeTime_GS(degrees, minutes, seconds + fraction);
  *out = negative ? -value : value;
  return 0;
}

int16_t sScanDateGS(const char *text, int16_t format, double *out) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr && out != nullptr);
  const int16_t style = Style(format);
  Assert_SYS(style <= 4);
  char work[kWorkSize];
  if (CopiedDummy(text, work, out)) return 0;
  const size_t length = std::strlen(work);
  if (std::strspn(work, "0123456789/ ,.:\\-") != length) return Unreadable(out);

  char split[kWorkSize];
  std::memcpy(split, work, length + 1);
  char *tokens[4];
  if (StrToken_GS_OBSOLETE(split, kDateSeparators, tokens, 4) != 3) {
    // Packed digits: dmmyy (styles 1 and 3 only), aabbcc, yyyymmdd or aabbyyyy.
    // A text with separators but not three fields is no packed date.
    if (std::strspn(work, "0123456789") != length) return Unreadable(out);
    std::string t = work;
    std::string packed;
    if (length == 5 && (format == 0x13 || format == 0x33)) t = "0" + t;
    if (t.size() == 6) packed = t.substr(0, 2) + "/" + t.substr(2, 2) + "/" + t.substr(4, 2);
    else if (t.size() >= 8 && style == 0)
      packed = t.substr(0, 4) + "/" + t.substr(4, 2) + "/" + t.substr(6, 2);
    else if (t.size() >= 8) packed = t.substr(0, 2) + "/" + t.substr(2, 2) + "/" + t.substr(4, 4);
    else return Unreadable(out);
    std::memcpy(split, packed.c_str(), packed.size() + 1);
    if (StrToken_GS_OBSOLETE(split, kDateSeparators, tokens, 4) != 3) return Unreadable(out);
  }
  int32_t a = LeadingDigits(tokens[0]), b = LeadingDigits(tokens[1]), c = LeadingDigits(tokens[2]);
  int32_t year, month, day;
  switch (style) {
    case 0: year = a, month = b, day = c; break;
    case 1:
    case 3: day = a, month = b, year = c; break;
    default: month = a, day = b, year = c; break;
  }
  if (year <= 99) year += style <= 2 && year <= 50 ? 2000 : 1900;
  if (month < 1 || month > 12 || day < 1 || day > 31) return Unreadable(out);
  *out = dMakeDate_GS(static_cast<int16_t>(std::min(year, 32767)), static_cast<int16_t>(month),
                      static_cast<int16_t>(day));
  return 0;
}

int16_t sScan_GS(const char *text, void *out, GS_TYPE type, int16_t format) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr && out != nullptr);
  Assert_SYS(type <= 9);
  const int16_t kind = static_cast<int16_t>(format & 15);
  Assert_SYS(kind <= 7);
  if (type < 0) {
    size_t n = static_cast<size_t>(-type);
    std::memset(out, 0, n);
    std::memcpy(out, text, strnlen(text, n));
    return 0;
  }
  int16_t status = 0;
  if (type != kFloat_GS && type != kDouble_GS && type != kXLong_GS && type != kUXLong_GS) {
    int32_t v = GS_S4DM;
    if (kind == kFormatDate_GS) {
      double date = GS_R8DM;
      status = sScanDateGS(text, format, &date);
      if (status == 0) v = lDatetoLong_GS(date);
    } else if (kind == kFormatHex_GS) {
      char work[kWorkSize];
      strcpy_GS(work, text, kWorkSize);
      status = ReadHex(work, &v) ? 0 : 1;
    } else {
      status = sAtol_GS(text, &v);
    }
    if (status != 0) v = GS_S4DM;
    StoreLong(out, type, v);
    return status;
  }
  double v = GS_R8DM;
  switch (kind) {
    case kFormatTime_GS: status = sScanTimeGS(text, format, &v); break;
    case kFormatDate_GS: status = sScanDateGS(text, format, &v); break;
    case kFormatAngle_GS: status = sScanGrapGS(text, format, &v); break;
    default: status = sAtod_GS(text, &v); break;
  }
  if (status != 0 || v == HUGE_VAL) v = GS_R8DM;
  StoreReal(out, type, v);
  return status;
}
