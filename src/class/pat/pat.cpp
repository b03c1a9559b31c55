// Fill-pattern table: creation, element access, segments, the ".pat" files
// and the refresh of a new table.
//
// A pattern file is read line by line (80 bytes kept of a line); a line is
// trimmed and one starting with "/" is a comment.  Any other line splits
// into at most 4 fields at blanks, tabs and commas (double quotes keep
// them in a field); a line of fewer than 2 fields is ignored.  The first
// field says the kind by its first three letters, ignoring case: "CLA"
// class, "PAT" pattern, "STY" style, "ANG" angle; anything else is a point
// x y of the current pattern.
#include "pat/pat.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "gs/gs_compare.h"
#include "gs/gs_number.h"
#include "gs/gs_platform.h"
#include "gs/gs_string.h"
#include "gs/gs_token.h"
#include "gs/gs_trim.h"
#include "gs/gs_types.h"
#include "mp/mp.h"
#include "pat/pat_local.h"
#include "ra/ra.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vvv.h"

namespace {

constexpr int32_t kLineSize = 81;
constexpr int16_t kMaxFields = 4;
constexpr int32_t kNameSize = 1040;
constexpr int32_t kTextSize = 64;
constexpr int16_t kEtcInstall = 10;
constexpr int16_t kEtcUser = 18;

void CheckPAT(const PAT *pat) { AssertTag_SYS(pat, kTag_PAT); }

template <typename T>
T Get(PAT *pat, int32_t vector, int32_t index) {
  T value;
  std::memcpy(&value, pPtr_VVV(pat->vvv[vector], index), sizeof value);
  return value;
}

template <typename T>
void Put(PAT *pat, int32_t vector, int32_t index, const T &value) {
  std::memcpy(pPtr_VVV(pat->vvv[vector], index), &value, sizeof value);
}

// A text element: the text cut to 63 bytes, the rest of the 64 bytes zero.
void PutText(PAT *pat, int32_t vector, int32_t index, const char *text) {
  char element[kTextSize] = {};
  strcpy_GS(element, text, kTextSize);
  std::memcpy(pPtr_VVV(pat->vvv[vector], index), element, kTextSize);
}

bool Blank(const char *text) {
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t') return false;
  return true;
}

// The field read as an integer or a number; replacement when empty or
// refused.
int32_t IntegerOr(const char *field, int32_t replacement) {
  int32_t value = replacement;
  return !Blank(field) && sAtol_GS(field, &value) == 0 ? value : replacement;
}
double NumberOr(const char *field, double replacement) {
  double value = replacement;
  return !Blank(field) && sAtod_GS(field, &value) == 0 ? value : replacement;
}

// A class or pattern name: the field, or "Pattern #" and the number of
// patterns when it is empty.
std::string NameOf(PAT *pat, const char *field) {
  return *field ? std::string(field) : "Pattern #" + std::to_string(lPatterns_PAT(pat));
}

// The first element of a Long vector equal to number, or -1; the scan
// goes through the vector's blocks, whose elements lie together.
int32_t Find(PAT *pat, int32_t vector, int32_t number) {
  const int32_t n = Len_VV(pat->vv[vector]), per = lElementsPerBlock_VV(pat->vv[vector]);
  for (int32_t start = 0; start < n; start += per) {
    const auto *run = static_cast<const int32_t *>(pPtr_VVV(pat->vvv[vector], start));
    const int32_t count = std::min(per, n - start);
    for (int32_t i = 0; i < count; ++i)
      if (run[i] == number) return start + i;
  }
  return -1;
}

// The largest element of a Long vector, or -1 when it is empty.
int32_t Largest(PAT *pat, int32_t vector) {
  int32_t largest = -1;
  const int32_t n = Len_VV(pat->vv[vector]), per = lElementsPerBlock_VV(pat->vv[vector]);
  for (int32_t start = 0; start < n; start += per) {
    const auto *run = static_cast<const int32_t *>(pPtr_VVV(pat->vvv[vector], start));
    const int32_t count = std::min(per, n - start);
    for (int32_t i = 0; i < count; ++i) largest = std::max(largest, run[i]);
  }
  return largest;
}

// Lengthens the vectors of a group by one: 0, or 1 with the lengths as
// they were.
int16_t Grow(PAT *pat, int32_t from, int32_t to, int32_t length) {
  for (int32_t v = from; v < to; ++v) {
    if (v == kPoints_PAT) continue;
    if (SetLn_VV(pat->vv[v], length + 1) != 0) {
      for (int32_t u = from; u < v; ++u)
        if (u != kPoints_PAT) SetLn_VV(pat->vv[u], length);
      return 1;
    }
  }
  return 0;
}

int16_t AddClass(PAT *pat, int32_t number, const char *name) {
  const int32_t n = lClasses_PAT(pat);
  if (Grow(pat, kClassNumbers_PAT, kClassNames_PAT + 1, n) != 0) return 1;
  Put(pat, kClassNumbers_PAT, n, number);
  PutText(pat, kClassNames_PAT, n, name);
  return 0;
}

int16_t AddPattern(PAT *pat, int32_t number, int32_t cls, const char *name) {
  const int32_t n = lPatterns_PAT(pat);
  if (Grow(pat, kFirstPoints_PAT, kVectors_PAT, n) != 0) return 1;
  Put(pat, kFirstPoints_PAT, n, Len_VV(pat->vv[kPoints_PAT]));
  Put(pat, kPointCounts_PAT, n, int32_t{0});
  Put(pat, kNumbers_PAT, n, number);
  Put(pat, kClasses_PAT, n, cls);
  PutText(pat, kNames_PAT, n, name);
  Put(pat, kStyles_PAT, n, GS_S2DM);
  Put(pat, kAngles_PAT, n, GS_R8DM);
  return 0;
}

}  // namespace

