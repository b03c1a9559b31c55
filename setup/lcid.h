// The running system's language identifier, from the locale.
#pragma once
#include <cstdint>
#include <string_view>

namespace setup {

// The language identifier of a locale name such as "de_DE.UTF-8", "pt-BR" or
// "fr": the territory's own identifier when the table has it, else the
// language's main one.  "C" and "POSIX" are US English.  False for names the
// table does not know.
bool LcidFromLocaleName(std::string_view localeName, uint16_t *lcid);

// The locale's language identifier: the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty (none: the "C" locale).  False when the
// table does not know it.
bool LocaleLcid(uint16_t *lcid);

}  // namespace setup
