// Shared pieces of the maps library's stream harnesses: byte files in
// memory, their content, and stream bytes with the writer's stamps zeroed.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bf/bf.h"
#include "zovutil.h"

namespace fuzz {

// Registers, once, the object-type table through which a snapshot's
// placement reaches its picture's metadata, as a program attached to the
// user interface has it; without it every snapshot is refused.
inline void PictureMetadata() {
  static const bool registered = sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()) == 0;
  if (!registered) std::abort();
}

// A byte file in memory that frees its memory when destroyed, holding the
// bytes given and positioned at its start.
inline IBF *MemoryFile(const void *data = nullptr, size_t size = 0) {
  IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
  if (!file) std::abort();
  file->SetCloseMode(1);
  if (size > 0 && file->sWrite(data, static_cast<int32_t>(size)) != 0) std::abort();
  file->xSeek(static_cast<int64_t>(0), 0);
  return file;
}

// What a writer put into a fresh memory file; aborts when it fails.
template <typename Write>
std::string Written(Write write) {
  IBF *out = MemoryFile();
  if (write(out) != 0) std::abort();
  std::string bytes(static_cast<size_t>(out->xTell()), '\0');
  out->xSeek(static_cast<int64_t>(0), 0);
  if (!bytes.empty() && out->sRead(bytes.data(), static_cast<int32_t>(bytes.size())) != 0) std::abort();
  out->Destroy();
  return bytes;
}

// The bytes with the stamps of every stream and block header (the
// writer's own) zeroed, nested streams included; the rest stays as it is.
// The headers are found in the bytes as given, so that zeroing one stamp
// never hides a header that starts where that stamp lies (a block header
// cut short by the next stream's).
inline std::string Unstamped(const std::string &bytes) {
  std::string out = bytes;
  for (size_t at = 0; at + 12 <= bytes.size(); ++at)
    if (bytes.compare(at, 4, "\xFF\x00\xF0\x0F", 4) == 0 || bytes.compare(at, 4, "\xFF\x00\xE1\x1E", 4) == 0)
      std::memset(out.data() + at + 8, 0, 4);
  return out;
}

}  // namespace fuzz
