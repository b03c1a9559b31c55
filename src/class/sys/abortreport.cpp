// The abnormal-exit report.  No trace frame is opened here: the report may
// describe a broken trace stack.  The writer reads its folders from the
// environment overrides and the registry directly and writes with the
// operating system's file calls, so that it works whatever state the
// platform is in.
//
// A fatal report runs in two halves.  Before the other threads are parked
// it resolves everything that takes a lock, allocates or reads a file (the
// folders, the reporter, the report's name, the application's name, the
// version line, the status, the crash dump) into the plan below.  Once they
// are parked it only formats the thread stacks into static buffers and
// writes the prepared records with open, write and close.  A watchdog ends
// the process with the fatal status if the report does not finish.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gx/gx.h"
#include "port/port_clock.h"
#include "port/port_crashdump.h"
#include "port/port_fatal.h"
#include "port/port_fdio.h"
#include "port/port_file.h"
#include "port/port_process.h"
#include "port/port_registry.h"
#include "port/port_stdio.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kTextSize = 16000;
constexpr size_t kNameLimit = 1039;
constexpr int32_t kFatalCode = 1;
// Seconds a fatal report may take (the reporter's own wait excluded).
constexpr uint32_t kWatchdogSeconds = 5;
std::atomic<uint32_t> g_watchdogSeconds{kWatchdogSeconds};
constexpr char kVersion[] = "7.0 (J7)";
constexpr char kReporter[] = "zovabort.exe";
constexpr char kExitNotice[] = "\nABNORMAL PROGRAM EXIT!\n";

// The name of the report file while its crash dump is written.
std::string g_reportName;

// Everything the parked half of a fatal report needs.
struct Plan {
  char reportPath[kNameLimit + 1];  // operating-system form
  char reporter[kNameLimit + 1];    // empty when there is none
  char reportName[kNameLimit + 1];  // as the reporter and the user see it
  char appName[kNameLimit + 1];
  char version[2 * (kNameLimit + 1)];
  char status[32];
  char exitLine[kNameLimit + 1];
  char dumpNote[512];
  bool debugger;
};

// One fatal report per process: the thread that writes it, 0 while none does.
std::atomic<uint32_t> g_fatalThread{0};
Plan g_plan;
char g_stack[kTextSize];
char g_errors[kTextSize];
// What the watchdog and a report that cannot be written leave on standard
// error.
char g_minimal[2048];

// Set while this thread writes any report: a report raised inside it gets
// only the minimal form.
thread_local bool t_reporting = false;

void CopyText(char *to, size_t size, const char *text) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(to, text, n);
  to[n] = 0;
}

void AppendText(char *to, size_t size, const char *text) {
  size_t used = std::strlen(to);
  if (used + 1 < size) CopyText(to + used, size - used, text);
}

// The caption, the text and, for a fatal report, the notice, without
// allocating.
void FormatMinimal(const char *caption, const char *text, bool fatal = true) {
  g_minimal[0] = 0;
  AppendText(g_minimal, sizeof g_minimal, caption);
  AppendText(g_minimal, sizeof g_minimal, "\n\n");
  AppendText(g_minimal, sizeof g_minimal, text);
  AppendText(g_minimal, sizeof g_minimal, "\n");
  if (!fatal) return;
  // The notice always fits: the caption and text give way.
  size_t room = sizeof g_minimal - sizeof kExitNotice;
  if (std::strlen(g_minimal) > room) g_minimal[room] = 0;
  AppendText(g_minimal, sizeof g_minimal, kExitNotice);
}

