// Fuzz harness for the byte-code interpreter: a loaded script gets the
// input as its data segment, its type map and its byte code, and runs under
// an instruction budget.  Layout of an input: a 16-bit little-endian data
// length L, L data bytes, L type-map bytes, then the code.  The library
// functions it may call read at most the one byte every argument is
// guaranteed, end the run, or register resources.  Every run must end with
// its records gone, and a failed run must leave an error record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "gx/gx.h"
#include "gxp/gxp.h"
#include "ini/ini.h"
#include "mp/mp.h"

namespace {

int32_t g_terminates = 0;

int32_t fz_int0(GXX *) { return 1; }
int32_t fz_int1(GXX *, void *a) { return *static_cast<const uint8_t *>(a); }
int32_t fz_int2(GXX *, void *a, void *b) {
  return *static_cast<const uint8_t *>(a) + *static_cast<const uint8_t *>(b);
}
double fz_real1(GXX *, void *a) { return *static_cast<const uint8_t *>(a) * 0.5; }
int32_t fz_term(GXX *gxx) {
  TerminateWrapper_GXX(gxx, static_cast<int16_t>(g_terminates++ % 4), "fuzz");
  return 0;
}
int32_t fz_res(GXX *gxx, void *a) { return AddResource_GXX(gxx, a, nullptr, nullptr, 0); }

const StaticLinkEntry kStubs[] = {
    {"fz_int0", reinterpret_cast<void (*)()>(fz_int0)}, {"fz_int1", reinterpret_cast<void (*)()>(fz_int1)},
    {"fz_int2", reinterpret_cast<void (*)()>(fz_int2)}, {"fz_real1", reinterpret_cast<void (*)()>(fz_real1)},
    {"fz_term", reinterpret_cast<void (*)()>(fz_term)}, {"fz_res", reinterpret_cast<void (*)()>(fz_res)},
    {nullptr, nullptr},
};

void Put(std::string &out, uint32_t value) { out.append(reinterpret_cast<const char *>(&value), 4); }

// A compiled script binding the stubs: one end instruction, 8 data bytes.
std::string BaseScript() {
  struct Function {
    const char *name;
    uint32_t descriptor;
  };
  const Function functions[] = {{"fz_int0", 0}, {"fz_int1", 1},     {"fz_int2", 2},
                                {"fz_real1", 0x101}, {"fz_term", 0}, {"fz_res", 1}};
  std::string list, pool;
  Put(list, 6);
  for (const Function &f : functions) {
    Put(list, static_cast<uint32_t>(pool.size()));
    Put(list, 0);
    Put(list, f.descriptor);
    pool += f.name;
    pool += '\0';
  }
  list += pool;
  std::string data, code, modules, empty;
  Put(data, 8);
  Put(code, 0x00010100u);
  Put(modules, 1);
  Put(modules, 0);
  modules += std::string("lib\0", 4);
  Put(empty, 0);
  const std::vector<std::pair<uint32_t, std::string>> sections = {
      {200, data}, {201, code}, {202, list}, {204, modules}, {205, empty}, {300, empty}, {302, empty}};
  std::string file;
  Put(file, 0x58564F5Au);
  Put(file, 1002);
  Put(file, static_cast<uint32_t>(sections.size()));
  uint32_t at = 12 + 12 * static_cast<uint32_t>(sections.size());
  for (const auto &[kind, body] : sections) {
    Put(file, kind);
    Put(file, static_cast<uint32_t>(body.size()));
    Put(file, at);
    at += static_cast<uint32_t>(body.size());
  }
  for (const auto &section : sections) file += section.second;
  return file;
}

GX *g_gx = nullptr;

template <class T>
T *Block(MP *mp, const uint8_t *bytes, size_t size, size_t extra) {
  auto *block = static_cast<T *>(IAlloc_MP(mp, static_cast<int32_t>(size + extra + 8), "fuzz", __FILE__, __LINE__, 0));
  if (!block) std::abort();
  std::memset(block, 0, size + extra + 8);
  if (size) std::memcpy(block, bytes, size);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  AP *ap = fuzz::SharedAp();
  INI *ini = hCreat_INI(ap);
  GXP *gxp = hCreat_GXP(ap, ini);
  if (!gxp || sAddModule_GXP(gxp, kLibraryModule_GXP, kStubs) != 0) std::abort();
  const std::string script = BaseScript();
  const std::string path = fuzz::WriteInput("base.gx", reinterpret_cast<const uint8_t *>(script.data()), script.size());
  g_gx = hCreat_GX(gxp, path.c_str());
  if (!g_gx) std::abort();
  SetInstructionBudget_GX(20000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
  AP *ap = fuzz::SharedAp();
  size_t length = size >= 2 ? (input[0] | input[1] << 8) % 4096 : 0;
  const uint8_t *rest = input + (size >= 2 ? 2 : size);
  size_t left = size >= 2 ? size - 2 : 0;
  const size_t dataBytes = length < left ? length : left;
  const uint8_t *data = rest;
  rest += dataBytes;
  left -= dataBytes;
  const size_t typeBytes = length < left ? length : left;
  const uint8_t *types = rest;
  rest += typeBytes;
  left -= typeBytes;

  MP *mp = g_gx->hMP;
  Free_MP(mp, g_gx->pData);
  Free_MP(mp, g_gx->pbTypes);
  Free_MP(mp, g_gx->pCode);
  g_gx->pData = Block<uint8_t>(mp, data, dataBytes, length - dataBytes);
  g_gx->lDataSize = static_cast<int32_t>(length);
  // Type codes: a kind in the low three bits (an undecided width too), bit
  // 0x10 for values copied back.
  g_gx->pbTypes = Block<uint8_t>(mp, types, typeBytes, length - typeBytes);
  for (size_t i = 0; i < length; ++i) g_gx->pbTypes[i] &= 0x17;
  const size_t codeBytes = left & ~static_cast<size_t>(3);
  g_gx->pCode = Block<uint8_t>(mp, rest, codeBytes, 0);
  g_gx->lCodeSize = static_cast<int32_t>(codeBytes);

  ClearErr_AP(ap);
  int32_t result = 0;
  const int16_t status = sExecute_GX(g_gx, &result);
  if (status < 0 || status > 2) __builtin_trap();
  if (status == 1 && sNumErrors_AP(ap) == 0) __builtin_trap();
  if (lRunningScripts_GX() != 0 || pGetCurrentLineage_GX() != nullptr) __builtin_trap();
  ClearErr_AP(ap);
  return 0;
}
