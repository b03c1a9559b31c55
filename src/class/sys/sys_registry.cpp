// Registry values: one value of the local-machine or current-user root read
// or written with the platform's type codes.
//
// Reads open no trace frame: the platform-variable look-ups read the
// registry, and they serve the debug log and the fatal paths, which may run
// while the calling thread's trace stack is still being built.
#include <cstring>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "port/port_registry.h"
#include "port/port_utf16.h"
#include "sys/sys.h"

namespace {

// Key paths and value names are handed to the registry as UTF-16 texts of
// at most 259 characters.  A longer or malformed name names nothing: cut
// short it would name another key, or the root itself.
constexpr size_t kMaxNameUnits = 259;
// String values are read through a 4096-byte buffer: 2047 characters and
// the terminator.
constexpr size_t kStringReadBytes = 4096;
// Strings are written from a buffer of 4096 UTF-16 units.
constexpr size_t kMaxStringWriteUnits = 4095;

bool UsableName(const char *text) {
  std::u16string wide;
  return port::Utf8ToUtf16(text, &wide) && wide.size() <= kMaxNameUnits;
}

port::RegRoot RootOf(int32_t root) {
  return root == kRegLocalMachine_SYS ? port::RegRoot::LocalMachine : port::RegRoot::CurrentUser;
}

uint32_t StoredTypeOf(int16_t type) {
  switch (type) {
    case kRegString_SYS: return port::kRegSz;
    case kRegExpandString_SYS: return port::kRegExpandSz;
    case kRegBinary_SYS: return port::kRegBinary;
    default: return port::kRegDword;
  }
}

}  // namespace

int16_t sRegistryGetVal_SYS(int32_t root, const char *key, const char *name, int16_t type, void *output,
                            int32_t size) {
  Assert_SYS(root == kRegLocalMachine_SYS || root == kRegCurrentUser_SYS);
  Assert_SYS(key != nullptr && name != nullptr && output != nullptr && size >= 1 && type >= kRegString_SYS);
  const bool text = type == kRegString_SYS || type == kRegExpandString_SYS;
  if (text) static_cast<char *>(output)[0] = 0;
  if (type == kRegDword_SYS && size >= 4) std::memset(output, 0, 4);

  port::RegKey opened;
  if (!UsableName(key) || !UsableName(name) || port::RegOpenKey(RootOf(root), key, &opened) != port::RegStatus::Ok)
    return 1;
  uint32_t stored = port::kRegNone;
  std::vector<uint8_t> data;
  if (port::RegQueryValue(opened, name, &stored, &data) != port::RegStatus::Ok) return 1;

  if (text) {
    if (data.size() > kStringReadBytes) return 1;
    // Only string data is text; the bytes of another type are not shown.
    if (stored == port::kRegSz || stored == port::kRegExpandSz)
      strcpyNoTrace_SYS(static_cast<char *>(output), port::Utf8OfUtf16LeText(data).c_str(), size);
  } else {
    if (data.size() > static_cast<size_t>(size)) return 1;
    if (!data.empty()) std::memcpy(output, data.data(), data.size());
  }
  if (type > kRegDword_SYS) return 0;
  return stored == StoredTypeOf(type) ? 0 : 1;
}

int16_t sRegistrySetVal_SYS(int32_t root, const char *key, const char *name, int16_t type, const void *value,
                            int32_t size) {
  TRACE_FRAME();
  Assert_SYS(root == kRegLocalMachine_SYS || root == kRegCurrentUser_SYS);
  Assert_SYS(key != nullptr && name != nullptr && value != nullptr);
  Assert_SYS(type >= kRegString_SYS && type <= kRegDword_SYS);
  Assert_SYS(type != kRegBinary_SYS || size >= 1);

  std::vector<uint8_t> data;
  if (type == kRegString_SYS || type == kRegExpandString_SYS) {
    // A text too long for the write buffer is refused whole rather than
    // stored cut or empty.
    std::u16string wide;
    if (!port::Utf8ToUtf16(static_cast<const char *>(value), &wide) || wide.size() > kMaxStringWriteUnits) return 1;
    data = port::Utf16LeBytes(wide);
  } else if (type == kRegBinary_SYS) {
    const auto *bytes = static_cast<const uint8_t *>(value);
    data.assign(bytes, bytes + size);
  } else {
    uint32_t number;
    std::memcpy(&number, value, sizeof number);
    for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<uint8_t>(number >> shift));
  }

  port::RegKey opened;
  if (!UsableName(key) || !UsableName(name)) return 1;
  if (port::RegOpenKey(RootOf(root), key, &opened) != port::RegStatus::Ok &&
      port::RegCreateKey(RootOf(root), key, &opened) != port::RegStatus::Ok)
    return 1;
  return port::RegSetValue(opened, name, StoredTypeOf(type), data) == port::RegStatus::Ok ? 0 : 1;
}
