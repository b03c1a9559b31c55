// Fuzz harness for the table import of the metadata store: the input is the
// file, plain CSV or table export form, imported into a class with text,
// real, integer and enumeration attributes.  Whatever the import answers,
// the store must stay sound (its structural check finds no fault) and its
// new items must be readable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "meta/meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  if (size > (1u << 18)) return 0;
  std::string path = fuzz::WriteInput("import.csv", data, size);
  META *meta = hCreat_META(ap);
  if (!meta) std::abort();
  int32_t cls = hCreateClass_META(meta, "Roads", meta->tokens[kPdBase]);
  int32_t colour = hCreateEnum_META(meta, "Colour", cls, meta->tokens[kPdEnum]);
  if (cls == -1 || colour == -1 || sAddEnumValue_META(meta, colour, "Red", 1) != 0 ||
      hCreateAttribute_META(meta, "Name", cls, meta->tokens[kPdString]) == -1 ||
      hCreateAttribute_META(meta, "Width", cls, meta->tokens[kPdR8]) == -1 ||
      hCreateAttribute_META(meta, "Count", cls, meta->tokens[kPdI4]) == -1 ||
      hCreateAttribute_META(meta, "Colour", cls, colour) == -1)
    std::abort();
  sImportTableCSV_META(meta, cls, path.c_str());
  if (lCheckSanity_META(meta) != 0) std::abort();
  char text[256];
  for (int32_t i = hIterateItem_META(meta, -1, cls); i != -1; i = hIterateItem_META(meta, i, cls))
    for (int32_t d = hIterateData_META(meta, -1, i); d != -1; d = hIterateData_META(meta, d, i))
      if (!bIsEmptyData_META(meta, d)) sProduceString_META(meta, d, text, sizeof text);
  Destr_META(meta);
  ClearErr_AP(ap);
  return 0;
}
