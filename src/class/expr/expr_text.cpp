// String and table forms of the expression functions.  Rows of string
// arrays are read within their width (a row need not be terminated) and
// results written terminated within theirs; an output size below 1 gets
// nothing.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "expr/expr_local.h"
#include "gs/gs.h"
#include "mt/mt.h"
#include "sys/sys.h"

namespace expr {

namespace {

// Size of each uppercase buffer in FINDSTR and the limit passed to strcpy_GS when filling it.
constexpr int32_t kFindSize = 32001;

// A row's text, terminated: at most width bytes of the row (none for a
// width below 1).
const char *Row(std::string *buffer, const char *rows, int32_t width, int32_t i) {
  if (width < 1) {
    buffer->clear();
    return buffer->c_str();
  }
  // The offset is computed in 64 bits: row 70000 of width 40000 starts 2.8e9 bytes in, past the
  // 32-bit range.
  const char *row = rows + static_cast<int64_t>(i) * width;
  // strnlen stops at a terminator or at width, so an unterminated row of width 8 gives all 8
  // bytes; the returned pointer stays valid only until the same buffer is next reused.
  buffer->assign(row, strnlen(row, static_cast<size_t>(width)));
  return buffer->c_str();
}

char *OutRow(char *rows, int32_t width, int32_t i) { return rows + static_cast<int64_t>(i) * width; }

void UpperCopy(char *destination, const char *source) {
  strcpy_GS(destination, source, kFindSize);
  // Only ASCII letters are raised, which makes the search in FINDSTR case-insensitive for them.
  for (char *p = destination; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

// The row of a table for TABLELOOKUP: truncated, the long dummy (which
// selects no record) for the dummy, non-finite values and values beyond
// the 32-bit range.
int32_t LookupRow(double row) {
  int32_t value;
  return row != D && Trunc32(row, &value) ? value : GS_S4DM;
}

}  // namespace

double STRLEN(const char *s) {
  Assert_SYS(s != nullptr);
  return static_cast<double>(std::strlen(s));
}

void SUBSTR(char *out, int32_t outSize, const char *s, double start, double count) {
  Assert_SYS(s != nullptr);
  if (outSize < 1) return;
  Assert_SYS(out != nullptr);
  // Clearing the whole output first makes every early return below leave an empty, terminated
  // string.
  std::memset(out, 0, static_cast<size_t>(outSize));
  if (start == D || count == D || std::isnan(start) || std::isnan(count)) return;
  const int32_t first = lDoubletoLong_GS(start);
  int32_t n = lDoubletoLong_GS(count);
  const int64_t length = static_cast<int64_t>(std::strlen(s));
  // start is a zero-based offset: for s = "HELLO", start 1 and count 3 copy "ELL".
  if (first == GS_S4DM || n == GS_S4DM || first < 0 || n <= 0 || first >= length) return;
  // Clipped to the text's end: start 3 and count 10 on "HELLO" give "LO".
  if (n > length - first) n = static_cast<int32_t>(length - first);
  // One byte is kept for the terminator: an outSize of 2 takes only "L" of that result.
  if (n > outSize - 1) n = outSize - 1;
  std::memcpy(out, s + first, static_cast<size_t>(n));
  out[n] = '\0';
}

// Returns the zero-based offset of the first match, ignoring ASCII case, or the dummy if there is
// none: "lo" in "Hello" gives 3, and an empty sub gives 0.
double FINDSTR(const char *s, const char *sub) {
  Assert_SYS(s != nullptr && sub != nullptr);
  std::vector<char> text(kFindSize), sought(kFindSize);
  UpperCopy(text.data(), s);
  UpperCopy(sought.data(), sub);
  const char *at = std::strstr(text.data(), sought.data());
  return at ? static_cast<double>(at - text.data()) : D;
}

// A table name that hFindTableMT cannot resolve gives the dummy; otherwise the table's own findRow
// result goes through LongResult.
double FINDROW(MT *set, const char *table, const char *field, const char *value) {
  Assert_SYS(field != nullptr && value != nullptr);
  MT_TABLE *slot = hFindTableMT(set, table);
  if (!slot) return D;
  return LongResult(slot->findRow(slot->table, field, value));
}

void TABLELOOKUP(MT *set, char *out, int32_t outSize, const char *table, const char *field, double row) {
  Assert_SYS(field != nullptr);
  if (outSize < 1) return;
  Assert_SYS(out != nullptr);
  std::memset(out, 0, static_cast<size_t>(outSize));
  MT_TABLE *slot = hFindTableMT(set, table);
  if (!slot) return;
  slot->lookup(slot->table, field, LookupRow(row), out, outSize);
}

void VectorSTRLEN(const char *s, int32_t ws, double *out, int32_t, const int32_t *mask, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (mask && !mask[i]) continue;
    // Masked-off elements keep their old value; a width below 1 gives length 0 for every row.
    out[i] = ws < 1 ? 0.0 : static_cast<double>(strnlen(s + static_cast<int64_t>(i) * ws, static_cast<size_t>(ws)));
  }
}

void VectorSUBSTR(const char *s, int32_t ws, const double *start, int32_t, const double *count, int32_t, char *out,
                  int32_t wOut, const int32_t *mask, int32_t n) {
  std::string text;
  for (int32_t i = 0; i < n; ++i)
    if (!mask || mask[i]) SUBSTR(OutRow(out, wOut, i), wOut, Row(&text, s, ws, i), start[i], count[i]);
}

void VectorFINDSTR(const char *s, int32_t ws, const char *sub, int32_t wSub, double *out, int32_t,
                   const int32_t *mask, int32_t n) {
  std::string text, sought;
  for (int32_t i = 0; i < n; ++i)
    if (!mask || mask[i]) out[i] = FINDSTR(Row(&text, s, ws, i), Row(&sought, sub, wSub, i));
}

void VectorFINDROW(MT *set, const char *table, int32_t wTable, const char *field, int32_t wField, const char *value,
                   int32_t wValue, double *out, int32_t, const int32_t *mask, int32_t n) {
  if (n <= 0) return;
  std::string name, fieldText, valueText;
  // The table is named by row 0 only and resolved once for all elements; the n <= 0 return above
  // keeps row 0 from being read when there are no elements.
  MT_TABLE *slot = hFindTableMT(set, Row(&name, table, wTable, 0));
  for (int32_t i = 0; i < n; ++i) {
    if (mask && !mask[i]) continue;
    if (!slot) {
      out[i] = D;
      continue;
    }
    out[i] = LongResult(
        slot->findRow(slot->table, Row(&fieldText, field, wField, i), Row(&valueText, value, wValue, i)));
  }
}

void VectorTABLELOOKUP(MT *set, const char *table, int32_t wTable, const char *field, int32_t wField,
                       const double *row, int32_t, char *out, int32_t wOut, const int32_t *mask, int32_t n) {
  // An output width below 1 leaves out untouched, as the scalar form does.
  if (n <= 0 || wOut < 1) return;
  std::string name, fieldText;
  MT_TABLE *slot = hFindTableMT(set, Row(&name, table, wTable, 0));
  for (int32_t i = 0; i < n; ++i) {
    if (mask && !mask[i]) continue;
    char *target = OutRow(out, wOut, i);
    if (!slot) {
      // Without the table, each selected output row is cleared to an empty string.
      std::memset(target, 0, static_cast<size_t>(wOut));
      continue;
    }
    // A lookup that finds nothing keeps the element's old text.
    slot->lookup(slot->table, Row(&fieldText, field, wField, i), LookupRow(row[i]), target, wOut);
  }
}

}  // namespace expr
