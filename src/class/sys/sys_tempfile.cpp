// Temporary files: unique names that carry the creating process and thread,
// their stack files in test-system mode, and the clean-up at shut-down.
//
// A name is taken by creating its file exclusively (mode 0600, never through
// a symbolic link), so a name that exists, whoever made it, is skipped and
// never truncated.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "port/port_clock.h"
#include "port/port_file.h"
#include "sys/sys_file_local.h"
#include "sys/sys_seam.h"

using namespace sys_file;

namespace {

constexpr int32_t kAttempts = 1001;
constexpr int32_t kStackText = 16000;

std::atomic<uint32_t> g_attempts{0};
std::atomic<uint32_t> g_seamProcessId{0};
std::atomic<uint32_t> g_seamThreadId{0};
std::atomic<uint32_t (*)()> g_seamRandom{nullptr};

// The run-time library's generator, one per thread: values 0 to 32767.
thread_local uint32_t t_random = 1;
uint32_t NextRandom() {
  t_random = t_random * 214013u + 2531011u;
  return (t_random >> 16) & 0x7FFFu;
}

std::string StackFolder(const std::string &tempFolder) {
  std::string folder = WithSeparator(tempFolder) + "TempFileStacks";
  return folder + cSeparatorOf_GS(tempFolder);
}

// Writes the calling thread's trace stack into the stack file of the name.
void WriteStackFile(const std::string &name) {
  std::string temp;
  if (!EnvValue("VEVUZID", &temp) || temp.empty()) return;
  std::string folder = StackFolder(temp);
  std::string stacks = folder.substr(0, folder.size() - 1);
  if (port::MakeDir(stacks, 0700) == port::MakeDirResult::Failed || port::KindOf(stacks) != port::PathKind::Dir)
    folder = WithSeparator(temp);
  std::vector<char> stack(kStackText);
  FormatCurrentStack_SYS(stack.data(), kStackText);
  std::string file = folder + pcFileName_GS(name.c_str()) + ".stack";
  port::WriteNewFile(file, stack.data(), std::strlen(stack.data()));
}

void DeleteMatches(const std::string &folder, const std::string &pattern) {
  std::vector<port::FoundEntry> found;
  if (!port::FindFiles(folder, pattern.c_str(), &found)) return;
  for (const port::FoundEntry &entry : found)
    if (!entry.folder) RemoveListedFile(folder + entry.name);
}

}  // namespace

namespace sys_file {

uint32_t ProcessId() {
  uint32_t id = g_seamProcessId.load();
  return id ? id : port::ProcessId();
}

uint32_t ThreadId() {
  uint32_t id = g_seamThreadId.load();
  return id ? id : port::CurrentThreadId();
}

bool EnvValue(const char *name, std::string *value) {
  char buffer[kNameBuffer];
  if (!bEnvExist_SYS(name) || sGetEnv_SYS(name, buffer, static_cast<int32_t>(sizeof buffer)) != 0) return false;
  *value = buffer;
  return true;
}

std::string TempPattern() {
  char pattern[64];
  snprintf_GS(pattern, sizeof pattern, "*.%lx_*_zovtmp*.*", ProcessId());
  return pattern;
}

bool IsOwnTempName(const char *name) {
  const char *dot = std::strchr(pcFileName_GS(name), '.');
  if (!dot) return false;
  char prefix[32];
  snprintf_GS(prefix, sizeof prefix, ".%lx_", ProcessId());
  return std::strncmp(dot, prefix, std::strlen(prefix)) == 0 && std::strstr(dot, "_zovtmp") != nullptr;
}

void RemoveStackFile(const char *name) {
  if (!bTestSystemMode_SYS() || !IsOwnTempName(name)) return;
  std::string temp;
  if (!EnvValue("VEVUZID", &temp) || temp.empty()) return;
  port::RemoveFile(StackFolder(temp) + pcFileName_GS(name) + ".stack");
}

}  // namespace sys_file

