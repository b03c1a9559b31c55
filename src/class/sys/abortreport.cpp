// The abnormal-exit report.  No trace frame is opened here: the report may
// describe a broken trace stack.  The writer reads its folders from the
// environment overrides and the registry directly and writes with the
// operating system's file calls, so that it works whatever state the
// platform is in.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gx/gx.h"
#include "port/port_clock.h"
#include "port/port_crashdump.h"
#include "port/port_file.h"
#include "port/port_process.h"
#include "port/port_registry.h"
#include "port/port_stdio.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kTextSize = 16000;
constexpr size_t kNameLimit = 1039;
constexpr char kVersion[] = "7.0 (J7)";
constexpr char kReporter[] = "zovabort.exe";

// The name of the report file while its crash dump is written.
std::string g_reportName;

std::atomic<ABORTBOX_SYS> g_abortBox{nullptr};

// The box of the user interface, when there is one and the process runs in
// the authorization mode (process slot 204, read here without a trace frame).
ABORTBOX_SYS AbortBox() {
  ABORTBOX_SYS box = g_abortBox.load();
  if (!box || !bMachineStarted_SYS()) return nullptr;
  const int16_t mode = *static_cast<const int16_t *>(pLockProcessSlot_SYS(204));
  UnlockProcessSlot_SYS(204);
  return mode != 0 ? box : nullptr;
}

std::string DropTrailingSeparator(std::string folder) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

// A platform folder: the process override, else the value under the
// product's environment key in the local-machine registry, else empty.
std::string Folder(const char *name) {
  if (const char *override = pcGetEnvOverride_SYS(name)) return DropTrailingSeparator(override);
  port::RegKey key;
  std::string value;
  uint32_t type = 0;
  if (port::RegOpenKey(port::RegRoot::LocalMachine, pcGetEnvString_SYS(2), &key) == port::RegStatus::Ok &&
      port::RegQueryString(key, name, &type, &value) == port::RegStatus::Ok) {
    if (value.size() > kNameLimit) value.resize(kNameLimit);
    return DropTrailingSeparator(value);
  }
  return std::string();
}

