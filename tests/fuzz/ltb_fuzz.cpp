// Fuzz harness for lookup tables: the first byte picks the header and
// separator modes and the key case, the rest is the table file.  Every
// line is also split alone in each mode; every field must lie inside its
// line.  A table that reads is walked through all its lookups.  The file
// is read again by a key (its first record's, else one it lacks): that
// gives one record, or null with an error record.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "ltb/ltb.h"

namespace {

AP *g_ap = nullptr;

void SplitAlone(const std::string &line) {
  for (int16_t mode = 0; mode < 3; ++mode) {
    std::vector<char> text(line.begin(), line.end());
    text.push_back(0);
    std::vector<char *> fields(kMaxFields_LTB);
    int16_t n = sSplitLine_LTB(text.data(), fields.data(), kMaxFields_LTB, mode);
    if (n < 1 || n > kMaxFields_LTB) __builtin_trap();
    for (int16_t i = 0; i < n; ++i) {
      const char *f = fields[static_cast<size_t>(i)];
      if (f < text.data() || f + std::strlen(f) >= text.data() + text.size()) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Attach();
  g_ap = hCreateSharedAP("ltb fuzz", "1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int16_t header = data[0] & 1;
  const int16_t separator = static_cast<int16_t>((data[0] >> 1) % 3);
  const int16_t keyCase = (data[0] >> 3) & 1;
  std::string body = fuzz::Text(data + 1, size - 1);
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    SplitAlone(body.substr(start, std::min<size_t>(end - start, kLineSize_LTB - 1)).c_str());
    start = end + 1;
  }
  std::string path = fuzz::WriteInput("table.csv", data + 1, size - 1);
  LTB *t = hCreatFromFile_LTB(g_ap, path.c_str(), header, separator, keyCase, "", nullptr);
  std::string key = "no such key";
  if (t && lRecords_LTB(t) > 0) {
    char first[256] = {};
    sGetString_LTB(t, 0, 0, first, sizeof first);
    if (first[0] && std::strlen(first) < 254) key = first;
  }
  if (t) {
    char cell[256];
    double value = 0;
    for (int32_t r = 0; r < lRecords_LTB(t); ++r) {
      char key[256] = {};
      sGetString_LTB(t, r, 0, key, sizeof key);
      for (int32_t f = 0; f < lFields_LTB(t); ++f) {
        cell[0] = 0;
        sGetString_LTB(t, r, f, cell, sizeof cell);
        const bool whole = std::strlen(cell) < 254;
        if (f == 0 && cell[0] && whole && lFindKey_LTB(t, cell) < 0) __builtin_trap();
        if (sGetDouble_LTB(t, r, f, &value) > 1) __builtin_trap();
        if (key[0] && whole && lSearch_LTB(t, r, f, cell) < 0) __builtin_trap();
      }
    }
    Destr_LTB(t);
  }
  ClearErr_AP(g_ap);
  LTB *one = hCreatFromFile_LTB(g_ap, path.c_str(), header, separator, keyCase, key.c_str(), nullptr);
  if (one ? lRecords_LTB(one) != 1 : sNumErrors_AP(g_ap) == 0) __builtin_trap();
  Destr_LTB(one);
  ClearErr_AP(g_ap);
  return 0;
}