int16_t sMakeTempNameDir_SYS(char *folder, int32_t size, const char *extension) {
  TRACE_FRAME();
  Assert_SYS(folder != nullptr && size >= 1 && extension != nullptr);
  std::string prefix = WithSeparator(folder);
  static const int kAddress = 0;
  t_random = static_cast<uint32_t>((static_cast<uint64_t>(port::NowSeconds()) +
                                    reinterpret_cast<uintptr_t>(&kAddress)) % 32000u);
  uint32_t processId = ProcessId(), threadId = ThreadId();
  std::string name;
  bool found = false, reserved = false;
  for (int32_t attempt = 0; attempt < kAttempts && !found; ++attempt) {
    auto seconds = static_cast<uint32_t>(port::NowSeconds());
    uint32_t (*random)() = g_seamRandom.load();
    uint32_t r = random ? random() : NextRandom() * seconds + NextRandom();
    uint32_t n = g_attempts.fetch_add(1) + 1;
    char text[kNameBuffer];
    int32_t length = *extension
        ? snprintf_GS(text, sizeof text, "%s%lx_%lx.%lx_%lx_zovtmp.%s", prefix.c_str(), r, n, processId, threadId,
                      extension)
        : snprintf_GS(text, sizeof text, "%s%lx_%lx.%lx_%lx_zovtmp", prefix.c_str(), r, n, processId, threadId);
    if (length < 0 || length >= static_cast<int32_t>(sizeof text)) return 1;  // too long for a platform name
    name = text;
    switch (port::CreateExclusive(name)) {
      case port::CreateResult::Created:
        found = reserved = true;
        break;
      case port::CreateResult::Exists:
        break;
      case port::CreateResult::Failed:
        // A folder that cannot hold files: the caller's own creation will
        // fail there too and report it.
        found = true;
        break;
    }
  }
  if (!found) return 1;
  if (name.size() >= static_cast<size_t>(size)) {
    // A cut name would be another file.
    if (reserved) port::RemoveFile(name);
    return 1;
  }
  std::memcpy(folder, name.c_str(), name.size() + 1);
  if (bTestSystemMode_SYS()) WriteStackFile(name);
  return 0;
}

int16_t sMakeTempName_SYS(char *output, int32_t size, const char *extension) {
  TRACE_FRAME();
  Assert_SYS(output != nullptr && size >= 1 && extension != nullptr);
  std::string folder;
  if (!EnvValue("VEVUZID", &folder) && !EnvValue("TMP", &folder) && !EnvValue("TEMP", &folder)) {
    // After the platform's own variables, a private folder of this user in
    // the system's temporary folder; the work folder when there is none.
    std::string base;
    if (EnvValue("TMPDIR", &base) && !base.empty()) folder = port::PrivateTempFolder(base);
    if (folder.empty()) folder = port::PrivateTempFolder("/tmp");
  }
  Assert_SYS(folder.size() < static_cast<size_t>(size));
  std::memcpy(output, folder.c_str(), folder.size() + 1);
  int16_t status = sMakeTempNameDir_SYS(output, size, extension);
  Assert_SYS(status == 0);
  return status;
}

void CleanTempFiles_SYS(int16_t skipTempFolder) {
  TRACE_FRAME();
  CheckTempFilesLeft_SYS(skipTempFolder);
  std::string pattern = TempPattern();
  std::string temp;
  if (!skipTempFolder && EnvValue("VEVUZID", &temp) && !temp.empty()) DeleteMatches(WithSeparator(temp), pattern);
  DeleteMatches(std::string(), pattern);
}

void SetTempNameParts_SYS(uint32_t processId, uint32_t threadId, uint32_t (*random)()) {
  g_seamProcessId.store(processId);
  g_seamThreadId.store(threadId);
  g_seamRandom.store(random);
}

void SetTempNameCounter_SYS(uint32_t value) { g_attempts.store(value); }
