// The input as a memory byte file, for harnesses whose readers take a byte
// file: written whole, flushed and set back to its start; the file frees its
// memory when it is closed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "bf/bf.h"

namespace fuzz {

inline IBF *Memory(const uint8_t *data, size_t size) {
  IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  if (!file) std::abort();
  file->SetCloseMode(1);
  if ((size > 0 && file->sWrite(data, static_cast<int32_t>(size)) != 0) || file->sFlush() != 0 ||
      file->xSeek(static_cast<int64_t>(0), 0) != 0)
    std::abort();
  return file;
}

}  // namespace fuzz
