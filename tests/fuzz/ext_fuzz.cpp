// Fuzz harness for "EXT" streams of extension objects: the input is read
// by sCreatS_EXT for an owner, with a static creator registered that reads
// a four-byte value.  A failed read must leave the file where it was; what
// was made is written again and removed, and no object may be left alive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "ext/ext.h"
#include "fuzz_support.h"

namespace {

int g_live = 0;

int16_t Update(void *) { return 1; }
void End(void *, int16_t) {}
void Destroy(void *object) {
  --g_live;
  delete static_cast<int32_t *>(object);
}
const char *TypeName(void *) { return "fuzzlib:CreateFuzz"; }
void Reserved() {}
int16_t Write(void *object, IBF *bf) { return bf->lWrite(object, 4) == 4 ? 0 : 1; }

void *CreateFuzz(IBF *bf, uintptr_t, EXTCALLBACKS *callbacks, EXTSERIAL *serial, EXTDESTROYFUNC *destroy) {
  auto *value = new int32_t(0);
  if (bf->lRead(value, 4) != 4) {
    delete value;
    return nullptr;
  }
  callbacks->words[17] = reinterpret_cast<EXTCALLBACK>(Update);
  callbacks->words[18] = reinterpret_cast<EXTCALLBACK>(End);
  *serial = EXTSERIAL{TypeName, Reserved, Write};
  *destroy = Destroy;
  ++g_live;
  return value;
}

const StaticLinkEntry kCreators[] = {
    {"CreateFuzz", reinterpret_cast<void (*)()>(CreateFuzz)},
    {nullptr, nullptr},
};

EXT *g_ext = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  AP *ap = fuzz::SharedAp();
  sRegisterStaticModule_SYS(nullptr, kCreators);
  g_ext = hCreat_EXT(ap);
  if (!g_ext) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  const std::string path = fuzz::WriteInput("input.ext", data, size);
  IBF *bf = IBF::ipCreate(path.c_str(), 0);
  if (!bf) std::abort();
  ClearErr_AP(ap);
  const uintptr_t owner = 7;
  const int16_t status = sCreatS_EXT(g_ext, bf, owner);
  // A failed read leaves the file where it was; objects made before the
  // failure stay with the owner, who removes them.
  if (status != 0 && bf->xTell() != 0) __builtin_trap();
  // What was read is written again, then removed.
  if (status == 0) {
    const std::string out = fuzz::Folder() + "/output.ext";
    IBF *copy = IBF::ipCreate(out.c_str(), 1);
    if (copy) {
      sSerial_EXT(g_ext, copy, owner);
      copy->Destroy();
    }
  }
  bGXP_UpdateGX_EXT(g_ext, reinterpret_cast<GXP *>(owner));
  bGXP_EndGX_EXT(g_ext, reinterpret_cast<GXP *>(owner), 0);
  if (g_live != 0 || bExist_EXT(g_ext, owner)) __builtin_trap();
  bf->Destroy();
  ClearErr_AP(ap);
  return 0;
}
