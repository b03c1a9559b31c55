// Fuzz harness for decorated grid names: the first byte picks the open mode
// and the settings' default type, the rest is the name handed to
// hCreatXGD_DAT.  A DAT made has a type of three letters or digits and a
// driver name that ends with the mode and fits 512 bytes; its interface is
// opened through the fallback library (a factory of the harness) and closed
// again; every refusal leaves its error record.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "dat/dat.h"
#include "fuzz_support.h"

namespace {

AP *g_ap = nullptr;
int g_interface = 0;

int16_t Close(void *interface) { return interface == &g_interface ? 0 : 1; }

void *Factory(AP *, const char *type, const char *name, const char *code, const char *options, DATCLOSE *close) {
  if (!bValidCode_DAT(type) || std::strcmp(code, "XGD") != 0 || *options) std::abort();
  if (std::strlen(name) >= 512) std::abort();
  *close = Close;
  return &g_interface;
}

const StaticLinkEntry kFallback[] = {{"d_anyxgd.dll", reinterpret_cast<void (*)()>(Factory)}, {nullptr, nullptr}};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Attach();
  g_ap = hCreateSharedAP("xgd name fuzz", "1");
  sRegisterStaticModule_SYS(nullptr, kFallback);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int16_t mode = static_cast<int16_t>(data[0] % 3);
  sSetParm_AP(g_ap, "DRAVIK.DEFAULT_XGD", (data[0] & 4) ? "TST" : "");
  const std::string name = fuzz::Text(data + 1, size - 1);
  DAT *dat = hCreatXGD_DAT(g_ap, name.c_str(), mode);
  if (!dat) {
    if (sNumErrors_AP(g_ap) == 0) std::abort();
    ClearErr_AP(g_ap);
    return 0;
  }
  const std::string driverName = dat->name;
  const std::string tail = std::string(";mode=") + static_cast<char>('0' + mode) + ")";
  if (!bValidCode_DAT(dat->type) || driverName.size() >= 512 || driverName.size() < tail.size() ||
      driverName.compare(driverName.size() - tail.size(), tail.size(), tail) != 0)
    std::abort();
  void *interface = hOpenInterface_DAT(dat, "XGD", "");
  if (interface != &g_interface || sNumErrors_AP(g_ap) != 0) std::abort();
  if (sCloseInterface_DAT(dat, interface) != 0) std::abort();
  Destr_DAT(dat);
  return 0;
}
