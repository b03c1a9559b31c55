// expr: the built-in functions of the expression language, in two tables of
// 55 rows each in the same order: vector forms, which compute element by
// element over arrays, and scalar forms, which compute once on plain
// values.  Each row holds the upper-case name, the form's entry point and a
// type word describing its arguments and result.
//
// Doubles are missing when they equal -1.0e32 (the dummy); the long dummy
// is -2147483647.
//
// Vector forms take every argument and the result as an array plus a
// width, then a mask of int32 flags (null selects every element; otherwise
// mask[i] != 0 selects element i, the others keep their old result) and
// the element count.  Numeric arrays are contiguous doubles (their width is
// not used); string arrays are rows of width bytes, read within the row and
// written terminated within it.  Vector forms never change their argument
// arrays.
#pragma once
#include <cstdint>

struct MT;

// Type word bits.
constexpr uint32_t kArgCount_EXPR = 0x3F;       // 1, 2 or 3 arguments
constexpr uint32_t kScalarNumeric_EXPR = 0x40;  // numeric or date row of the scalar table
constexpr uint32_t kStringResult_EXPR = 0x80;
constexpr uint32_t kStringArg1_EXPR = 0x100;
constexpr uint32_t kStringArg2_EXPR = 0x200;
constexpr uint32_t kStringArg3_EXPR = 0x400;
constexpr uint32_t kTableSet_EXPR = 0x800;  // the named table set comes first

constexpr int32_t kFunctions_EXPR = 55;
// Degrees to radians as the degree forms apply it.
constexpr double kDegree_EXPR = 0.017453292519943334;

// The entry point of a row; cast to the form's own type below.
using EXPR_PROC = void (*)();

struct EXPR_FUNC {
  const char *name;
  EXPR_PROC function;
  uint32_t types;
};

extern const EXPR_FUNC ExprVectorFuncs[kFunctions_EXPR];
extern const EXPR_FUNC ExprScalarFuncs[kFunctions_EXPR];

// ---------------------------------------------------------------- scalar forms
using EXPR_S1 = double (*)(double a);
using EXPR_S2 = double (*)(double a, double b);
using EXPR_S3 = double (*)(double a, double b, double c);
using EXPR_SSTRLEN = double (*)(const char *s);
using EXPR_SSUBSTR = void (*)(char *out, int32_t outSize, const char *s, double start, double count);
using EXPR_SFINDSTR = double (*)(const char *s, const char *sub);
using EXPR_SFINDROW = double (*)(MT *set, const char *table, const char *field, const char *value);
using EXPR_STABLELOOKUP = void (*)(MT *set, char *out, int32_t outSize, const char *table, const char *field,
                                   double row);

// ---------------------------------------------------------------- vector forms
using EXPR_V1 = void (*)(const double *a, int32_t wa, double *out, int32_t wOut, const int32_t *mask, int32_t n);
using EXPR_V2 = void (*)(const double *a, int32_t wa, const double *b, int32_t wb, double *out, int32_t wOut,
                         const int32_t *mask, int32_t n);
using EXPR_V3 = void (*)(const double *a, int32_t wa, const double *b, int32_t wb, const double *c, int32_t wc,
                         double *out, int32_t wOut, const int32_t *mask, int32_t n);
using EXPR_VSTRLEN = void (*)(const char *s, int32_t ws, double *out, int32_t wOut, const int32_t *mask, int32_t n);
using EXPR_VSUBSTR = void (*)(const char *s, int32_t ws, const double *start, int32_t wStart, const double *count,
                              int32_t wCount, char *out, int32_t wOut, const int32_t *mask, int32_t n);
using EXPR_VFINDSTR = void (*)(const char *s, int32_t ws, const char *sub, int32_t wSub, double *out, int32_t wOut,
                               const int32_t *mask, int32_t n);
using EXPR_VFINDROW = void (*)(MT *set, const char *table, int32_t wTable, const char *field, int32_t wField,
                               const char *value, int32_t wValue, double *out, int32_t wOut, const int32_t *mask,
                               int32_t n);
using EXPR_VTABLELOOKUP = void (*)(MT *set, const char *table, int32_t wTable, const char *field, int32_t wField,
                                   const double *row, int32_t wRow, char *out, int32_t wOut, const int32_t *mask,
                                   int32_t n);

// The row of a name (exact, upper case) in either table, or -1.
int32_t lFindFunction_EXPR(const char *name);
