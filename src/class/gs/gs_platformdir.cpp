// The platform's folders by kind and the path tags that stand for them.
#include <cstring>
#include <string>

#include "gs/gs.h"
#include "gs/gs_pathtext_local.h"
#include "sys/sys.h"

using namespace gs_path;

namespace {

constexpr int32_t kText = 1040;

// The variables of the folder kinds 1 to 3.
const char *const kFolderVariables[3] = {"QUARLEX", "QUARLEX2", "VEVUZID"};
// Tags of the folder kinds 0 to 5, in lower case.
const char *const kFolderTags[6] = {"local", "quarlex", "quarlex2", "vevuzid", "windows", "system"};

}  // namespace

int16_t sGetPath_GS(int16_t kind, char *output, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(output != nullptr && size >= 1);
  Assert_SYS(kind >= kPathWork_GS && kind <= kPathSystem_GS);
  output[0] = 0;
  if (kind == kPathWork_GS) {
    if (sGetWorkDir_SYS(output, size) != 0) {
      output[0] = 0;
      return 1;
    }
  } else if (kind <= kPathTemp_GS) {
    if (sGetEnv_SYS(kFolderVariables[kind - 1], output, size) != 0) {
      output[0] = 0;
      return 1;
    }
  } else {
    // This system has no Windows folder and no system folder.
    return 1;
  }
  // Room is left for the separator; a value that filled the output may
  // have been cut.
  size_t length = std::strlen(output);
  if (length == 0 || length >= static_cast<size_t>(size - 1)) {
    output[0] = 0;
    return 1;
  }
  if (!bIsSeparator_GS(output[length - 1])) {
    output[length] = cSeparatorOf_GS(output);
    output[length + 1] = 0;
  }
  return 0;
}

int16_t sResolvePathTag_GS(char *path, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(path != nullptr && size >= 1);
  if (path[0] != '<') return 0;
  const char *close = std::strchr(path + 1, '>');
  if (!close) return 0;
  // Names are handled in working buffers of 1040 bytes; a longer one cut
  // there would be another name.
  if (std::strlen(path) >= static_cast<size_t>(kText)) return 1;
  std::string tag(static_cast<const char *>(path) + 1, close);
  for (char &c : tag)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const char *rest = close + 1;
  if (bIsSeparator_GS(*rest)) ++rest;

  char folder[kText];
  int16_t kind = -1;
  for (int16_t i = 0; i < 6 && kind < 0; ++i)
    if (tag == kFolderTags[i]) kind = i;
  int16_t status = kind >= 0 ? sGetPath_GS(kind, folder, kText) : sGetEnv_SYS(tag.c_str(), folder, kText);
  if (status != 0) return 1;
  // The folder or value is joined to the rest as it is: a variable used as a
  // tag ends in a separator for the rest to land inside it.
  std::string result = std::string(folder) + rest;
  if (result.size() >= static_cast<size_t>(size)) return 1;
  strcpy_GS(path, result.c_str(), size);
  return 0;
}
