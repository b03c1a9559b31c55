// The clock and the test modes: test-system mode freezes the clock at
// Wednesday 1 January 2003, 12:00:00, and treats temporary files left
// behind as a fatal error.
//
// Flags, NowString_SYS and lNowSeconds_SYS open no trace frame: reports and
// the debug log read them.  The decimal date and time come from the date
// helpers of gs, which do.
#include <atomic>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "port/port_clock.h"
#include "port/port_file.h"
#include "sys/sys_file_local.h"
#include "sys/sys_seam.h"

namespace {

// The flags slot holds three 16-bit words indexed by Flag; the redirect slot is read at its word
// 0.
constexpr int32_t kFlagsSlot = 206;
constexpr int32_t kRedirectSlot = 207;
enum Flag { kTestMode = 0, kLegacyTestMode = 1, kTestSystemMode = 2 };

constexpr int64_t kEpoch1980 = 315964800;  // 1980-01-06 00:00:00 UTC after 1970
constexpr int32_t kFrozenSeconds = 725414400;

const char *const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// kRealClock_SYS means the real clock; SetClock_SYS stores fixed Unix seconds in its place.
std::atomic<int64_t> g_clock{kRealClock_SYS};

int16_t ReadFlag(int32_t slot, int index) {
  // Each read locks the slot for one word, so a flag another thread writes is seen on the next
  // call.
  auto *words = static_cast<int16_t *>(pLockProcessSlot_SYS(slot));
  int16_t value = words[index];
  UnlockProcessSlot_SYS(slot);
  return value;
}

void WriteFlag(int index, int16_t value) {
  auto *words = static_cast<int16_t *>(pLockProcessSlot_SYS(kFlagsSlot));
  words[index] = value;
  UnlockProcessSlot_SYS(kFlagsSlot);
}

int64_t Now() {
  int64_t fixed = g_clock.load();
  return fixed == kRealClock_SYS ? port::NowSeconds() : fixed;
}

// The frozen moment in test-system mode, else the local time now.
port::LocalTime LocalNow() {
  // Weekday 3 is "Wed" in kWeekdays; when the conversion fails the fallback is 1980-01-06 with
  // weekday 0, "Sun".
  port::LocalTime local = {2003, 1, 1, 12, 0, 0, 3};
  if (!bTestSystemMode_SYS() && !port::ToLocalTime(Now(), &local)) local = {1980, 1, 6, 0, 0, 0, 0};
  return local;
}

int32_t CountMatches(const std::string &folder, const std::string &pattern) {
  std::vector<port::FoundEntry> found;
  if (!port::FindFiles(folder, pattern.c_str(), &found)) return 0;
  int32_t count = 0;
  // Only entries that are not folders count; a failed search counts 0.
  for (const port::FoundEntry &entry : found) count += entry.folder ? 0 : 1;
  return count;
}

}  // namespace

int16_t bTestMode_SYS() { return ReadFlag(kFlagsSlot, kTestMode); }
int16_t bLegacyTestMode_SYS() { return ReadFlag(kFlagsSlot, kLegacyTestMode); }
int16_t bTestSystemMode_SYS() { return ReadFlag(kFlagsSlot, kTestSystemMode); }
void SetTestMode_SYS(int16_t value) { WriteFlag(kTestMode, value); }
void SetLegacyTestMode_SYS(int16_t value) { WriteFlag(kLegacyTestMode, value); }
void SetTestSystemMode_SYS(int16_t value) { WriteFlag(kTestSystemMode, value); }
int16_t bRedirectTemp_SYS() { return ReadFlag(kRedirectSlot, 0); }

double dNowDate_SYS() {
  port::LocalTime local = LocalNow();
  return sys_file::CalendarDate(local.year, local.month, local.day);
}

double dNowTime_SYS() {
  port::LocalTime local = LocalNow();
  return dMakeTime_GS(local.hour, local.minute, local.second);
}

int32_t lNowSeconds_SYS() {
  // Test-system mode returns this constant whatever g_clock holds; otherwise the difference is
  // narrowed to 32 bits.
  if (bTestSystemMode_SYS()) return kFrozenSeconds;
  return static_cast<int32_t>(Now() - kEpoch1980);
}

void NowString_SYS(char *buffer, int32_t size) {
  Assert_SYS(buffer != nullptr || size == 0);
  // A null buffer is allowed only with size 0, which writes nothing.
  if (size <= 0) return;
  port::LocalTime t = LocalNow();
  char text[32];
  // The frozen moment gives "Wed Jan 01 12:00:00 2003"; the modulo keeps both table indexes in
  // range, and the copy below cuts at size - 1 bytes.
  snprintfNoTraceGS(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d", kWeekdays[t.weekday % 7],
                    kMonths[(t.month - 1) % 12], t.day, t.hour, t.minute, t.second, t.year);
  strcpyNoTrace_SYS(buffer, text, size);
}

void CheckTempFilesLeft_SYS(int16_t skipTempFolder) {
  if (!bTestSystemMode_SYS()) return;
  std::string pattern = sys_file::TempPattern();
  int32_t count = 0;
  std::string temp;
  // The VEVUZID folder is searched only when not skipped and when the variable is set and not
  // empty.
  if (!skipTempFolder && sys_file::EnvValue("VEVUZID", &temp) && !temp.empty())
    count += CountMatches(sys_file::WithSeparator(temp), pattern);
  // The empty folder name is searched as port::FindFiles takes it.
  count += CountMatches(std::string(), pattern);
  // At the fatal level the report ends the process with exit code 1.
  if (count > 0)
    ReportError_SYS("Temp Files",
                    "Temporary Files have been left. Inspect the stack files in %VEVUZID%\\TempFileStacks to see "
                    "where they originated from.",
                    kReportFatal_SYS, nullptr);
}

// Storing kRealClock_SYS restores the real clock; in test-system mode the frozen moment wins over
// any stored value.
void SetClock_SYS(int64_t unixSeconds) { g_clock.store(unixSeconds); }
