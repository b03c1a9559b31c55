// The process's debug log: "debug_<pid>.log" in the "DebugLogs" folder of
// the temporary folder, opened at the first line and kept open (process
// slot 205) until the process ends.
//
// No trace frame is opened here: the trace stack's own construction logs
// through this function.
#include <cstdio>
#include <cstring>
#include <string>

#include "gs/gs.h"
#include "port/port_file.h"
#include "sys/sys_file_local.h"

namespace {

constexpr int32_t kLogSlot = 205;

std::FILE *OpenLog() {
  char value[sys_file::kNameBuffer] = "";
  if (sGetEnv_SYS("VEVUZID", value, static_cast<int32_t>(sizeof value)) != 0) value[0] = 0;
  std::string folder;
  if (value[0]) {
    std::string temp = sys_file::WithSeparator(value);
    folder = temp + "DebugLogs" + cSeparatorOf_GS(temp);
    // Anything but a folder there (a file of that name too) means the
    // temporary folder itself.
    std::string logs = folder.substr(0, folder.size() - 1);
    if (port::MakeDir(logs, 0700) == port::MakeDirResult::Failed || port::KindOf(logs) != port::PathKind::Dir)
      folder = temp;
  }
  char name[64];
  snprintfNoTraceGS(name, sizeof name, "debug_%lx.log", sys_file::ProcessId());
  return port::OpenAppend(folder + name);
}

}  // namespace

void DebugLog_SYS(const char *text) {
  if (!text) text = "";
  if (!bMachineStarted_SYS()) {
    // No process storage yet: the line can only go to standard error.
    std::fprintf(stderr, "%s\n", text);
    return;
  }
  Assert_SYS(static_cast<int32_t>(sizeof(std::FILE *)) <= lProcessSlotSize_SYS(kLogSlot));
  auto *stream = static_cast<std::FILE **>(pLockProcessSlot_SYS(kLogSlot));
  if (!*stream) *stream = OpenLog();
  if (*stream) {
    std::fwrite(text, 1, std::strlen(text), *stream);
    std::fwrite("\r\n", 1, 2, *stream);
    std::fflush(*stream);
  }
  UnlockProcessSlot_SYS(kLogSlot);
}
