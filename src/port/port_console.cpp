// Lines of standard input, read byte by byte so that nothing beyond the line
// is taken from the stream.
#include "port/port_console.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "port/port_stdio.h"

namespace port {
namespace {

// Turns echo off on a terminal for its lifetime.
class EchoOff {
public:
  EchoOff() {
    if (::isatty(0) && ::tcgetattr(0, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
      active_ = ::tcsetattr(0, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (!active_) return;
    ::tcsetattr(0, TCSANOW, &saved_);
    WriteStd(StdStream::Output, "\n", 1);  // the typed line end was not shown
  }
  EchoOff(const EchoOff &) = delete;
  EchoOff &operator=(const EchoOff &) = delete;

private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

bool ReadStdLine(const char *prompt, std::string *line, size_t max, bool hidden) {
  line->clear();
  std::optional<EchoOff> quiet;
  if (hidden) quiet.emplace();
  if (prompt && *prompt) WriteStd(StdStream::Output, prompt, std::strlen(prompt));
  bool any = false;
  for (;;) {
    char c = 0;
    ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return any;
    any = true;
    if (c == '\n') return true;
    if (line->size() < max) line->push_back(c);
  }
}

}  // namespace port
