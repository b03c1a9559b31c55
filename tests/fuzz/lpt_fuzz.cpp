// The line-pattern table's stream reader on any bytes, wrapped in the "LPT"
// stream or bare: a refused input leaves an error record and the byte file
// where it was; a table that reads is written, read back with the same
// classes and patterns, and written again to the same bytes.  Read with a copy ahead
// (records decoded in place) and without (field by field), the same bytes
// give the same table or the same refusal, errors and position.
#include <cstdlib>
#include <cstring>
#include <string>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "fuzz_support.h"
#include "lpt/lpt.h"
#include "maps_fuzz.h"

namespace {

bool Same(const LPT *a, const LPT *b) {
  if (a->classCount != b->classCount || a->patternCount != b->patternCount) return false;
  for (int32_t i = 0; i < a->classCount; ++i)
    if (a->classes[i].number != b->classes[i].number || std::strcmp(a->classes[i].name, b->classes[i].name) != 0)
      return false;
  for (int32_t i = 0; i < a->patternCount; ++i) {
    const LPT_ENTRY &x = a->patterns[i], &y = b->patterns[i];
    if (x.number != y.number || x.kind != y.kind || x.cls != y.cls || std::strcmp(x.name, y.name) != 0 ||
        x.count != y.count || std::strcmp(x.font, y.font) != 0 || x.symbol != y.symbol ||
        std::memcmp(&x.angle, &y.angle, sizeof x.angle) != 0 || std::memcmp(&x.scale, &y.scale, sizeof x.scale) != 0 ||
        x.modulus != y.modulus || x.pattern1 != y.pattern1 || x.pattern2 != y.pattern2)
      return false;
    if (x.count > 0 && std::memcmp(a->values + x.first, b->values + y.first, sizeof(double) * x.count) != 0)
      return false;
  }
  return true;
}

// The numbers of the error records, oldest first.
std::string ErrorNumbers(AP *ap) {
  std::string numbers;
  if (const APTLS *block = pGetTLS_AP(ap))
    for (int32_t i = 0; i < block->errorCount; ++i) numbers += std::to_string(block->errors[i].number) + " ";
  return numbers;
}

// The input read from a memory test file: with a copy ahead (the records
// decoded in place), or with the file's end refused to the read-ahead (the
// records decoded field by field); the error records and the position
// after it.
LPT *ReadFromLeaf(AP *ap, const uint8_t *data, size_t size, bool ahead, std::string *errors, int64_t *at) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  MemoryLeafTest *leaf = nullptr;
  IBF *file = MemoryBF(ap, &bytes, &leaf);
  leaf->endRefusals = ahead ? 0 : 1;
  ClearErr_AP(ap);
  LPT *lpt = hCreatS_LPT(file);
  *errors = ErrorNumbers(ap);
  *at = file->xTell();
  file->Destroy();
  return lpt;
}

// Both reads give the same table (entry for entry, byte for byte), or null
// both, with the same error records and position.
void InPlaceEqualsFieldByField(AP *ap, const uint8_t *data, size_t size) {
  std::string errors[2];
  int64_t at[2];
  LPT *inPlace = ReadFromLeaf(ap, data, size, true, &errors[0], &at[0]);
  LPT *fields = ReadFromLeaf(ap, data, size, false, &errors[1], &at[1]);
  if ((inPlace != nullptr) != (fields != nullptr) || errors[0] != errors[1] || at[0] != at[1]) std::abort();
  if (inPlace) {
    const auto n = static_cast<size_t>(inPlace->patternCount);
    if (!Same(inPlace, fields) || std::memcmp(inPlace->patterns, fields->patterns, n * sizeof(LPT_ENTRY)) != 0 ||
        inPlace->valueCount != fields->valueCount ||
        std::memcmp(inPlace->values, fields->values, static_cast<size_t>(inPlace->valueCount) * sizeof(double)) != 0)
      std::abort();
    Destr_LPT(inPlace);
    Destr_LPT(fields);
  }
  ClearErr_AP(ap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  InPlaceEqualsFieldByField(ap, data, size);
  IBF *file = fuzz::MemoryFile(data, size);
  ClearErr_AP(ap);
  if (LPT *lpt = hCreatS_LPT(file)) {
    const std::string bytes = fuzz::Written([&](IBF *out) { return sSerial_LPT(lpt, out); });
    IBF *in = fuzz::MemoryFile(bytes.data(), bytes.size());
    LPT *again = hCreatS_LPT(in);
    if (!again || !Same(again, lpt)) std::abort();
    const std::string twice = fuzz::Written([&](IBF *out) { return sSerial_LPT(again, out); });
    if (fuzz::Unstamped(twice) != fuzz::Unstamped(bytes)) std::abort();
    Destr_LPT(again);
    in->Destroy();
    Destr_LPT(lpt);
  } else if (file->xTell() != 0 || sNumErrors_AP(ap) == 0) {
    std::abort();
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