// The minimal report: caption and text on standard error.  Used before the
// machine has started (the folders cannot be looked up then), for a report
// raised while a report is written, and by the watchdog.
void WriteMinimal(const char *caption, const char *text, bool fatal = true) {
  if (fatal) {
    FormatMinimal(caption, text);
    port::WriteStdErrorText(g_minimal);
    return;
  }
  port::WriteStdErrorText(caption);
  port::WriteStdErrorText("\n\n");
  port::WriteStdErrorText(text);
  port::WriteStdErrorText("\n");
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

// Resolves the plan.  Runs before any thread is parked: it reads the
// registry, allocates and looks at files.
void Prepare(Plan &plan, bool fatal) {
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
  CopyText(plan.reportName, sizeof plan.reportName, reportName.c_str());
  CopyText(plan.reportPath, sizeof plan.reportPath, port::OsPath(reportName).c_str());
  CopyText(plan.reporter, sizeof plan.reporter, reporter.c_str());

  plan.appName[0] = 0;
  if (AP *ap = pPeekGlobAP_AP(); ap && ap->name) CopyText(plan.appName, sizeof plan.appName, ap->name);
  CopyText(plan.version, sizeof plan.version, "Version ");
  AppendText(plan.version, sizeof plan.version, kVersion);
  const char *description = pcGetEnvString_SYS(3);
  if (description && *description) {
    AppendText(plan.version, sizeof plan.version, " ");
    AppendText(plan.version, sizeof plan.version, description);
  }
  plan.debugger = port::DebuggerAttached();
  CopyText(plan.status, sizeof plan.status, !fatal ? "ERROR" : plan.debugger ? "TERMINATE_WITH_DEBUGGER" : "TERMINATE");
  std::string line = "\nABNORMAL PROGRAM EXIT! Generated " + reportName + "\n";
  if (line.size() > kNameLimit) line.resize(kNameLimit);
  CopyText(plan.exitLine, sizeof plan.exitLine, line.c_str());
  plan.dumpNote[0] = 0;
}

// The crash dump, written before the other threads are parked (it reads
// the process's memory map and allocates); a dump that cannot be written
// leaves a note for the stack text.
void WriteDump(Plan &plan, const void *context) {
  g_reportName = plan.reportName;
  std::string why;
  if (!port::WriteCoreDump(g_reportName + ".mdmp", context, &why)) {
    CopyText(plan.dumpNote, sizeof plan.dumpNote, "\n\nNo crash dump: ");
    AppendText(plan.dumpNote, sizeof plan.dumpNote, why.c_str());
    AppendText(plan.dumpNote, sizeof plan.dumpNote, "\n");
  }
  g_reportName.clear();
}

// One record: the 4-byte little-endian length, then the texts and a zero.
bool PutRecord(int fd, const char *text, const char *more = "") {
  if (!text) text = "";
  if (!more) more = "";
  size_t a = std::strlen(text);
  size_t b = std::strlen(more);
  uint32_t n = static_cast<uint32_t>(a + b + 1);
  unsigned char length[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                             static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  return port::WriteAll(fd, length, 4) && port::WriteAll(fd, text, a) && port::WriteAll(fd, more, b) &&
         port::WriteAll(fd, "", 1);
}

// Writes the seven records; safe while the other threads are parked.
bool WriteRecords(const Plan &plan, const char *caption, const char *text, const char *stack,
                  const char *errors) {
  int fd = port::CreateReportFile(plan.reportPath);
  if (fd < 0) return false;
  bool ok = PutRecord(fd, caption) && PutRecord(fd, text) && PutRecord(fd, stack, plan.dumpNote) &&
            PutRecord(fd, errors) && PutRecord(fd, plan.appName) && PutRecord(fd, plan.version) &&
            PutRecord(fd, plan.status);
  port::CloseReportFile(fd);
  return ok;
}

// Without a reporter: the report's place goes to standard error, after
// what went wrong (the platform has no window of its own to show it in).
void TellUser(const Plan &plan, const char *caption, const char *text) {
  port::WriteStdErrorText(caption);
  port::WriteStdErrorText("\n\n");
  port::WriteStdErrorText(text);
  port::WriteStdErrorText("\n");
  port::WriteStdErrorText(plan.exitLine);
}

// Starts the reporter on the report; true when the caller must return to
// the debugger instead of ending the process.
bool RunReporter(const Plan &plan, bool fatal) {
  port::Process *process = port::StartProcess({plan.reporter, plan.reportName}, std::string(), true);
  if (!process) return false;
  bool waited = !fatal || plan.debugger;
  port::WaitProcess(process, waited ? port::kInfinite : 3000);
  bool running = true;
  uint32_t code = 0;
  port::QueryProcess(process, &running, &code);
  port::CloseProcess(process);
  return fatal && waited && !running && code == 1;
}

// Enters the fatal report.  Returns only on the first fatal report of the
// process, with the watchdog armed.
void EnterFatal(const char *caption, const char *text) {
  uint32_t self = port::CurrentThreadId();
  uint32_t expected = 0;
  if (!g_fatalThread.compare_exchange_strong(expected, self)) {
    if (expected == self) {
      // Raised inside this thread's own fatal report.
      WriteMinimal(caption, text);
      port::EndProcessNow(kFatalCode);
    }
    // Another thread reports and ends the process; this one waits for it.
    for (;;) port::Sleep(1000);
  }
  if (t_reporting || !bMachineStarted_SYS()) {
    WriteMinimal(caption, text);
    port::EndProcessNow(kFatalCode);
  }
  t_reporting = true;
  FormatMinimal(caption, text);
  port::ArmFatalWatchdog(g_watchdogSeconds.load(), g_minimal, kFatalCode);
}

// The fatal half; stackUsed is how much of g_stack already holds text when
// the thread stacks are gathered here, or -1 when the caller gave the
// stack text.
void FinishFatal(const char *caption, const char *text, const char *stack, const char *errors,
                 int32_t fatalLevel, const void *context, int32_t stackUsed) {
  Prepare(g_plan, true);
  if (fatalLevel == kReportFatalDump_SYS) WriteDump(g_plan, context);

  // From here until the threads are resumed: only the steps below, each
  // async-signal-safe on prepared storage.
  SuspendOtherThreads_SYS();
  if (stackUsed >= 0) {
    DumpAllStacks_SYS(g_stack + stackUsed, kTextSize - stackUsed);
    stack = g_stack;
  }
  bool written = WriteRecords(g_plan, caption, text, stack, errors);
  bool withReporter = g_plan.reporter[0] != 0;
  if (written && !withReporter) TellUser(g_plan, caption, text);
  if (!written) port::WriteStdErrorText(g_minimal);
  if (!written || !withReporter) port::EndProcessNow(kFatalCode);

  // The reporter is started with the threads running again.
  ResumeOtherThreads_SYS();
  if (g_plan.debugger)
    port::DisarmFatalWatchdog();
  else
    port::ArmFatalWatchdog(g_watchdogSeconds.load(), g_minimal, kFatalCode);
  if (RunReporter(g_plan, true)) {
    port::DisarmFatalWatchdog();
    t_reporting = false;
    g_fatalThread.store(0);
    port::BreakIntoDebugger();
    return;
  }
  port::EndProcessNow(kFatalCode);
}

// A report of level 0: the threads run on, so it may allocate as it likes.
void WriteContinue(const char *caption, const char *text, const char *stack, const char *errors) {
  Plan *plan = new (std::nothrow) Plan;
  if (!plan) {
    WriteMinimal(caption, text, false);
    return;
  }
  Prepare(*plan, false);
  if (WriteRecords(*plan, caption, text, stack, errors)) {
    if (plan->reporter[0] == 0)
      TellUser(*plan, caption, text);
    else
      RunReporter(*plan, false);
  }
  delete plan;
}

}  // namespace

void ReportError_SYS(const char *caption, const char *text, int32_t fatalLevel, const void *context) {
  ReportWithStack_SYS(caption, text, fatalLevel, context);
}

void ReportWithStack_SYS(const char *caption, const char *text, int32_t fatalLevel, const void *context) {
  if (fatalLevel != kReportContinue_SYS) {
    EnterFatal(caption, text);
    g_stack[0] = 0;
    char *position = g_stack;
    int32_t room = kTextSize - 1;
    DumpStack_GX(&position, &room);
    *position = 0;
    FormatErrorStack_SYS(g_errors, kTextSize);
    FinishFatal(caption, text, g_stack, g_errors, fatalLevel, context, static_cast<int32_t>(position - g_stack));
    return;
  }
  if (t_reporting || !bMachineStarted_SYS()) {
    WriteMinimal(caption, text, false);
    return;
  }
  t_reporting = true;
  char *stack = static_cast<char *>(std::malloc(kTextSize));
  char *errors = static_cast<char *>(std::malloc(kTextSize));
  if (stack && errors) {
    stack[0] = 0;
    errors[0] = 0;
    char *position = stack;
    int32_t room = kTextSize - 1;
    DumpStack_GX(&position, &room);
    *position = 0;
    if (pPeekStackTLS_SYS()) {
      SnapshotCurrentStack_SYS();
      FormatSnapshot_SYS(stack, kTextSize);
    }
    FormatErrorStack_SYS(errors, kTextSize);
    WriteContinue(caption, text, stack, errors);
  } else {
    WriteContinue(caption, text, "Unable to Allocate memory for Stack", "");
  }
  std::free(stack);
  std::free(errors);
  t_reporting = false;
}

void WriteAbortReport_SYS(const char *caption, const char *text, const char *stackText, const char *errorText,
                          int32_t fatalLevel, const void *context) {
  if (fatalLevel != kReportContinue_SYS) {
    EnterFatal(caption, text);
    FinishFatal(caption, text, stackText, errorText, fatalLevel, context, -1);
    return;
  }
  if (t_reporting || !bMachineStarted_SYS()) {
    WriteMinimal(caption, text, false);
    return;
  }
  t_reporting = true;
  WriteContinue(caption, text, stackText, errorText);
  t_reporting = false;
}

int16_t sWriteMiniDump_SYS(const void *context) {
  if (g_reportName.empty()) return 1;
  return port::WriteCoreDump(g_reportName + ".mdmp", context, nullptr) ? 0 : 1;
}

void SetReportWatchdog_SYS(uint32_t seconds) { g_watchdogSeconds.store(seconds ? seconds : kWatchdogSeconds); }

void sGetAbortFileName_SYS(char *name) { std::strcpy(name, "abortfile"); }
