// The abnormal-exit report.  No trace frame is opened here: the report may
// describe a broken trace stack.  The writer reads its folders from the
// environment overrides, the registry and the process environment directly
// and writes with the operating system's file calls, so that it works
// whatever state the platform is in.
//
// A fatal report runs in two halves.  Before the other threads are parked
// it resolves everything that takes a lock, allocates or reads a file (the
// folders, the reporter, the product description, the time zone) into the
// plan below; a report from the fault handler takes the folders found when
// the filter was installed.  Once they are parked it only formats the
// thread stacks into static buffers, writes the crash dump (which uses no
// heap) and writes the prepared records with open, write and close.  The
// reporter is started after the threads are resumed.  A watchdog ends the
// process with the fatal status if the report does not finish.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "port/port_clock.h"
#include "port/port_crashdump.h"
#include "port/port_env.h"
#include "port/port_fatal.h"
#include "port/port_fdio.h"
#include "port/port_file.h"
#include "port/port_process.h"
#include "port/port_registry.h"
#include "port/port_sigsafe.h"
#include "port/port_stdio.h"
#include "sys/sys_local.h"

namespace {

constexpr int32_t kTextSize = 16000;
constexpr size_t kNameLimit = 1039;
constexpr int32_t kFatalCode = 1;
// Seconds a fatal report may take (the reporter's own wait excluded).
constexpr uint32_t kWatchdogSeconds = 5;
std::atomic<uint32_t> g_watchdogSeconds{kWatchdogSeconds};
// Seconds the box of the authorization mode may stay up before the process
// ends anyway.
constexpr uint32_t kBoxWatchdogSeconds = 300;
constexpr char kVersion[] = "7.0 (J7)";
constexpr char kReporter[] = "zovabort.exe";
constexpr char kExitNotice[] = "\nABNORMAL PROGRAM EXIT!\n";

// The name of the dump file while it is written.
char g_dumpName[kNameLimit + 16];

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
  ABORTBOX_SYS box;  // the host's box for the report's place, or null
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

// The caption, the text and the notice, without allocating.  The notice
// always fits: the caption and text give way.
void FormatMinimal(const char *caption, const char *text) {
  port::SigSafeWriter(g_minimal, sizeof g_minimal - (sizeof kExitNotice - 1))
      .Text(caption)
      .Text("\n\n")
      .Text(text)
      .Char('\n');
  port::SigSafeWriter::After(g_minimal, sizeof g_minimal).Text(kExitNotice);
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

// A folder's value as a report uses it.  A value longer than a report's
// names can hold names no folder: cut short it would name another.
std::string AsFolder(std::string value) {
  return value.size() > kNameLimit ? std::string() : DropTrailingSeparator(std::move(value));
}

// A platform folder as the installation sets it: the process override,
// else the value under the product's environment key in the local-machine
// registry; empty when neither gives one.
std::string InstalledFolder(const char *name) {
  if (const char *override = pcGetEnvOverride_SYS(name)) return AsFolder(override);
  port::RegKey key;
  std::string value;
  uint32_t type = 0;
  if (port::RegOpenKey(port::RegRoot::LocalMachine, pcGetEnvString_SYS(2), &key) == port::RegStatus::Ok &&
      port::RegQueryString(key, name, &type, &value) == port::RegStatus::Ok)
    return AsFolder(std::move(value));
  return std::string();
}

// A folder a report is written to, found as the application object finds
// it: the installation's, else the process environment's.
std::string Folder(const char *name) {
  std::string value = InstalledFolder(name);
  if (value.empty() && port::GetEnvironment(name, &value)) return AsFolder(std::move(value));
  return value;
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

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// What every report needs that takes a lock, allocates or reads a file to
// find: resolved ahead, so that the report itself does none of that.
struct Folders {
  bool valid;
  char user[kNameLimit + 1];
  char temp[kNameLimit + 1];
  char reporter[kNameLimit + 1];
  char description[kNameLimit + 1];
  int64_t utcOffset;  // local time minus universal time, in seconds
};

// The temp folder: the platform's ("VEVUZID", which the application object
// sets to the one it chose), else the user's private temporary folder.
// Reports never go beside the program: its folder may be shared, or not
// the user's to write.
std::string TempFolder() {
  std::string temp = Folder("VEVUZID");
  if (temp.empty()) temp = port::UserPrivateTempFolder();
  return temp.size() > kNameLimit ? std::string() : temp;
}

// The reporter is a program the report starts: only the installation names
// the folder it is looked for in, never the process environment.
void ResolveFolders(Folders &f) {
  std::string install = InstalledFolder("QUARLEX");
  port::SigSafeWriter(f.user).Text(Folder("QUARLEX2").c_str());
  port::SigSafeWriter(f.temp).Text(TempFolder().c_str());
  port::SigSafeWriter(f.reporter).Text(FindReporter(install).c_str());
  port::SigSafeWriter(f.description).Text(pcGetEnvString_SYS(3));
  int64_t now = port::NowSeconds();
  port::LocalTime t{};
  f.utcOffset = 0;
  if (port::ToLocalTime(now, &t))
    f.utcOffset = DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second - now;
  f.valid = true;
}

// The folders of the last report or filter installation: a report from the
// fault handler uses them rather than look them up there.  Cleared when an
// override changes.
Folders g_folders;
std::atomic<bool> g_foldersCurrent{false};

// "7.0 (J7) Sun Jan 02 03h04 05 2026 <tick>.log", local time.
void LogName(port::SigSafeWriter &to, int64_t utcOffset) {
  static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t local = port::NowSeconds() + utcOffset;
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  int64_t second = local - days * 86400;
  // Civil date from the day count.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2);
  int64_t weekday = ((days % 7) + 11) % 7;  // 1970-01-01 was a Thursday
  to.Text(kVersion).Char(' ').Text(kDays[weekday]).Char(' ').Text(kMonths[month - 1]).Char(' ');
  to.Decimal(day, 2).Char(' ').Decimal(second / 3600, 2).Char('h').Decimal(second / 60 % 60, 2).Char(' ');
  to.Decimal(second % 60, 2).Char(' ').Decimal(year).Char(' ').Unsigned(port::TickCount()).Text(".log");
}

// folder + "/" + name, or name alone when the folder is empty.
void JoinText(port::SigSafeWriter &to, const char *folder, const char *name) {
  to.Text(folder);
  if (*folder) to.Char('/');
  to.Text(name);
}

// Composes the plan from resolved folders.  Async-signal-safe: it only
// copies texts, reads the clock and creates the "aborts" folder.
//
// The report's place: for the reporter, "abortinfo.data" in the temp
// folder; else the "aborts" folder of the user folder, or of the temp
// folder when there is no user folder.  Without a folder, or when the name
// does not fit whole, there is no report file (the report goes to standard
// error): a relative or cut name would put it somewhere else.
void ComposePlan(const Folders &f, Plan &plan, bool fatal) {
  char name[kNameLimit + 1];
  port::SigSafeWriter nameText(name);
  port::SigSafeWriter(plan.reporter).Text(f.reporter);
  const char *folder = f.reporter[0] || !f.user[0] ? f.temp : f.user;
  bool whole = folder[0] != 0;
  if (whole && f.reporter[0]) {
    JoinText(nameText, folder, "abortinfo.data");
  } else if (whole) {
    char aborts[kNameLimit + 1];
    port::SigSafeWriter abortsText(aborts);
    JoinText(abortsText, folder, "aborts");
    whole = !abortsText.Truncated();
    char os[kNameLimit + 1];
    port::SigSafeWriter(os).Text(aborts);
    for (char *c = os; *c; ++c)
      if (*c == '\\') *c = '/';
    if (whole) port::MakeReportFolder(os);
    char file[256];
    port::SigSafeWriter fileText(file);
    LogName(fileText, f.utcOffset);
    JoinText(nameText, aborts, file);
  }
  if (!whole || nameText.Truncated()) name[0] = 0;
  port::SigSafeWriter(plan.reportName).Text(name);
  port::SigSafeWriter(plan.reportPath).Text(name);
  for (char *c = plan.reportPath; *c; ++c)
    if (*c == '\\') *c = '/';

  port::SigSafeWriter appName(plan.appName);
  if (AP *ap = pPeekGlobAP_AP(); ap && ap->name) appName.Text(ap->name);
  port::SigSafeWriter version(plan.version);
  version.Text("Version ").Text(kVersion);
  if (f.description[0]) version.Char(' ').Text(f.description);
  plan.debugger = port::DebuggerAttached();
  plan.box = AbortBox();
  port::SigSafeWriter(plan.status).Text(!fatal ? "ERROR" : plan.debugger ? "TERMINATE_WITH_DEBUGGER" : "TERMINATE");
  // At most 1,039 characters with the line's end, which always fits.
  port::SigSafeWriter(plan.exitLine, kNameLimit).Text("\nABNORMAL PROGRAM EXIT! Generated ").Text(name);
  port::SigSafeWriter::After(plan.exitLine, sizeof plan.exitLine).Char('\n');
  plan.dumpNote[0] = 0;
}

// The plan of a fatal report, before the threads are parked.  In the fault
// handler the folders found ahead are used when they are current.
void PrepareFatal(Plan &plan) {
  if (!t_inFaultHandler_SYS || !g_foldersCurrent.load()) {
    ResolveFolders(g_folders);
    g_foldersCurrent.store(true);
  }
  ComposePlan(g_folders, plan, true);
}

// The crash dump, written while the other threads are parked: it uses no
// heap and no lock.  A dump that cannot be written leaves a note for the
// stack text.
void WriteDump(Plan &plan, const void *context) {
  port::SigSafeWriter(g_dumpName).Text(plan.reportPath).Text(".mdmp");
  const char *why = nullptr;
  if (!port::WriteCoreDumpNow(g_dumpName, context, &why))
    port::SigSafeWriter(plan.dumpNote).Text("\n\nNo crash dump: ").Text(why).Char('\n');
  g_dumpName[0] = 0;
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

// Without a reporter: what went wrong goes to standard error, then the
// report's place: there too, or in the authorization mode into the host's
// box.
void TellUser(const Plan &plan, const char *caption, const char *text) {
  port::WriteStdErrorText(caption);
  port::WriteStdErrorText("\n\n");
  port::WriteStdErrorText(text);
  port::WriteStdErrorText("\n");
  if (plan.box)
    plan.box(plan.exitLine, "Quarlex System");
  else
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
  PrepareFatal(g_plan);

  // From here until the threads are resumed: only the steps below, each
  // async-signal-safe on prepared storage.
  SuspendOtherThreads_SYS();
  if (stackUsed >= 0) {
    DumpAllStacks_SYS(g_stack + stackUsed, kTextSize - stackUsed);
    stack = g_stack;
  }
  if (fatalLevel == kReportFatalDump_SYS) WriteDump(g_plan, context);
  bool written = WriteRecords(g_plan, caption, text, stack, errors);
  bool withReporter = g_plan.reporter[0] != 0;
  if (written && !withReporter && g_plan.box) {
    // The box needs the user interface's threads: they run again first, and
    // the watchdog gives the user time to read it.
    ResumeOtherThreads_SYS();
    port::ArmFatalWatchdog(kBoxWatchdogSeconds, g_minimal, kFatalCode);
    TellUser(g_plan, caption, text);
    port::EndProcessNow(kFatalCode);
  }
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
  Folders *folders = new (std::nothrow) Folders;
  if (!folders) {
    delete plan;
    WriteMinimal(caption, text, false);
    return;
  }
  ResolveFolders(*folders);
  ComposePlan(*folders, *plan, false);
  delete folders;
  if (!WriteRecords(*plan, caption, text, stack, errors))
    WriteMinimal(caption, text, false);
  else if (plan->reporter[0] == 0)
    TellUser(*plan, caption, text);
  else
    RunReporter(*plan, false);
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
    if (const ScriptStackHooks_SYS *script = pScriptStackHooks_SYS()) script->dump(&position, &room);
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
    if (const ScriptStackHooks_SYS *script = pScriptStackHooks_SYS()) script->dump(&position, &room);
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
  if (!g_dumpName[0]) return 1;
  return port::WriteCoreDumpNow(g_dumpName, context, nullptr) ? 0 : 1;
}

void SetAbortBox_SYS(ABORTBOX_SYS box) { g_abortBox.store(box); }

void HoldExitForFatalReport_SYS() {
  for (;;) {
    const uint32_t reporting = g_fatalThread.load();
    if (reporting == 0) return;
    // The reporting thread's own exit (a host's box that ends its program
    // when closed, say) ends the process as the report would.
    if (reporting == port::CurrentThreadId()) port::EndProcessNow(kFatalCode);
    // The report ends the process, or hands it back to the debugger.
    port::Sleep(100);
  }
}

void RefreshReportFolders_SYS() {
  // Not while a fatal report uses them.
  if (!bMachineStarted_SYS() || g_fatalThread.load() != 0) return;
  ResolveFolders(g_folders);
  g_foldersCurrent.store(true);
  RefreshFPUInfoFileName_SYS();
}

void ReportFoldersChanged_SYS() {
  g_foldersCurrent.store(false);
  FPUInfoFileNameChanged_SYS();
}

void SetReportWatchdog_SYS(uint32_t seconds) { g_watchdogSeconds.store(seconds ? seconds : kWatchdogSeconds); }

void sGetAbortFileName_SYS(char *name) { std::strcpy(name, "abortfile"); }
