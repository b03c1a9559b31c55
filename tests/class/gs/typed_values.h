// Typed values of the tests: a type code with the bytes of one value.
#pragma once
#include <cstring>
#include <string>
#include <type_traits>

#include "gs/gs.h"

namespace typedtest {

struct Typed {
  GS_TYPE type;
  std::string bytes;
};

template <class T>
constexpr GS_TYPE CodeOf() {
  if constexpr (std::is_same_v<T, int8_t>) return kChar_GS;
  else if constexpr (std::is_same_v<T, uint16_t>) return kUShort_GS;
  else if constexpr (std::is_same_v<T, int16_t>) return kShort_GS;
  else if constexpr (std::is_same_v<T, int32_t>) return kLong_GS;
  else if constexpr (std::is_same_v<T, float>) return kFloat_GS;
  else if constexpr (std::is_same_v<T, double>) return kDouble_GS;
  else if constexpr (std::is_same_v<T, uint8_t>) return kUChar_GS;
  else if constexpr (std::is_same_v<T, uint32_t>) return kULong_GS;
  else if constexpr (std::is_same_v<T, int64_t>) return kXLong_GS;
  else return kUXLong_GS;
}

template <class T>
Typed Num(T v) {
  Typed t{CodeOf<T>(), std::string(sizeof v, '\0')};
  std::memcpy(t.bytes.data(), &v, sizeof v);
  return t;
}

// A string field of size bytes holding text (zero padded).
inline Typed Field(const std::string &text, int32_t size) {
  Typed t{static_cast<GS_TYPE>(-size), std::string(static_cast<size_t>(size), '\0')};
  std::memcpy(t.bytes.data(), text.data(), std::min(text.size(), t.bytes.size()));
  return t;
}

}  // namespace typedtest
