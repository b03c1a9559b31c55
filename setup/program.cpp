/*
 * Keeps the process-wide state behind an atomic pointer and a mutex-guarded string, so any thread
 * may set or read it. ProgramArguments returns a copy, never a reference into the shared string.
 */
#include "program.h"

#include <atomic>
#include <mutex>

#include "port/port_process.h"
#include "setup_text.h"

namespace {

std::atomic<AP *> g_shared{nullptr};
std::mutex g_argumentsLock;
std::u16string g_arguments;

}  // namespace

AP *SharedApplication() { return g_shared.load(); }
void SetSharedApplication(AP *ap) { g_shared.store(ap); }

std::u16string ProgramArguments() {
  std::lock_guard<std::mutex> guard(g_argumentsLock);
  return g_arguments;
}

void SetProgramArguments(std::u16string arguments) {
  std::lock_guard<std::mutex> guard(g_argumentsLock);
  g_arguments = std::move(arguments);
}

namespace setup {

std::string QuoteArgument(const std::string &argument) { return port::QuoteCommandLineArgument(argument); }

// For example, {"a b", "c"} becomes "a b" in double quotes, then a blank, then c. The line is
// built in UTF-8 and converted once at the end.
std::u16string JoinArguments(const std::vector<std::string> &arguments) {
  std::string line;
  for (const std::string &argument : arguments) {
    if (!line.empty()) line.push_back(' ');
    line += QuoteArgument(argument);
  }
  return Utf8ToUtf16(line);
}

}  // namespace setup
