// Reads a maker record from arbitrary bytes, framed or bare.  A damaged
// record must fail with an error record and the file put back where
// reading began; a record that reads is written again and must read back
// to the same texts, number and lines.  Nothing may assert, crash or read
// beyond the input.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "ini/ini.h"
#include "meta/maker.h"
#include "ra/ra.h"
#include "sys/sys.h"
#include "wa/wa.h"

namespace {

AP *g_ap = nullptr;
const uint8_t *g_data = nullptr;
size_t g_size = 0;

// The platform's fault handler ends the process on a trap, so the input is
// kept first in the working folder.
[[noreturn]] void Fail(const char *why) {
  std::string name = std::string("maker-failure-") + why;
  if (FILE *f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(g_data, 1, g_size, f);
    std::fclose(f);
  }
  std::fprintf(stderr, "maker fuzz: %s\n", why);
  __builtin_trap();
}

std::string Lines(MAKER *maker) {
  std::string text;
  IBF *file = MemoryBF(g_ap, &text);
  WA *writer = hCreatBF_WA(g_ap, file, 1);
  sWriteWA_INI(maker->lines, writer, "");
  Destr_WA(writer);
  file->Destroy();
  return text;
}

// The text read as INI lines by the INI reader itself (as UTF-8) and
// written again: what a faithful record carries for that text.
std::string ReadAsIni(const std::string &text) {
  std::string bytes = "\xEF\xBB\xBF" + text;
  IBF *file = MemoryBF(g_ap, &bytes);
  INI *ini = hCreat_INI(g_ap);
  RA *reader = hCreatBF_RA(g_ap, file);
  if (!ini || !reader) Fail("ini");
  sReadRA_INI(ini, reader, "");
  Destr_RA(reader);
  file->Destroy();
  std::string out;
  IBF *outFile = MemoryBF(g_ap, &out);
  WA *writer = hCreatBF_WA(g_ap, outFile, 1);
  sWriteWA_INI(ini, writer, "");
  Destr_WA(writer);
  outFile->Destroy();
  Destr_INI(ini);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("maker fuzz", "1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  g_data = data;
  g_size = size;
  std::string bytes(reinterpret_cast<const char *>(data), size);
  IBF *file = MemoryBF(g_ap, &bytes);
  MAKER *maker = hCreatS_MAKER(file);
  if (!maker && (file->xTell() != 0 || sNumErrors_AP(g_ap) == 0)) Fail("refusal");
  if (maker) {
    std::string again;
    IBF *copy = MemoryBF(g_ap, &again);
    if (sSerial_MAKER(maker, copy)) Fail("write");
    copy->xSeek(static_cast<int64_t>(0), 0);
    MAKER *back = hCreatS_MAKER(copy);
    if (!back) Fail("reread");
    if (std::strcmp(back->first, maker->first) != 0 || std::strcmp(back->second, maker->second) != 0 ||
        back->number != maker->number)
      Fail("fields");
    // The lines come back as the INI reader reads the text they were
    // written as (the INI form itself need not be the same after a round
    // trip, and a text holding the end mark is cut there).
    std::string lines = Lines(maker);
    if (lines.find('\x1a') == std::string::npos && Lines(back) != ReadAsIni(lines)) Fail("lines");
    Destr_MAKER(back);
    copy->Destroy();
    Destr_MAKER(maker);
  }
  file->Destroy();
  ClearErr_AP(g_ap);
  return 0;
}