std::string ProgramFolder() {
  std::string path = port::ModulePath();
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Join(const std::string &folder, const std::string &name) {
  if (folder.empty()) return name;
  return folder + "/" + name;
}

// The external reporter, looked for only in the installation's "bin" folder
// and beside the program; empty when there is none.
std::string FindReporter(const std::string &install) {
  if (!install.empty()) {
    std::string candidate = Join(Join(install, "bin"), kReporter);
    if (port::KindOf(candidate) == port::PathKind::File) return candidate;
  }
  std::string beside = ProgramFolder() + kReporter;
  if (port::KindOf(beside) == port::PathKind::File) return beside;
  return std::string();
}

std::string LogName(const std::string &folder) {
  static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  port::LocalTime t{};
  port::ToLocalTime(port::NowSeconds(), &t);
  char text[200];
  snprintfNoTraceGS(text, sizeof text, "%s %s %s %02d %02dh%02d %02d %d %lu.log", kVersion,
                    kDays[t.weekday % 7], kMonths[(t.month + 11) % 12], t.day, t.hour, t.minute, t.second,
                    t.year, port::TickCount());
  return Join(folder, text);
}

void PutRecord(std::string &file, const char *text) {
  if (!text) text = "";
  uint32_t n = static_cast<uint32_t>(std::strlen(text) + 1);
  unsigned char length[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                             static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  file.append(reinterpret_cast<const char *>(length), 4);
  file.append(text, n);
}

// Creates the report file without following a link; a stale report file of
// the same name is replaced by a new file, never written into.
bool WriteReportFile(const std::string &name, const std::string &bytes) {
  port::CreateResult created = port::CreateExclusive(name);
  if (created == port::CreateResult::Exists && port::KindOf(name) != port::PathKind::Dir) {
    port::RemoveFile(name);
    created = port::CreateExclusive(name);
  }
  if (created != port::CreateResult::Created) return false;
  return port::WriteNewFile(name, bytes.data(), bytes.size());
}

}  // namespace

void ReportError_SYS(const char *caption, const char *text, int32_t fatalLevel, const void *context) {
  ReportWithStack_SYS(caption, text, fatalLevel, context);
}

void ReportWithStack_SYS(const char *caption, const char *text, int32_t fatalLevel, const void *context) {
  char *stack = static_cast<char *>(std::malloc(kTextSize));
  char *errors = static_cast<char *>(std::malloc(kTextSize));
  if (stack && errors) {
    stack[0] = 0;
    errors[0] = 0;
    char *position = stack;
    int32_t room = kTextSize - 1;
    DumpStack_GX(&position, &room);
    *position = 0;
    int32_t used = static_cast<int32_t>(position - stack);
    if (fatalLevel != kReportContinue_SYS) {
      if (bMachineStarted_SYS()) {
        SuspendOtherThreads_SYS();
        DumpAllStacks_SYS(stack + used, kTextSize - used);
      }
    } else if (pPeekStackTLS_SYS()) {
      SnapshotCurrentStack_SYS();
      FormatSnapshot_SYS(stack, kTextSize);
    }
    FormatErrorStack_SYS(errors, kTextSize);
    WriteAbortReport_SYS(caption, text, stack, errors, fatalLevel, context);
  } else {
    WriteAbortReport_SYS(caption, text, "Unable to Allocate memory for Stack", "", fatalLevel, context);
  }
  std::free(stack);
  std::free(errors);
}

void WriteAbortReport_SYS(const char *caption, const char *text, const char *stackText, const char *errorText,
                          int32_t fatalLevel, const void *context) {
  bool fatal = fatalLevel != kReportContinue_SYS;
  std::string install = Folder("QUARLEX");
  std::string user = Folder("QUARLEX2");
  std::string temp = Folder("VEVUZID");
  std::string reporter = FindReporter(install);

  std::string reportName;
  if (!reporter.empty()) {
    reportName = temp.empty() ? ProgramFolder() + "abortinfo.data" : Join(temp, "abortinfo.data");
  } else {
    std::string aborts = user.empty() ? ProgramFolder() + "aborts" : Join(user, "aborts");
    port::MakeDir(aborts);
    reportName = LogName(aborts);
  }
  if (reportName.size() > kNameLimit) reportName.resize(kNameLimit);

  // The dump is written first, so that the report can say when there is none.
  std::string stack = stackText ? stackText : "";
  if (fatalLevel == kReportFatalDump_SYS) {
    g_reportName = reportName;
    std::string why;
    if (!port::WriteCoreDump(reportName + ".mdmp", context, &why)) stack += "\n\nNo crash dump: " + why + "\n";
    g_reportName.clear();
  }

  char name[1040] = "";
  if (AP *ap = pPeekGlobAP_AP(); ap && ap->name) strcpyNoTrace_SYS(name, ap->name, sizeof name);
  std::string version = std::string("Version ") + kVersion;
  const char *description = bMachineStarted_SYS() ? pcGetEnvString_SYS(3) : "";
  if (description && *description) version += std::string(" ") + description;
  const char *status = !fatal ? "ERROR" : port::DebuggerAttached() ? "TERMINATE_WITH_DEBUGGER" : "TERMINATE";

  std::string file;
  PutRecord(file, caption);
  PutRecord(file, text);
  PutRecord(file, stack.c_str());
  PutRecord(file, errorText);
  PutRecord(file, name);
  PutRecord(file, version.c_str());
  PutRecord(file, status);
  if (WriteReportFile(reportName, file)) {
    if (reporter.empty()) {
      // What went wrong goes to standard error, then the report's place:
      // there too, or in the authorization mode into the host's box.
      std::string line = "\nABNORMAL PROGRAM EXIT! Generated " + reportName + "\n";
      if (line.size() > kNameLimit) line.resize(kNameLimit);
      std::string what = std::string(caption ? caption : "") + "\n\n" + (text ? text : "") + "\n";
      port::WriteStd(port::StdStream::Error, what.data(), what.size());
      if (ABORTBOX_SYS box = AbortBox()) box(line.c_str(), "Quarlex System");
      else port::WriteStd(port::StdStream::Error, line.data(), line.size());
    } else if (port::Process *process = port::StartProcess({reporter, reportName}, std::string(), true)) {
      bool waited = !fatal || port::DebuggerAttached();
      port::WaitProcess(process, waited ? port::kInfinite : 3000);
      bool running = true;
      uint32_t code = 0;
      port::QueryProcess(process, &running, &code);
      port::CloseProcess(process);
      if (fatal && waited && !running && code == 1) {
        port::BreakIntoDebugger();
        return;
      }
    }
  }
  if (fatal) std::_Exit(1);
}

int16_t sWriteMiniDump_SYS(const void *context) {
  if (g_reportName.empty()) return 1;
  return port::WriteCoreDump(g_reportName + ".mdmp", context, nullptr) ? 0 : 1;
}

void SetAbortBox_SYS(ABORTBOX_SYS box) { g_abortBox.store(box); }

void sGetAbortFileName_SYS(char *name) { std::strcpy(name, "abortfile"); }
