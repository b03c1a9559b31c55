// Portability layer: the system's text for an error code of a failed
// operating-system call.
#pragma once
#include <cstdint>
#include <string>

namespace port {

// The text for code, or an empty text when the system has none.
std::string SystemErrorText(int32_t code);
// The calling thread's last error code of a failed operating-system call.
int32_t LastError();

}  // namespace port
