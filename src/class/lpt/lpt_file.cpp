// Line-pattern files (".lpt") and the refresh of a new table: the standard
// patterns, then the default and the user pattern files.
//
// A pattern file is read line by line; a line is trimmed, and an empty one
// or one starting with "/" or "!" is a comment.  Any other line splits into
// at most 64 fields at blanks and commas (double quotes keep blanks and
// commas in a field; tabs separate nothing), and its first field is the
// line's kind: -1 class, -2 line pattern, -3 symbol pattern, -4
// combination, 0 nothing, 1..63 a value count whose values are only tested.
// Bad numbers and symbol values are replaced by defaults; a bad kind, a
// missing or bad line value stops the read.
#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs_number.h"
#include "gs/gs_platform.h"
#include "gs/gs_token.h"
#include "gs/gs_trim.h"
#include "lpt/lpt.h"
#include "lpt/lpt_local.h"
#include "lpt/lpt_standard.h"
#include "ra/ra.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr int32_t kLineSize = 255;
// The most lines of one file the table takes room for before reading it.
constexpr int32_t kReservedLines = 8192;
// The values the table takes room for with each line's pattern: a dash
// pattern has a few, and one with more makes the table grow, by half.
constexpr int32_t kReservedValuesPerLine = 8;
constexpr int16_t kMaxFields = 64;
constexpr int32_t kNameSize = 1040;
constexpr int32_t kLargestNumber = 32767;
// sFindG_GS kinds: the installation's "etc" folder, and the user's "etc"
// folder before the installation's.
constexpr int16_t kEtcInstall = 10;
constexpr int16_t kEtcUser = 18;

bool Blank(const char *text) {
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t') return false;
  return true;
}

// The field read as an integer; false for an empty field or one the
// number reader refuses.
bool Integer(const char *field, int32_t *value) { return !Blank(field) && sAtol_GS(field, value) == 0; }
bool Number(const char *field, double *value) { return !Blank(field) && sAtod_GS(field, value) == 0; }

int32_t IntegerOr(const char *field, int32_t low, int32_t high, int32_t replacement) {
  int32_t value = 0;
  return Integer(field, &value) && value >= low && value <= high ? value : replacement;
}

struct FileReader {
  LPT *lpt;
  const char *name;
  int32_t line;
  char *fields[kMaxFields];

  int16_t Fail(int16_t number, const char *parameter) {
    RegistErr_AP(lpt->ap, number, "sReadFileLPT");
    if (parameter) SetParmS_AP(lpt->ap, "%1", parameter);
    SetParmS_AP(lpt->ap, "%2", name);
    SetParmL_AP(lpt->ap, "%3", line);
    return 1;
  }

  // The count values of fields first.. into values: 0, or 1 with 21112
  // for a missing value and 21111 for one that is no number.
  int16_t Values(int32_t first, int32_t count, double *values) {
    for (int32_t i = 0; i < count; ++i) {
      const char *field = first + i < kMaxFields ? fields[first + i] : "";
      if (Blank(field)) return Fail(21112, nullptr);
      if (!Number(field, &values[i])) return Fail(21111, field);
    }
    return 0;
  }
};

}  // namespace

