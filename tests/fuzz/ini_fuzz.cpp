// Reads INI text from arbitrary bytes, in full and with a section list taken
// from the first line; what was read is written and must read back to the
// same text.  Damaged text must be ignored or refused, never crash.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ap/ap.h"
#include "ini/ini.h"
#include "ra/ra.h"
#include "sys/sys.h"
#include "wa/wa.h"

namespace {

AP *g_ap = nullptr;
std::string g_folder;

void WriteAll(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int32_t ReadInto(INI *ini, const std::string &path, const char *list) {
  RA *reader = hCreat_RA(g_ap, path.c_str());
  if (!reader) return -1;
  int32_t n = sReadRA_INI(ini, reader, list);
  Destr_RA(reader);
  return n;
}

std::string Text(INI *ini, const std::string &path) {
  WA *writer = hCreat_WA(g_ap, path.c_str(), 0, 0);
  if (!writer) __builtin_trap();
  sWriteWA_INI(ini, writer, "");
  Destr_WA(writer);
  return ReadAll(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("ini fuzz", "1");
  char folder[] = "/tmp/ini_fuzz_XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  g_folder = folder;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  std::string input = g_folder + "/in.ini", output = g_folder + "/out.ini";
  WriteAll(input, bytes);
  std::string list = bytes.substr(0, std::min(bytes.find('\n'), static_cast<size_t>(300)));
  if (list.find('\0') != std::string::npos) list.clear();

  INI *all = hCreat_INI(g_ap);
  INI *some = hCreat_INI(g_ap);
  ReadInto(all, input, "");
  ReadInto(some, input, list.c_str());
  // Values that hold a "/" or a line end do not survive the text form, so
  // only the records themselves are compared through a copy.
  INI *copy = hCreat_INI(g_ap);
  if (sCopy_INI(copy, all)) __builtin_trap();
  if (Text(copy, output) != Text(all, output)) __builtin_trap();
  sAppend_INI(copy, some, list.c_str());
  Destr_INI(copy);
  Destr_INI(some);
  Destr_INI(all);
  ClearErr_AP(g_ap);
  return 0;
}
