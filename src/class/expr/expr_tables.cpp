// The two tables of built-in expression functions.
#include <cstdint>
#include <cstring>

#include "expr/expr.h"
#include "expr/expr_local.h"

namespace {

using namespace expr;

// Casts any function pointer to the shared EXPR_PROC type so that rows with different signatures
// fit one field; a caller must cast it back to the row's real signature before calling it.
template <typename F>
EXPR_PROC Entry(F function) {
  return reinterpret_cast<EXPR_PROC>(function);
}

}  // namespace

// Every row once, in table order: N numeric, date or time function with its
// argument count; R range test; T string or table function with its forms
// and type word.
#define EXPR_FUNCTIONS(N, R, T)                                                                        \
  N(ABS, 1) N(MIN, 2) N(MAX, 2) N(DIV, 2) N(SIGN, 2) N(CEIL, 1) N(FLOOR, 1) N(ROUND, 1) N(SQRT, 1)     \
  N(LOG, 1) N(LOG10, 1) N(EXP, 1) N(EXP10, 1) N(POW, 2) N(SIN, 1) N(SINH, 1) N(ASIN, 1) N(COS, 1)      \
  N(COSH, 1) N(ACOS, 1) N(TAN, 1) N(TANH, 1) N(ATAN, 1) N(ATAN2, 2) N(SIN_DEG, 1) N(SINH_DEG, 1)        \
  N(ASIN_DEG, 1) N(COS_DEG, 1) N(COSH_DEG, 1) N(ACOS_DEG, 1) N(TAN_DEG, 1) N(TANH_DEG, 1)              \
  N(ATAN_DEG, 1) N(ATAN2_DEG, 2) R(CLIP) R(WINDOW) N(DATE, 3) N(DATE_FROM_LONG, 1) N(DATE_TO_LONG, 1) \
  N(DATE_YEAR, 1) N(DATE_MONTH, 1) N(DATE_DAY, 1) N(TIME, 3) N(TIME_FROM_LONG, 1) N(TIME_TO_LONG, 1)   \
  N(TIME_FROM_SECONDS, 1) N(TIME_TO_SECONDS, 1) N(TIME_HOUR, 1) N(TIME_MIN, 1) N(TIME_SEC, 1)          \
  T(STRLEN, EXPR_VSTRLEN, EXPR_SSTRLEN, 0x101) T(SUBSTR, EXPR_VSUBSTR, EXPR_SSUBSTR, 0x183)             \
  T(FINDSTR, EXPR_VFINDSTR, EXPR_SFINDSTR, 0x302) T(FINDROW, EXPR_VFINDROW, EXPR_SFINDROW, 0xF03)       \
  T(TABLELOOKUP, EXPR_VTABLELOOKUP, EXPR_STABLELOOKUP, 0xB83)

// A numeric row's vector form is the Vector1 or Vector2 template on that function, chosen by
// argument count: N(POW, 2) gives {"POW", Vector2<POW>, 2}.
#define EXPR_VECTOR_N(NAME, ARGS) {#NAME, Entry<EXPR_V##ARGS>(&Vector##ARGS<NAME>), ARGS},
#define EXPR_VECTOR_R(NAME) {#NAME, Entry<EXPR_V3>(&VectorRange<NAME>), 3},
// String and table rows keep their type word unchanged in both tables; only the pointer differs,
// Vector##NAME here and the plain function in the scalar table.
#define EXPR_VECTOR_T(NAME, V, S, TYPES) {#NAME, Entry<V>(&Vector##NAME), TYPES},
// Scalar numeric rows add kScalarNumeric_EXPR to the argument count, so ABS stores
// kScalarNumeric_EXPR | 1 where its vector row stores 1.
#define EXPR_SCALAR_N(NAME, ARGS) {#NAME, Entry<EXPR_S##ARGS>(&NAME), kScalarNumeric_EXPR | ARGS},
#define EXPR_SCALAR_R(NAME) {#NAME, Entry<EXPR_S3>(&NAME), 3},
#define EXPR_SCALAR_T(NAME, V, S, TYPES) {#NAME, Entry<S>(&NAME), TYPES},

// Both tables expand the same list, so an index names the same function in each.
const EXPR_FUNC ExprVectorFuncs[kFunctions_EXPR] = {EXPR_FUNCTIONS(EXPR_VECTOR_N, EXPR_VECTOR_R, EXPR_VECTOR_T)};
const EXPR_FUNC ExprScalarFuncs[kFunctions_EXPR] = {EXPR_FUNCTIONS(EXPR_SCALAR_N, EXPR_SCALAR_R, EXPR_SCALAR_T)};

// Exact, case-sensitive linear search by name; the index it returns serves both tables, and a null
// or unknown name gives -1.
int32_t lFindFunction_EXPR(const char *name) {
  if (!name) return -1;
  for (int32_t i = 0; i < kFunctions_EXPR; ++i)
    if (std::strcmp(ExprVectorFuncs[i].name, name) == 0) return i;
  return -1;
}
