// The grid helpers of the driver-library handle: decorated grid names to a
// DAT of code "XGD", and the enumeration of a driver's parameters.
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "dat/dat.h"
#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Room of a decorated name, of the per-type settings key and value, and of
// one parameter value.
constexpr size_t kNameSize = 512;
constexpr int32_t kKeySize = 64;
constexpr int32_t kOptionsSize = 255;
constexpr uint16_t kValueSize = 1040;

DAT *BadName(AP *ap, const char *name) {
  RegistErr_AP(ap, 24714, "hCreatXGD_DAT");
  SetParmS_AP(ap, "%1", name);
  return nullptr;
}

}  // namespace

DAT *hCreatXGD_DAT(AP *ap, const char *name, int16_t mode) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && mode >= 0 && mode <= 2);
  // A name cut to fit would name another grid.
  if (std::strlen(name) >= kNameSize) return BadName(ap, name);
  char bare[kNameSize];
  strcpy_GS(bare, name, kNameSize);
  const std::string qualifiers = pcQualifiers_GS(bare);
  if (bare[0] == '(') return BadName(ap, name);

  char type[4] = "";
  std::string options;
  if (qualifiers.empty() || qualifiers[0] == ';' || qualifiers[0] == ',') {
    if (sGetParm_AP(ap, "DRAVIK.DEFAULT_XGD", type, sizeof type) != 0) return nullptr;
    if (!*type) std::strcpy(type, "grd");
    options = qualifiers;
  } else {
    strcpy_GS(type, qualifiers.c_str(), sizeof type);
    if (qualifiers.size() >= 4) options = qualifiers.substr(4);
  }
  // The type names a settings key and a library: it is checked before
  // either is used.
  if (!bValidCode_DAT(type)) {
    RegistErr_AP(ap, 21903, "hCreatXGD_DAT");
    SetParmS_AP(ap, "%1", type);
    return nullptr;
  }
  if (options.empty()) {
    char key[kKeySize];
    strcpy_GS(key, "DAT_", kKeySize);
    strcat_GS(key, type, kKeySize);
    strcat_GS(key, ".DEFAULT", kKeySize);
    char value[kOptionsSize];
    if (sGetParm_AP(ap, key, value, kOptionsSize) != 0) return nullptr;
    options = value;
  }
  const std::string decorated =
      std::string(bare) + "(" + options + ";mode=" + static_cast<char>('0' + mode) + ")";
  if (decorated.size() >= kNameSize) return BadName(ap, name);
  return hCreat_DAT(ap, type, decorated.c_str());
}

int16_t sGetParmXGD_DAT(AP *ap, XGD *xgd, XGDPARM_CALLBACK callback, void *context) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && xgd != nullptr && callback != nullptr);
  const XGD_PARMDEF *list = nullptr;
  if (xgd->sGetParm(xgd, "PARMLIST", &list, kObjectParmSize_DAT) != 0) return 1;
  if (xgd->bNewGrid(xgd) || !list) return 0;
  alignas(8) char buffer[kValueSize];
  for (const XGD_PARMDEF *entry = list; entry->name; ++entry) {
    // Values larger than the buffer lie outside the interface, and objects
    // cannot be copied through a buffer.
    if (!entry->copy || entry->size > kValueSize || bObjectParm_DAT(entry->name)) continue;
    std::memset(buffer, 0, sizeof buffer);
    if (xgd->sGetParm(xgd, entry->name, buffer, entry->size) != 0) continue;
    if (callback(context, entry->name, buffer, entry->size) != 0) return 1;
  }
  return 0;
}

void SplitDriverName_DAT(const char *name, std::string *file, std::map<std::string, std::string> *options) {
  Assert_SYS(name != nullptr && file != nullptr && options != nullptr);
  const std::string text = name;
  const size_t open = text.rfind('(');
  std::string qualifiers = open == std::string::npos ? "" : text.substr(open + 1);
  if (!qualifiers.empty() && qualifiers.back() == ')') qualifiers.pop_back();
  *file = text.substr(0, open);
  options->clear();
  for (size_t at = 0; at <= qualifiers.size();) {
    size_t end = qualifiers.find_first_of(";,", at);
    if (end == std::string::npos) end = qualifiers.size();
    const std::string item = qualifiers.substr(at, end - at);
    const size_t equals = item.find('=');
    if (!item.empty()) (*options)[item.substr(0, equals)] = equals == std::string::npos ? "1" : item.substr(equals + 1);
    at = end + 1;
  }
}
