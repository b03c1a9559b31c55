// Portability layer, user interface: UTF-8 and UTF-16 for logs and terminals.
#pragma once
#include <string>
#include <string_view>

namespace port::ui {

// Malformed input becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace port::ui
