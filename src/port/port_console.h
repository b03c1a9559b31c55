// Portability layer: lines typed on the process's standard input.
#pragma once
#include <cstddef>
#include <string>

namespace port {

// Writes `prompt` to standard output and reads one line of standard input:
// the bytes before the line feed, which is consumed and not kept.  At most
// `max` bytes are kept; the rest of a longer line is consumed and dropped,
// so that it cannot become the next answer.  With `hidden` and a terminal on
// standard input, what is typed is not echoed (echo goes off before the
// prompt is written and comes back after the line) and a line end is
// written after it.  False at the end of input before any byte of the line.
bool ReadStdLine(const char *prompt, std::string *line, size_t max, bool hidden);

}  // namespace port
