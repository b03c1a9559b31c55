// The packed bitmap decoder of the user-interface layer on any bytes: a
// decoded picture must hold exactly its pixels.
#include <cstdlib>
#include <span>

#include "port/ui/ui_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto image = port::ui::DecodePackedDib(std::span<const uint8_t>(data, size));
  if (image && image->bgra.size() != static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 4)
    std::abort();
  return 0;
}
