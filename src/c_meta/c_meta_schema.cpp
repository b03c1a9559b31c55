/*
 * Fetches the class token and the four attribute tokens that the browser uses to read a
 * selection's settings. Every slot starts at -1, so a failure part way leaves the later slots
 * unset.
 */
#include "c_meta.h"

#include "meta/meta.h"
#include "sys/sys.h"

int16_t sPROPERTYTOOL_SCHEMA(META *meta, int32_t tokens[5]) {
  TRACE_FRAME();
  Assert_SYS(meta != nullptr && tokens != nullptr);
  for (int32_t i = 0; i < 5; ++i) tokens[i] = -1;
  QUARLEX_SCHEMA core{};
  // The core schema has to supply both the parent class and the type of the first attribute.
  if (sQuarlex_SCHEMA(meta, &core) != 0 || core.Core == -1 || core.Meta == -1) return 1;
  tokens[0] = hCreateClass_SCHEMA(meta, core.Core, "PROPERTYTOOL", "Property Tool", nullptr, nullptr);
  if (tokens[0] == -1) return 1;
  const struct {
    const char *name;
    int32_t type;
  } attributes[] = {
      {"META Object", core.Meta},
      {"Root Token", meta->tokens[kPdI4]},
      {"Show Schema Flag", meta->tokens[kPdBool]},
      {"Editable Flag", meta->tokens[kPdBool]},
  };
  for (int32_t i = 0; i < 4; ++i) {
    tokens[i + 1] = hCreateAttribute_META(meta, attributes[i].name, tokens[0], attributes[i].type);
    if (tokens[i + 1] == -1) return 1;
  }
  return 0;
}
