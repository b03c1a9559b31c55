// The program exports the 28 Unicode helpers under their own names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs nm on this program's own executable, found through /proc/self/exe, and keeps the names of
// defined dynamic symbols of type T, the global code symbols; if popen fails, or nm is missing and
// prints nothing, the set comes back empty.
std::set<std::string> DynamicSymbols() {
  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string command = "nm -D --defined-only '" + program + "' 2>/dev/null";
  std::set<std::string> names;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A line that does not split into three fields is skipped, and other types such as data or
    // weak symbols are not counted.
    if (fields >> address >> type >> name && type == "T") names.insert(name);
  }
  pclose(pipe);
  return names;
}

TEST(XiuaExports, AllTwentyEightHelpersAreInTheDynamicSymbolTable) {
  const char *helpers[] = {
      "xiu8_CharCnt",       "xiu8_CharNext",      "xiu8_FixStr",        "xiu8_ValidateStr",
      "xiu8_strchrEx",      "xiu8_strpbrk",       "xiu8_strspn",        "xiu8_strtok",
      "xiu8_strtok_r",      "xiua_CurrentStatus", "xiua_Init",          "xiua_InitThread",
      "xiua_Term",          "xiua_TermThread",    "xiua_UTF16toUTF8",   "xiua_UTF32toUTF8",
      "xiua_UTF8toUTF16",   "xiua_UTF8toUTF16Ex", "xiua_UTF8toUTF32",   "xiua_UTF8toUTF32Ex",
      "xiux_UCharsToNstr",  "xiux_getCurrentThread", "xiux_strToNUChars", "xiux_strToUChars",
      "xmtx_init",          "xmtx_lock",          "xmtx_term",          "xmtx_unlock",
  };
  // Keeps the list at the 28 names that the test name promises.
  static_assert(sizeof helpers / sizeof helpers[0] == 28);
  std::set<std::string> symbols = DynamicSymbols();
  // An empty set means nm gave no output, which would otherwise make every helper look missing.
  ASSERT_FALSE(symbols.empty()) << "nm -D gave nothing";
  for (const char *name : helpers) EXPECT_TRUE(symbols.count(name)) << name << " is not exported";
}

}  // namespace
