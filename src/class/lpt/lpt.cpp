// Line-pattern table: creation, lookups, validation and the add operations.
#include "lpt/lpt.h"
#include "lpt/lpt_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs_compare.h"
#include "gs/gs_string.h"
#include "mp/mp.h"
#include "ref/ref.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr int32_t kGrowth = 64;
// Automatic numbers: 1000 of each kind, from 10000 (lines), 11000 (symbols)
// and 12000 (combinations).
constexpr int32_t kAutomaticSpan = 1000;

void CheckLPT(const LPT *lpt) { AssertTag_SYS(lpt, kTag_LPT); }

int32_t AutomaticBase(int32_t kind) {
  return kind == kLine_LPT ? 10000 : kind == kSymbol_LPT ? 11000 : 12000;
}

// Sizes an array of the pool for count elements: 0, or 1 with the pool's
// error record and the array as it was.  The room past the elements in use
// is written before it is read (a class is stored when it is added), so the
// pool does not fill it first.
template <typename T>
int16_t Resize(MP *mp, T **array, int64_t count) {
  const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
  if (bytes > 0x7FFFFFFF) return 1;
  void *block = *array;
  if (!block) {
    if (!(block = IAlloc_MP(mp, static_cast<int32_t>(bytes), "LPT", __FILE__, __LINE__, kNoFill_MP))) return 1;
  } else if (IRealloc_MP(mp, &block, static_cast<int32_t>(bytes), kNoFill_MP) != 0) {
    return 1;
  }
  *array = static_cast<T *>(block);
  return 0;
}

// The new capacity of an array grown by at least extra elements, and by
// half its capacity when that is more, so that filling a large table moves
// its arrays a few times only.
int64_t Grown(int32_t capacity, int32_t extra) { return int64_t{capacity} + std::max(extra, capacity / 2); }

template <typename T>
int16_t Grow(MP *mp, T **array, int32_t *capacity, int32_t extra) {
  const int64_t grown = Grown(*capacity, extra);
  if (grown > 0x7FFFFFFF || Resize(mp, array, grown) != 0) return 1;
  *capacity = static_cast<int32_t>(grown);
  return 0;
}

// The pattern table, its column of numbers and the line patterns' values
// share one block of the pool: the entries, the numbers (padded to 8 bytes)
// and the values.  A table read from a stream is sized once and is one
// allocation and one free, rather than three arrays of which the largest
// alone sets how much of the freed memory the C library keeps for the next
// table: with three, the memory freed together often exceeded what it keeps,
// and every table built afterwards faulted its pages in again.
int64_t TableBytes(int64_t patterns, int64_t values) {
  const int64_t numbers = (patterns * static_cast<int64_t>(sizeof(int32_t)) + 7) & ~int64_t{7};
  return patterns * static_cast<int64_t>(sizeof(LPT_ENTRY)) + numbers + values * static_cast<int64_t>(sizeof(double));
}

// Lays the table out anew for the capacities given (at least what it holds),
// moving what it holds into the new block: 0, or 1 with the pool's error
// record and the table as it was.  The room past what is held is written
// before it is read (an entry, a number or a value is stored when it is
// added), so the pool does not fill it first.
int16_t Relayout(LPT *lpt, int64_t patterns, int64_t values) {
  const int64_t bytes = TableBytes(patterns, values);
  if (patterns > 0x7FFFFFFF || values > 0x7FFFFFFF || bytes > 0x7FFFFFFF) return 1;
  auto *block = static_cast<unsigned char *>(
      IAlloc_MP(lpt->mp, static_cast<int32_t>(bytes), "LPT", __FILE__, __LINE__, kNoFill_MP));
  if (!block) return 1;
  auto *entries = reinterpret_cast<LPT_ENTRY *>(block);
  auto *numbers = reinterpret_cast<int32_t *>(entries + patterns);
  auto *run = reinterpret_cast<double *>(block + TableBytes(patterns, 0));
  if (lpt->patterns) {
    const auto held = static_cast<size_t>(lpt->patternCount);
    std::memcpy(entries, lpt->patterns, held * sizeof(LPT_ENTRY));
    std::memcpy(numbers, lpt->numbers, held * sizeof(int32_t));
    std::memcpy(run, lpt->values, static_cast<size_t>(lpt->valueCount) * sizeof(double));
    Free_MP(lpt->mp, lpt->patterns);
  }
  lpt->patterns = entries;
  lpt->numbers = numbers;
  lpt->values = run;
  lpt->patternCapacity = static_cast<int32_t>(patterns);
  lpt->valueCapacity = static_cast<int32_t>(values);
  return 0;
}

