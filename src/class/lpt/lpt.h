// lpt: the line-pattern table of a map: numbered dash patterns, symbol
// patterns and combinations of two patterns, grouped in named classes,
// filled from the standard patterns and the ".lpt" pattern files, and kept
// in the map as the serial stream "LPT".
//
// Nothing is ever removed or changed in place: the add operations return
// the number of an equal or equally numbered pattern that exists.  Every
// lookup scans in insertion order and the first match wins.  Statuses are 0
// for success and 1 for failure; a null or wrongly tagged handle and every
// bound named below are fatal assertions.  A table belongs to one thread at
// a time.
#pragma once
#include <cstdint>

#include "handle_tag.h"

class IBF;
struct AP;
struct MP;
struct REF;
struct SR;

// The tag word "LPT " as the stream stores it.
constexpr uint32_t kTag_LPT = 0x4C505420;

// Pattern kinds.
constexpr int32_t kLine_LPT = -200;
constexpr int32_t kSymbol_LPT = -300;
constexpr int32_t kCombination_LPT = -400;
// The code of a class record in the stream.
constexpr int32_t kClass_LPT = -100;

struct LPT_CLASS {
  char name[32];
  int32_t number;
};

struct LPT_ENTRY {
  int32_t number;
  int32_t kind;  // kLine_LPT, kSymbol_LPT or kCombination_LPT
  int32_t cls;   // a class number; the class table is not consulted
  char name[32];
  // Line patterns: the run of values in the table's value pool.
  int32_t count;
  int32_t first;
  // Symbol patterns.
  char font[64];
  int32_t symbol;
  double angle;
  double scale;
  int32_t modulus;
  // Combinations: the two pattern numbers.
  int32_t pattern1;
  int32_t pattern2;
};

struct LPT {
  uint32_t tag;
  AP *ap;
  MP *mp;
  SR *stream;  // the stream last read or written, which keeps newer writers' data
  REF *ref;
  LPT_ENTRY *patterns;  // the start of one block that also holds numbers and values
  int32_t *numbers;  // the patterns' numbers, in the same order
  double *values;
  LPT_CLASS *classes;
  int32_t patternCount;
  int32_t valueCount;
  int32_t classCount;
  int32_t patternCapacity;
  int32_t valueCapacity;
  int32_t classCapacity;
  int32_t largestNumber;  // the largest pattern number held, -1 for none
};

// An empty table, or null when memory runs out.
LPT *hCreatLPT(AP *ap);
// An empty table filled by sRefresh_LPT (whose status is not looked at).
LPT *hCreat_LPT(AP *ap);
// A table read from the "LPT" stream (or its bare first block) at the byte
// file's position; null with the byte file back where it was.
LPT *hCreatS_LPT(IBF *bf);
int16_t sSerial_LPT(LPT *lpt, IBF *bf);
void Destr_LPT(LPT *lpt);

// Index of the entry numbered number (at least 0), or -1.
int32_t lGetPatLPT(LPT *lpt, int32_t number);
// Number of the class of that name (ASCII case ignored), or -1.
int32_t lFindClass_LPT(LPT *lpt, const char *name);
// Number of a line pattern with bit-identical values; 0 for a count of 0;
// -1 when there is none.
int32_t lFindLine_LPT(LPT *lpt, int32_t count, const double *values);
// Number of an equal symbol pattern (font name ignoring case), or -1.
int32_t lFindSymb_LPT(LPT *lpt, const char *font, int32_t symbol, double angle, double scale, int32_t modulus);
int32_t lFindComb_LPT(LPT *lpt, int32_t first, int32_t second);

// The number of the class of that name when there is one, else the number
// given, for the class added; -1 when memory runs out.
int32_t lAddClass_LPT(LPT *lpt, const char *name, int32_t number);
// The add operations take number -1 for an automatic number (an equal
// pattern of the kind gives its number; else one above the largest of the
// kind's range 10000, 11000 or 12000 .. +999); a number that exists gives
// itself and adds nothing.  -1 when memory runs out or the kind's automatic
// numbers are used up (error 10000).  Line values are scaled so that their
// absolute values add up to 1.
int32_t lAddLine_LPT(LPT *lpt, const char *name, int32_t number, int32_t cls, int32_t count, const double *values);
int32_t lAddSymb_LPT(LPT *lpt, const char *name, int32_t number, int32_t cls, const char *font, int32_t symbol,
                     double angle, double scale, int32_t modulus);
int32_t lAddComb_LPT(LPT *lpt, const char *name, int32_t number, int32_t cls, int32_t first, int32_t second);
// 0 when lAddSymb_LPT would take these values; else 1 with error 21104
// naming the first bad one ("number", "angle", "scale", "ID", "class",
// "modulus").
int16_t sIsValidSymb_LPT(LPT *lpt, int32_t number, int32_t cls, int32_t symbol, double angle, double scale,
                         int32_t modulus);

// The standard class and patterns 2 to 6, then the default pattern file
// ("DRAVIK.DEFAULT_LINE_PATTERN", "default.lpt", found in the installation's
// "etc" folder) and the user pattern file ("DRAVIK.DEFAULT_USER_LINE_PATTERN",
// "user.lpt", as given or in the user's and then the installation's "etc"
// folder).  1 when a standard addition fails or a setting cannot be read.
int16_t sRefresh_LPT(LPT *lpt);
// Adds the classes and patterns of a ".lpt" file; stops at the first bad
// line with 1 (errors 21110, 21111, 21112), what came before staying.
int16_t sReadFileLPT(LPT *lpt, const char *name);