PAT *hCreatBarePAT(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *pat = static_cast<PAT *>(IAlloc_MP(mp, sizeof(PAT), "hCreat_PAT", __FILE__, __LINE__, 0));
  if (!pat) return nullptr;
  std::memset(pat, 0, sizeof *pat);
  pat->tag = kTag_PAT;
  pat->ap = ap;
  pat->mp = mp;
  return pat;
}

int16_t sMakeVectorPAT(PAT *pat, int32_t v) {
  CheckPAT(pat);
  Assert_SYS(v >= 0 && v < kVectors_PAT && pat->vv[v] == nullptr && pat->vvv[v] == nullptr);
  if (!(pat->vv[v] = hCreat_VV(pat->ap, kTypes_PAT[v], 0))) return 1;
  return (pat->vvv[v] = hCreat_VVV(pat->vv[v], 1)) != nullptr && SetLn_VV(pat->vv[v], 0) == 0 ? 0 : 1;
}

PAT *hCreatPAT(AP *ap) {
  TRACE_FRAME();
  PAT *pat = hCreatBarePAT(ap);
  if (!pat) return nullptr;
  for (int32_t v = 0; v < kVectors_PAT; ++v) {
    if (sMakeVectorPAT(pat, v) != 0) {
      Destr_PAT(pat);
      return nullptr;
    }
  }
  return pat;
}

PAT *hCreat_PAT(AP *ap) {
  TRACE_FRAME();
  PAT *pat = hCreatPAT(ap);
  if (!pat) return nullptr;
  sRefresh_PAT(pat);
  FreeLocksPAT(pat);
  return pat;
}

void Destr_PAT(PAT *pat) {
  TRACE_FRAME();
  CheckPAT(pat);
  if (pat->stream) Destr_SR(pat->stream);
  for (VVV *cursor : pat->vvv)
    if (cursor) Destr_VVV(cursor);
  for (VV *vv : pat->vv)
    if (vv) Destr_VV(vv);
  pat->tag = 0;
  Free_MP(pat->mp, pat);
}

void FreeLocksPAT(PAT *pat) {
  CheckPAT(pat);
  for (int32_t v = 0; v < kVectors_PAT; ++v) {
    FreeLock_VV(pat->vv[v]);
    FreeLock_VVV(pat->vvv[v]);
  }
}

int32_t lClasses_PAT(PAT *pat) {
  CheckPAT(pat);
  return Len_VV(pat->vv[kClassNumbers_PAT]);
}

int32_t lPatterns_PAT(PAT *pat) {
  CheckPAT(pat);
  return Len_VV(pat->vv[kNumbers_PAT]);
}

const void *pElement_PAT(PAT *pat, int32_t vector, int32_t index) {
  CheckPAT(pat);
  Assert_SYS(vector >= 0 && vector < kVectors_PAT && index >= 0 && index < Len_VV(pat->vv[vector]));
  return pPtr_VVV(pat->vvv[vector], index);
}

int16_t sAddLinePAT(PAT *pat, int32_t index, const double *segment) {
  CheckPAT(pat);
  Assert_SYS(segment != nullptr && index >= 0 && index < lPatterns_PAT(pat));
  for (int i = 0; i < 4; ++i)
    if (segment[i] == GS_R8DM) return 0;
  const int32_t count = Get<int32_t>(pat, kPointCounts_PAT, index);
  const int32_t length = Len_VV(pat->vv[kPoints_PAT]);
  const PAT_POINT start{segment[0], segment[1]}, end{segment[2], segment[3]};
  PAT_POINT added[3];
  int32_t n = 0;
  if (count == 0) {
    added[n++] = start;
  } else {
    const auto last = Get<PAT_POINT>(pat, kPoints_PAT, length - 1);
    if (last.x != start.x || last.y != start.y) {
      added[n++] = PAT_POINT{GS_R8DM, GS_R8DM};
      added[n++] = start;
    }
  }
  added[n++] = end;
  if (SetLn_VV(pat->vv[kPoints_PAT], length + n) != 0) {
    SetLn_VV(pat->vv[kPoints_PAT], length);
    return 1;
  }
  for (int32_t i = 0; i < n; ++i) Put(pat, kPoints_PAT, length + i, added[i]);
  if (count == 0) Put(pat, kFirstPoints_PAT, index, length);
  Put(pat, kPointCounts_PAT, index, count + n);
  return 0;
}

