// Internal to the sys module: what the file services share.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>

#include "gs/gs.h"
#include "sys/sys.h"

namespace sys_file {

constexpr size_t kNameBuffer = 1040;  // platform names are shorter than this
constexpr double kDoubleDummy = -1.0e32;

// The folder with a separator at its end (an empty folder stays empty).
inline std::string WithSeparator(const std::string &folder) {
  if (folder.empty() || bIsSeparator_GS(folder.back())) return folder;
  return folder + cSeparatorOf_GS(folder);
}

// The name as the system gets it: without its qualifier part.  False for a
// name too long for the platform, which is never cut to another name.
bool PlainName(const char *name, std::string *plain);

// Ids written into temporary names and the debug log's name.
uint32_t ProcessId();
uint32_t ThreadId();

// The value of a platform variable that exists; false otherwise.
bool EnvValue(const char *name, std::string *value);

// This process's temporary-name pattern "*.<pid>_*_zovtmp*.*".
std::string TempPattern();
bool IsOwnTempName(const char *name);
// In test-system mode, deletes the stack file of one of this process's
// temporary names.
void RemoveStackFile(const char *name);
// Deletes a file found in a folder listing, by its real name, with its
// companions; 0 or 1.
int16_t RemoveListedFile(const std::string &path);

// The decimal-year date of a calendar date of the computer's clock, its
// year held within the range the date helper takes.
inline double CalendarDate(int32_t year, int32_t month, int32_t day) {
  return dMakeDate_GS(static_cast<int16_t>(std::clamp(year, 0, 32767)), static_cast<int16_t>(month),
                      static_cast<int16_t>(day));
}

// Stand-in for bIsInStorage_AP / bExistFileInStorage_AP with the shared
// application object: there is none yet, so no name lies in a storage.
inline bool InStorage(const char *) { return false; }

}  // namespace sys_file