int16_t GrowPatterns(LPT *lpt) { return Relayout(lpt, Grown(lpt->patternCapacity, kGrowth), lpt->valueCapacity); }

// The next automatic number of a kind, or -1 (error 10000) when the
// kind's thousand are used up: the number never reaches into the next
// kind's range.
int32_t NextAutomatic(LPT *lpt, int32_t kind, const char *function) {
  const int32_t base = AutomaticBase(kind);
  int32_t largest = -1;
  for (int32_t i = 0; i < lpt->patternCount; ++i) {
    const LPT_ENTRY &e = lpt->patterns[i];
    if (e.kind == kind && e.number >= base && e.number < base + kAutomaticSpan && e.number > largest)
      largest = e.number;
  }
  const int32_t number = largest < 0 ? base : largest + 1;
  if (number < base + kAutomaticSpan) return number;
  RegistErr_AP(lpt->ap, 10000, function);
  SetParmS_AP(lpt->ap, "%1", function);
  SetParmS_AP(lpt->ap, "%2", "the automatic pattern numbers of the kind are used up");
  return -1;
}

// Clears an entry, every field and padding byte, in pieces of at most 64
// bytes: compilers turn a clear of the whole entry into a string-store
// instruction whose start-up costs more than the stores themselves, and a
// table of thousands of entries is filled from a stream.
void ZeroEntry(LPT_ENTRY *e) {
  static_assert(sizeof(LPT_ENTRY) > 128 && sizeof(LPT_ENTRY) <= 192, "three pieces clear an entry");
  auto *bytes = reinterpret_cast<unsigned char *>(e);
  std::memset(bytes, 0, 64);
  std::memset(bytes + 64, 0, 64);
  std::memset(bytes + 128, 0, sizeof(LPT_ENTRY) - 128);
}

// The name of an entry from a text: cut to 31 bytes, the rest of the
// zeroed field staying 0.
void CutName(char (&to)[32], const char *name) { std::memcpy(to, name, strnlen(name, sizeof to - 1)); }

// The name of an entry from a 32-byte name field (of a stream record): its
// text up to its first zero, at most 31 bytes, and zeros after it, whatever
// bytes followed the text.  Done on the field's four 8-byte words, the
// first zero byte of a word found by the borrow of subtracting 1 from each
// byte (exact for the lowest zero byte, which is the first in the
// little-endian text), rather than by a length scan and two copies.
void KeepName(char (&to)[32], const char *field) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the first character is a word's low byte");
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  bool ended = false;
  // Word by word, each loaded and stored on its own: words gathered in an
  // array and copied as one block would be read back before their stores
  // could be forwarded.
  for (size_t at = 0; at < sizeof to; at += 8) {
    uint64_t w = 0;
    if (!ended) {
      std::memcpy(&w, field + at, 8);
      if (at + 8 == sizeof to) w &= ~(uint64_t{0xFF} << 56);  // the 32nd byte always ends the text
      const uint64_t zeros = (w - kOnes) & ~w & kHighs;
      if (zeros != 0) {
        const int kept = __builtin_ctzll(zeros) / 8;  // the bytes before the first zero
        w &= kept == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * kept);
        ended = true;
      }
    }
    std::memcpy(to + at, &w, 8);
  }
}

// The new entry at the end of the pattern table (grown when full), zeroed
// but for its number, kind and class; null when the table cannot grow.
// The caller names it.
// Written in place into its callers: a stream adds thousands of entries.
[[gnu::always_inline]] inline LPT_ENTRY *Append(LPT *lpt, int32_t number, int32_t kind, int32_t cls) {
  if (lpt->patternCount >= lpt->patternCapacity && GrowPatterns(lpt) != 0) return nullptr;
  LPT_ENTRY *e = &lpt->patterns[lpt->patternCount];
  ZeroEntry(e);
  e->number = number;
  lpt->numbers[lpt->patternCount] = number;
  if (number > lpt->largestNumber) lpt->largestNumber = number;
  e->kind = kind;
  e->cls = cls;
  return e;
}