int16_t sLoad_PAT(PAT *pat, const char *name) {
  TRACE_FRAME();
  CheckPAT(pat);
  Assert_SYS(name != nullptr);
  RA *reader = hCreat_RA(pat->ap, name);
  if (!reader) return 1;
  int32_t cls = 0;
  int32_t current = -1;  // the pattern that style, angle and point lines go to
  double previous[2] = {GS_R8DM, GS_R8DM};
  // A pattern number above every one held is new without a scan, so that a
  // file numbering its patterns upwards is read in one pass.
  int32_t largest = Largest(pat, kNumbers_PAT);
  char text[kLineSize];
  int16_t status = 0;
  while (status == 0 && sGets_RA(reader, text, kLineSize) == 0) {
    TrimSpaceEx_GS(text, 3);
    if (text[0] == '/') continue;
    char empty[1] = "";
    char *f[kMaxFields] = {empty, empty, empty, empty};
    const int16_t fields = sTokenize_GS(text, f, kMaxFields, " \t", ",", "", "\"");
    if (fields < 2) continue;
    if (strnicmp_SYS(f[0], "CLASS", 3) == 0) {
      int32_t number = IntegerOr(f[1], 0);
      if (number < 0) number = 0;
      if (Find(pat, kClassNumbers_PAT, number) != -1) continue;
      if (AddClass(pat, number, NameOf(pat, f[2]).c_str()) != 0) status = 1;
      else cls = number;
    } else if (strnicmp_SYS(f[0], "PAT", 3) == 0) {
      if (fields < 3) {
        RegistErr_AP(pat->ap, 20210, "sLoad_PAT");
        SetParmS_AP(pat->ap, "%1", name);
        SetParmL_AP(pat->ap, "%2", Lnget_RA(reader));
        status = 1;
        break;
      }
      int32_t number = IntegerOr(f[1], 0);
      if (number < 0) number = 0;
      current = -1;
      if (number <= largest && Find(pat, kNumbers_PAT, number) != -1) continue;
      if (AddPattern(pat, number, cls, NameOf(pat, f[2]).c_str()) != 0) {
        status = 1;
        break;
      }
      largest = std::max(largest, number);
      current = lPatterns_PAT(pat) - 1;
      previous[0] = previous[1] = GS_R8DM;
    } else if (current < 0) {
      continue;
    } else if (strnicmp_SYS(f[0], "STY", 3) == 0) {
      // The low 16 bits of the integer: 40000 is kept as -25536.
      Put(pat, kStyles_PAT, current, static_cast<int16_t>(static_cast<uint32_t>(IntegerOr(f[1], GS_S2DM))));
    } else if (strnicmp_SYS(f[0], "ANG", 3) == 0) {
      Put(pat, kAngles_PAT, current, NumberOr(f[1], GS_R8DM));
    } else {
      const double point[2] = {NumberOr(f[0], GS_R8DM), NumberOr(f[1], GS_R8DM)};
      const double segment[4] = {previous[0], previous[1], point[0], point[1]};
      if (sAddLinePAT(pat, current, segment) != 0) status = 1;
      previous[0] = point[0];
      previous[1] = point[1];
    }
  }
  Destr_RA(reader);
  return status;
}

int16_t sRefresh_PAT(PAT *pat) {
  TRACE_FRAME();
  CheckPAT(pat);
  char name[kNameSize], found[kNameSize];
  if (sGetParm_AP(pat->ap, "DRAVIK.DEFAULT_FILL_PATTERN", name, kNameSize) != 0) return 1;
  if (!name[0]) std::strcpy(name, "default.pat");
  if (sFindG_GS(name, "", kFindSearchOnly_GS, kEtcInstall, 0, found, kNameSize) == 0) sLoad_PAT(pat, found);
  if (sGetParm_AP(pat->ap, "DRAVIK.DEFAULT_USER_FILL_PATTERN", name, kNameSize) != 0) return 1;
  if (!name[0]) std::strcpy(name, "user.pat");
  if (sFindG_GS(name, "", kFindGivenFirst_GS, kEtcUser, 0, found, kNameSize) == 0) sLoad_PAT(pat, found);
  return 0;
}