int16_t sReadFileLPT(LPT *lpt, const char *name) {
  TRACE_FRAME();
  AssertTag_SYS(lpt, kTag_LPT);
  Assert_SYS(name != nullptr);
  RA *reader = hCreat_RA(lpt->ap, name);
  if (!reader) return 1;
  const int32_t lines = Len_RA(reader);
  if (lines <= 0) {
    Destr_RA(reader);
    return lines == 0 ? 0 : 1;
  }
  // Every line adds at most one pattern: the table takes room for them and
  // their values at once (for a few thousand lines at most, so that a long
  // file of comments does not ask for more than patterns would need), rather
  // than growing, and moving its one block, step by step.
  const int32_t reserved = std::min(lines, kReservedLines);
  const int64_t room = int64_t{lpt->patternCount} + reserved;
  const int64_t values = int64_t{lpt->valueCount} + int64_t{reserved} * kReservedValuesPerLine;
  if (room <= 0x7FFFFFFF && values <= 0x7FFFFFFF &&
      sReserve_LPT(lpt, static_cast<int32_t>(room), static_cast<int32_t>(values)) != 0) {
    Destr_RA(reader);
    return 1;
  }
  FileReader file{lpt, name, 0, {}};
  char text[kLineSize];
  int32_t cls = 0;
  int16_t status = 0;
  for (;;) {
    const int16_t got = sGets_RA(reader, text, kLineSize);
    if (got != 0) {
      status = got == 1 ? 0 : 1;
      break;
    }
    ++file.line;
    TrimSpaceEx_GS(text, 3);
    if (!text[0] || text[0] == '/' || text[0] == '!') continue;
    char empty[1] = "";
    for (char *&field : file.fields) field = empty;
    sTokenize_GS(text, file.fields, kMaxFields, " ", ",", "", "\"");
    char **f = file.fields;
    int32_t kind = 0;
    if (!Integer(f[0], &kind) || kind < -4 || kind > 63) {
      status = file.Fail(21110, f[0]);
      break;
    }
    if (kind == -1) {
      const int32_t number = IntegerOr(f[1], 0, kLargestNumber, -1);
      // A new class without a usable number is not kept: the table holds
      // no class that its own stream could not carry.
      if (number == -1 && lFindClass_LPT(lpt, f[2]) == -1) {
        RegistErr_AP(lpt->ap, 21104, "sReadFileLPT");
        SetParmS_AP(lpt->ap, "%1", "class");
        status = 1;
        break;
      }
      cls = lAddClass_LPT(lpt, f[2], number);
      if (cls < 0) {
        status = 1;
        break;
      }
    } else if (kind == -2) {
      const int32_t number = IntegerOr(f[1], 0, kLargestNumber, -1);
      const int32_t count = IntegerOr(f[3], 0, 255, 0);
      double values[255];
      if (file.Values(4, count, values) != 0 || lAddLine_LPT(lpt, f[2], number, cls, count, values) == -1) {
        status = 1;
        break;
      }
    } else if (kind == -3) {
      const int32_t number = IntegerOr(f[1], 0, kLargestNumber, -1);
      const int32_t symbol = IntegerOr(f[4], 0, 255, 0);
      double angle = 0.0, scale = 1.0;
      if (!Number(f[5], &angle) || angle < -360.0 || angle > 360.0) angle = 0.0;
      if (!Number(f[6], &scale) || !(scale > 0.0)) scale = 1.0;
      const int32_t modulus = IntegerOr(f[7], 1, 0x7FFFFFFF, 1);
      if (lAddSymb_LPT(lpt, f[2], number, cls, f[3], symbol, angle, scale, modulus) == -1) {
        status = 1;
        break;
      }
    } else if (kind == -4) {
      const int32_t number = IntegerOr(f[1], 0, kLargestNumber, -1);
      const int32_t first = IntegerOr(f[3], 0, 0x7FFFFFFF, 0);
      const int32_t second = IntegerOr(f[4], 0, 0x7FFFFFFF, 0);
      if (lAddComb_LPT(lpt, f[2], number, cls, first, second) == -1) {
        status = 1;
        break;
      }
    } else if (kind > 0) {
      double values[63];
      if (file.Values(1, kind, values) != 0) {
        status = 1;
        break;
      }
    }
  }
  Destr_RA(reader);
  return status;
}

int16_t sRefresh_LPT(LPT *lpt) {
  TRACE_FRAME();
  AssertTag_SYS(lpt, kTag_LPT);
  if (lAddClass_LPT(lpt, kStandardClass_LPT, 0) != 0) return 1;
  for (const LPT_STANDARD &s : kStandard_LPT) {
    if (s.count == 0) continue;  // "none" and "solid" have no entries
    if (lAddLine_LPT(lpt, s.name, s.number, 0, s.count, s.values) == -1) return 1;
  }
  char name[kNameSize], found[kNameSize];
  if (sGetParm_AP(lpt->ap, "DRAVIK.DEFAULT_LINE_PATTERN", name, kNameSize) != 0) return 1;
  if (!name[0]) std::strcpy(name, "default.lpt");
  if (sFindG_GS(name, "", kFindSearchOnly_GS, kEtcInstall, 0, found, kNameSize) == 0) sReadFileLPT(lpt, found);
  if (sGetParm_AP(lpt->ap, "DRAVIK.DEFAULT_USER_LINE_PATTERN", name, kNameSize) != 0) return 1;
  if (!name[0]) std::strcpy(name, "user.lpt");
  if (sFindG_GS(name, "", kFindGivenFirst_GS, kEtcUser, 0, found, kNameSize) == 0) sReadFileLPT(lpt, found);
  return 0;
}