// The number of a line pattern whose values have these bytes, 0 for a
// count of 0, -1 for none.  The values are compared as bytes, so they may
// lie at any alignment.
int32_t FindLine(LPT *lpt, int32_t count, const void *values) {
  if (count == 0) return 0;
  for (int32_t i = 0; i < lpt->patternCount; ++i) {
    const LPT_ENTRY &e = lpt->patterns[i];
    if (e.kind == kLine_LPT && e.count == count &&
        std::memcmp(lpt->values + e.first, values, sizeof(double) * static_cast<size_t>(count)) == 0)
      return e.number;
  }
  return -1;
}

// Stores a line pattern at the end of the table, which has room for the
// entry and its values: the name a text or (field set) a 32-byte name
// field, the values as their bytes at any alignment.  Returns the values'
// place in the table.
[[gnu::always_inline]] inline double *PutLine(LPT *lpt, const char *name, bool field, int32_t number, int32_t cls,
                                              int32_t count, const void *values) {
  LPT_ENTRY *e = Append(lpt, number, kLine_LPT, cls);
  if (field) KeepName(e->name, name);
  else CutName(e->name, name);
  e->count = count;
  e->first = lpt->valueCount;
  double *run = lpt->values + e->first;
  if (count > 0) std::memcpy(run, values, sizeof(double) * static_cast<size_t>(count));
  ++lpt->patternCount;
  lpt->valueCount += count;
  return run;
}

// lAddLineEx_LPT with the values given as their bytes, at any alignment,
// and the name a text or (field set) a 32-byte name field.
int32_t AddLine(LPT *lpt, const char *name, bool field, int32_t number, int32_t cls, int32_t count,
                const void *values, int16_t scale) {
  CheckLPT(lpt);
  Assert_SYS(name != nullptr && number >= -1 && cls >= 0 && count >= 0 && values != nullptr);
  if (number == -1) {
    const int32_t equal = FindLine(lpt, count, values);
    if (equal != -1) return equal;
    if ((number = NextAutomatic(lpt, kLine_LPT, "lAddLine_LPT")) == -1) return -1;
  } else if (lGetPatLPT(lpt, number) != -1) {
    return number;
  }
  if (lpt->patternCount >= lpt->patternCapacity && GrowPatterns(lpt) != 0) return -1;
  if (lpt->valueCapacity <= lpt->valueCount + count &&
      Relayout(lpt, lpt->patternCapacity, Grown(lpt->valueCapacity, count + kGrowth)) != 0)
    return -1;
  double *run = PutLine(lpt, name, field, number, cls, count, values);
  if (scale) {
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) sum += std::fabs(run[i]);
    // Values that are all 0 (dots only) stay 0: there is nothing to scale.
    if (sum != 1.0 && sum != 0.0) {
      const double factor = 1.0 / sum;
      for (int32_t i = 0; i < count; ++i) run[i] *= factor;
    }
  }
  return number;
}

}  // namespace

LPT *hCreatLPT(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *lpt = static_cast<LPT *>(IAlloc_MP(mp, sizeof(LPT), "hCreatLPT", __FILE__, __LINE__, 0));
  if (!lpt) return nullptr;
  std::memset(lpt, 0, sizeof *lpt);
  lpt->tag = kTag_LPT;
  lpt->ap = ap;
  lpt->mp = mp;
  lpt->largestNumber = -1;
  lpt->ref = hCreat_REF(ap);
  if (!lpt->ref || Relayout(lpt, kGrowth, kGrowth) != 0 ||
      Grow(mp, &lpt->classes, &lpt->classCapacity, kGrowth) != 0) {
    Destr_LPT(lpt);
    return nullptr;
  }
  return lpt;
}

LPT *hCreat_LPT(AP *ap) {
  TRACE_FRAME();
  LPT *lpt = hCreatLPT(ap);
  if (lpt) sRefresh_LPT(lpt);
  return lpt;
}

