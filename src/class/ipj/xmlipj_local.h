// Pieces shared by the reader and the writer of the projection element.
#pragma once
#include <cstdint>

#include <schemas/zov/zovmeta.h>

namespace xmlipj {

// The attributes of "zov:parameters" by canonical parameter index.
struct ParameterAttribute {
  bool (zovmeta::zov::CProjectionParameters_Type::*has)() const;
  xbind::SchemaDouble (zovmeta::zov::CProjectionParameters_Type::*get)() const;
  void (zovmeta::zov::CProjectionParameters_Type::*add)(xbind::SchemaDouble);
};
extern const ParameterAttribute kParameterAttributes[13];

}  // namespace xmlipj
