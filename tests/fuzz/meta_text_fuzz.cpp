// Texts parsed into metadata values and values printed back as text: the
// first byte picks the attribute (every core type, bounded and unbounded),
// the second the size of the buffer the value is printed into, the rest is
// the text.  The text is parsed with and without error records, tested,
// stored and printed; nothing may crash, over-read or overrun a buffer.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "meta/meta.h"

namespace {

struct Store {
  META *meta = nullptr;
  int32_t cls = -1;
  std::vector<int32_t> attributes;
};

Store &Shared() {
  static Store store = [] {
    Store s;
    s.meta = hCreat_META(fuzz::SharedAp());
    if (!s.meta) std::abort();
    META *m = s.meta;
    const int32_t *t = m->tokens;
    s.cls = hCreateClass_META(m, "Fuzz", t[kPdBase]);
    const MetaPredefined types[] = {kPdI1, kPdU1, kPdI2, kPdU2, kPdI4, kPdU4,     kPdI8,  kPdU8,
                                    kPdR4, kPdR8, kPdString, kPdBool, kPdBytes, kPdEnum, kPdClassTypeType};
    char name[16];
    int n = 0;
    for (MetaPredefined type : types) {
      std::snprintf(name, sizeof name, "A%d", n++);
      s.attributes.push_back(hCreateAttribute_META(m, name, s.cls, t[type]));
    }
    int32_t colour = hCreateEnum_META(m, "Colour", s.cls, t[kPdEnum]);
    sAddEnumValue_META(m, colour, "Red", 3);
    sAddEnumValue_META(m, colour, "Green", 0xFFFFFFFEu);
    s.attributes.push_back(hCreateAttribute_META(m, "Colour", s.cls, colour));
    int32_t thing = hCreateType_META(m, "Thing", s.cls, t[kPdObject]);
    s.attributes.push_back(hCreateAttribute_META(m, "Thing", s.cls, thing));
    // Bounded copies of a few numeric attributes.
    int32_t lo = -10, hi = 1000;
    int32_t i4 = hCreateAttribute_META(m, "Bounded", s.cls, t[kPdI4]);
    sSetMinValidation_META(m, i4, &lo, 4);
    sSetMaxValidation_META(m, i4, &hi, 4);
    s.attributes.push_back(i4);
    double dlo = -1.5, dhi = 2.5;
    int32_t r8 = hCreateAttribute_META(m, "BoundedReal", s.cls, t[kPdR8]);
    sSetMinValidation_META(m, r8, &dlo, 8);
    sSetMaxValidation_META(m, r8, &dhi, 8);
    s.attributes.push_back(r8);
    for (int32_t a : s.attributes)
      if (a == -1) std::abort();
    return s;
  }();
  return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  Store &s = Shared();
  META *meta = s.meta;
  AP *ap = fuzz::SharedAp();
  const int32_t attribute = s.attributes[data[0] % s.attributes.size()];
  const int32_t bufferSize = 1 + data[1] % 64;
  const std::string text = fuzz::Text(data + 2, size - 2);
  alignas(8) uint8_t buffer[8];
  void *value = buffer;
  int32_t bytes = 0;
  if (sConvertStringMETA(meta, attribute, text.c_str(), &value, &bytes, 0) == 0) {
    if (bytes < 1) std::abort();
    if (value == buffer && bytes > 8) std::abort();
    if (value != buffer && value != text.c_str()) std::abort();
  }
  value = buffer;
  sConvertStringMETA(meta, attribute, text.c_str(), &value, &bytes, 1);
  bValidString_META(meta, attribute, text.c_str());
  if (sSetString_META(meta, s.cls, attribute, text.c_str()) == 0) {
    const int32_t node = hFindData_META(meta, s.cls, attribute);
    if (node == -1) std::abort();
    // Exactly the asked size on the heap, so that a write past it is caught.
    std::unique_ptr<char[]> out(new char[bufferSize]);
    sProduceString_META(meta, node, out.get(), bufferSize);
    if (!std::memchr(out.get(), 0, bufferSize)) std::abort();
    char wide[1040];
    sProduceString_META(meta, node, wide, sizeof wide);
  }
  ClearErr_AP(ap);
  return 0;
}