void Destr_LPT(LPT *lpt) {
  TRACE_FRAME();
  CheckLPT(lpt);
  if (lpt->ref) Destr_REF(lpt->ref);
  if (lpt->stream) Destr_SR(lpt->stream);
  if (lpt->patterns) Free_MP(lpt->mp, lpt->patterns);  // the numbers and values too
  if (lpt->classes) Free_MP(lpt->mp, lpt->classes);
  lpt->tag = 0;
  Free_MP(lpt->mp, lpt);
}

int32_t lGetPatLPT(LPT *lpt, int32_t number) {
  CheckLPT(lpt);
  Assert_SYS(number >= 0);
  // A number above every one held is not there: adding patterns numbered
  // upwards costs no scan.  Else the numbers' own column, a scan of the
  // table that touches four bytes an entry.
  if (number > lpt->largestNumber) return -1;
  const int32_t *numbers = lpt->numbers;
  for (int32_t i = 0; i < lpt->patternCount; ++i)
    if (numbers[i] == number) return i;
  return -1;
}

int16_t sReserve_LPT(LPT *lpt, int32_t patterns, int32_t values) {
  CheckLPT(lpt);
  if (patterns <= lpt->patternCapacity && values <= lpt->valueCapacity) return 0;
  return Relayout(lpt, std::max(patterns, lpt->patternCapacity), std::max(values, lpt->valueCapacity));
}

int32_t lFindClass_LPT(LPT *lpt, const char *name) {
  CheckLPT(lpt);
  Assert_SYS(name != nullptr);
  for (int32_t i = 0; i < lpt->classCount; ++i)
    if (stricmp_SYS(lpt->classes[i].name, name) == 0) return lpt->classes[i].number;
  return -1;
}

int32_t lFindLine_LPT(LPT *lpt, int32_t count, const double *values) {
  CheckLPT(lpt);
  Assert_SYS(count >= 0 && values != nullptr);
  return FindLine(lpt, count, values);
}

int32_t lFindSymb_LPT(LPT *lpt, const char *font, int32_t symbol, double angle, double scale, int32_t modulus) {
  CheckLPT(lpt);
  Assert_SYS(font != nullptr && static_cast<uint32_t>(symbol) <= 255 && angle >= -360.0 && angle <= 360.0 &&
             scale > 0.0 && modulus >= 1);
  for (int32_t i = 0; i < lpt->patternCount; ++i) {
    const LPT_ENTRY &e = lpt->patterns[i];
    if (e.kind == kSymbol_LPT && stricmp_SYS(e.font, font) == 0 && e.symbol == symbol && e.angle == angle &&
        e.scale == scale && e.modulus == modulus)
      return e.number;
  }
  return -1;
}

int32_t lFindComb_LPT(LPT *lpt, int32_t first, int32_t second) {
  CheckLPT(lpt);
  Assert_SYS(first >= 0 && second >= 0);
  for (int32_t i = 0; i < lpt->patternCount; ++i) {
    const LPT_ENTRY &e = lpt->patterns[i];
    if (e.kind == kCombination_LPT && e.pattern1 == first && e.pattern2 == second) return e.number;
  }
  return -1;
}

int32_t lAddClass_LPT(LPT *lpt, const char *name, int32_t number) {
  TRACE_FRAME();
  CheckLPT(lpt);
  Assert_SYS(name != nullptr);
  // Names are compared as the table keeps them, cut to 31 bytes.
  char kept[sizeof(LPT_CLASS::name)];
  strcpy_GS(kept, name, sizeof kept);
  name = kept;
  const int32_t existing = lFindClass_LPT(lpt, name);
  if (existing != -1) return existing;
  // A class of that name numbered -1 gives -1 too: names stay unique.
  for (int32_t i = 0; i < lpt->classCount; ++i)
    if (stricmp_SYS(lpt->classes[i].name, name) == 0) return existing;
  if (lpt->classCount >= lpt->classCapacity && Grow(lpt->mp, &lpt->classes, &lpt->classCapacity, kGrowth) != 0)
    return -1;
  LPT_CLASS &c = lpt->classes[lpt->classCount++];
  std::memset(&c, 0, sizeof c);
  strcpy_GS(c.name, name, sizeof c.name);
  c.number = number;
  return number;
}

int32_t lAddLine_LPT(LPT *lpt, const char *name, int32_t number, int32_t cls, int32_t count, const double *values) {
  return lAddLineEx_LPT(lpt, name, number, cls, count, values, 1);
}

