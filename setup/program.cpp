#include "program.h"

#include <atomic>
#include <mutex>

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

std::string QuoteArgument(const std::string &argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; others
    // stand as they are.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, '\\');  // before the closing quote
  quoted.push_back('"');
  return quoted;
}

std::u16string JoinArguments(const std::vector<std::string> &arguments) {
  std::string line;
  for (const std::string &argument : arguments) {
    if (!line.empty()) line.push_back(' ');
    line += QuoteArgument(argument);
  }
  return Utf8ToUtf16(line);
}

}  // namespace setup
