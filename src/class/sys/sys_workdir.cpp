// The work folder and the search for a moved data file.
#include <string>

#include "gs/gs.h"
#include "port/port_file.h"
#include "sys/sys_file_local.h"

using namespace sys_file;

namespace {

// Process slot locked around each read and change of the work folder, so those two calls never run
// at the same time as each other.
constexpr int32_t kWorkDirSlot = 210;
// Process slot that holds the locate hook; LocateFile checks that a LOCATEHOOK_SYS fits in it
// before using it.
constexpr int32_t kLocateSlot = 200;

void CopyBounded(char *output, const std::string &text, int32_t size) { strcpy_GS(output, text.c_str(), size); }

}  // namespace

// Gives the work folder with a closing separator and returns 0; on any failure it returns 1 and
// leaves an empty string. For example, with size 10, "/home/ab/" (9 characters) fits, but
// "/home/abc/" (10) does not.
int16_t sGetWorkDir_SYS(char *output, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(output != nullptr && size >= 1);
  std::string folder;
  pLockProcessSlot_SYS(kWorkDirSlot);
  bool ok = port::GetWorkDir(&folder);
  UnlockProcessSlot_SYS(kWorkDirSlot);
  output[0] = 0;
  if (!ok || folder.empty()) return 1;
  folder = WithSeparator(folder);
  // A folder cut to fit would be another folder.
  if (folder.size() >= static_cast<size_t>(size)) return 1;
  CopyBounded(output, folder, size);
  return 0;
}

int16_t sSetWorkDir_SYS(const char *folder) {
  TRACE_FRAME();
  std::string plain;
  // A name that PlainName refuses returns 1, and the work folder is left as it was.
  if (!PlainName(folder, &plain)) return 1;
  pLockProcessSlot_SYS(kWorkDirSlot);
  bool ok = port::SetWorkDir(plain);
  UnlockProcessSlot_SYS(kWorkDirSlot);
  return ok ? 0 : 1;
}

// Output first gets the given name. If no file exists there, it gets the bare file name when that
// exists, such as "in.dat" for "data/in.dat". Otherwise the hook decides, called with the slot
// still locked.
void LocateFile_SYS(const char *name, char *output, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && output != nullptr && size >= 1);
  Assert_SYS(static_cast<int32_t>(sizeof(LOCATEHOOK_SYS)) <= lProcessSlotSize_SYS(kLocateSlot));
  std::string given = name;
  auto *hook = static_cast<LOCATEHOOK_SYS *>(pLockProcessSlot_SYS(kLocateSlot));
  CopyBounded(output, given, size);
  if (!sFileExist_SYS(given.c_str())) {
    size_t cut = given.find_last_of("\\/");
    std::string file = cut == std::string::npos ? given : given.substr(cut + 1);
    if (sFileExist_SYS(file.c_str())) {
      CopyBounded(output, file, size);
    } else if (hook->function) {
      hook->function(hook->context2, hook->context1, given.c_str(), output, size);
    }
  }
  UnlockProcessSlot_SYS(kLocateSlot);
}