int32_t lAddLineEx_LPT(LPT *lpt, const char *name, int32_t number, int32_t cls, int32_t count, const double *values,
                       int16_t scale) {
  TRACE_FRAME();
  return AddLine(lpt, name, false, number, cls, count, values, scale);
}

int32_t lAddStreamLine_LPT(LPT *lpt, const char *name, int32_t number, int32_t cls, int32_t count,
                           const void *values) {
  // A stream's patterns come numbered upwards into a table sized for them:
  // a number above every one held needs no search, and with room for the
  // entry and its values nothing grows, so the entry is written here
  // directly, through the store AddLine ends with.
  CheckLPT(lpt);
  if (number > lpt->largestNumber && cls >= 0 && count >= 0 && lpt->patternCount < lpt->patternCapacity &&
      count < lpt->valueCapacity - lpt->valueCount && name != nullptr && values != nullptr) {
    PutLine(lpt, name, true, number, cls, count, values);
    return number;
  }
  TRACE_FRAME();
  return AddLine(lpt, name, true, number, cls, count, values, 0);
}

int32_t lAddSymb_LPT(LPT *lpt, const char *name, int32_t number, int32_t cls, const char *font, int32_t symbol,
                     double angle, double scale, int32_t modulus) {
  TRACE_FRAME();
  CheckLPT(lpt);
  Assert_SYS(name != nullptr && number >= -1 && cls >= 0 && font != nullptr);
  char kept[sizeof(LPT_ENTRY::font)];  // the font name as the table keeps it
  strcpy_GS(kept, font, sizeof kept);
  font = kept;
  if (number == -1) {
    const int32_t equal = lFindSymb_LPT(lpt, font, symbol, angle, scale, modulus);
    if (equal != -1) return equal;
    if ((number = NextAutomatic(lpt, kSymbol_LPT, "lAddSymb_LPT")) == -1) return -1;
  } else {
    Assert_SYS(static_cast<uint32_t>(symbol) <= 255 && angle >= -360.0 && angle <= 360.0 && scale > 0.0 &&
               modulus >= 1);
    if (lGetPatLPT(lpt, number) != -1) return number;
  }
  LPT_ENTRY *e = Append(lpt, number, kSymbol_LPT, cls);
  if (!e) return -1;
  CutName(e->name, name);
  strcpy_GS(e->font, font, sizeof e->font);
  e->symbol = symbol;
  e->angle = angle;
  e->scale = scale;
  e->modulus = modulus;
  ++lpt->patternCount;
  return number;
}

int32_t lAddComb_LPT(LPT *lpt, const char *name, int32_t number, int32_t cls, int32_t first, int32_t second) {
  TRACE_FRAME();
  CheckLPT(lpt);
  Assert_SYS(name != nullptr && number >= -1 && cls >= 0 && first >= 0 && second >= 0);
  if (number == -1) {
    const int32_t equal = lFindComb_LPT(lpt, first, second);
    if (equal != -1) return equal;
    if ((number = NextAutomatic(lpt, kCombination_LPT, "lAddComb_LPT")) == -1) return -1;
  } else if (lGetPatLPT(lpt, number) != -1) {
    return number;
  }
  LPT_ENTRY *e = Append(lpt, number, kCombination_LPT, cls);
  if (!e) return -1;
  CutName(e->name, name);
  e->pattern1 = first;
  e->pattern2 = second;
  ++lpt->patternCount;
  return number;
}

int16_t sIsValidSymb_LPT(LPT *lpt, int32_t number, int32_t cls, int32_t symbol, double angle, double scale,
                         int32_t modulus) {
  TRACE_FRAME();
  CheckLPT(lpt);
  const char *bad = nullptr;
  if (static_cast<uint32_t>(symbol) > 255) bad = "number";
  else if (!(angle >= -360.0 && angle <= 360.0)) bad = "angle";
  else if (!(scale > 0.0)) bad = "scale";
  else if (number < -1) bad = "ID";
  else if (cls < 0) bad = "class";
  else if (modulus < 1) bad = "modulus";
  if (!bad) return 0;
  RegistErr_AP(lpt->ap, 21104, "sIsValidSymb_LPT");
  SetParmS_AP(lpt->ap, "%1", bad);
  return 1;
}
