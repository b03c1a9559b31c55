// Type tags of handles: a four-byte word in every handle record that says
// which kind of object it is, so that a handle of another kind, a freed one
// (its tag is cleared on destruction) or a stray pointer is caught at the
// module's edge.  Tag constants are named kTag_<MODULE>; their values never
// change, since some are written to files or fixed by the platform.
#pragma once
#include <cstdint>

// The tag whose four bytes, as they lie in memory, are the four characters
// of text: MakeTag_SYS("AP  ") is 0x20205041.  Tags that are not text in
// memory order keep their number.
consteval uint32_t MakeTag_SYS(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// Whether handle is not null and carries the tag.  AssertTag_SYS (sys.h)
// makes a failure fatal; this form serves the checks that accept a null
// handle.
template <class Handle>
constexpr bool HasTag_SYS(const Handle *handle, uint32_t tag) {
  return handle != nullptr && handle->tag == tag;
}
