// Fuzz harness for compiled GX files: the input is written as a .gx file
// and loaded through the program object with a runner whose module table
// holds a stub library.  A script that loads is listed (variables and a
// call over its first function's arguments), its texts are read and it is
// run under an instruction budget; every failure must leave an error record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "gx/gx.h"
#include "gxp/gxp.h"
#include "ini/ini.h"

namespace {

void Stub() {}
const StaticLinkEntry kStubs[] = {
    {"iAdd_LIB", Stub}, {"_iUnder_LIB", Stub}, {"iOther_LIB", Stub}, {nullptr, nullptr},
};
const StaticLinkEntry kAppStubs[] = {{"AppFunc", Stub}, {nullptr, nullptr}};

GXP *g_gxp = nullptr;
std::vector<char> g_report(64 * 1024);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  AP *ap = fuzz::SharedAp();
  INI *ini = hCreat_INI(ap);
  g_gxp = hCreat_GXP(ap, ini);
  if (!g_gxp || sAddModule_GXP(g_gxp, kLibraryModule_GXP, kStubs) || sAddModule_GXP(g_gxp, kAppModule_GXP, kAppStubs))
    std::abort();
  SetInstructionBudget_GX(20000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  const std::string path = fuzz::WriteInput("input.gx", data, size);
  ClearErr_AP(ap);
  GX *gx = hCreat_GX(g_gxp, path.c_str());
  if (!gx) {
    if (sNumErrors_AP(ap) == 0) __builtin_trap();
    ClearErr_AP(ap);
    return 0;
  }
  for (int16_t kind = 0; kind <= 3; ++kind) szName_GX(gx, kind);
  char *cursor = g_report.data();
  int32_t room = static_cast<int32_t>(g_report.size());
  DumpVars_GX(gx, &cursor, &room);
  // The call record reads its argument words from the code, as a run does.
  if (gx->lCodeSize >= 16 && gx->lFuncs > 0) {
    const auto *words = reinterpret_cast<const int32_t *>(gx->pCode);
    const int16_t count = static_cast<int16_t>(gx->lCodeSize / 4 - 3);
    GXCALLREC call = {gx, gx->pFuncList[0].name, words + 3, count};
    DumpCall_GX(&call, &cursor, &room);
  }
  if (room < 0 || cursor > g_report.data() + g_report.size()) __builtin_trap();
  // The script runs, under the instruction budget: its stubs take no
  // arguments and read nothing, whatever the calls pass.
  ClearErr_AP(ap);
  int32_t result = 0;
  const int16_t status = sExecute_GX(gx, &result);
  if (status < 0 || status > 2 || (status == 1 && sNumErrors_AP(ap) == 0)) __builtin_trap();
  if (lRunningScripts_GX() != 0 || pGetCurrentLineage_GX() != nullptr) __builtin_trap();
  Destr_GX(gx);
  ClearErr_AP(ap);
  return 0;
}
