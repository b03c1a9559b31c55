#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_call_recorder.h"
#include "port/port_fileops.h"
#include "port_testing.h"
#include "port/port_regfile.h"
#include "port/port_env.h"
#include "port/port_registry.h"
#include "registry_snapshot.h"

namespace fs = std::filesystem;
using namespace port;

namespace {

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

std::vector<uint8_t> Utf16z(const std::u16string &s) {
  std::vector<uint8_t> v;
  for (char16_t c : s) {
    v.push_back(static_cast<uint8_t>(c & 0xFF));
    v.push_back(static_cast<uint8_t>(c >> 8));
  }
  v.push_back(0);
  v.push_back(0);
  return v;
}

// Every test gets its own registry folder.
class RegistryTest : public testing::Test {
protected:
  void SetUp() override {
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    base_ = fs::path(testing::TempDir()) /
            (std::string("zovreg_") + info->test_suite_name() + "_" + info->name() + "_" +
             std::to_string(std::random_device()()));
    fs::remove_all(base_);
    fs::create_directories(base_);
    const char *saved = std::getenv("QUARLEX_REGISTRY_DIR");
    savedFolder_ = saved ? std::optional<std::string>(saved) : std::nullopt;
    UseFolder(base_ / "registry");
  }
  void TearDown() override {
    port::SetEnvironment("QUARLEX_REGISTRY_DIR", savedFolder_ ? savedFolder_->c_str() : nullptr);
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  void UseFolder(const fs::path &folder) {
    folder_ = folder;
    setenv("QUARLEX_REGISTRY_DIR", folder.c_str(), 1);
  }
  fs::path HklmFile() const { return folder_ / "HKEY_LOCAL_MACHINE.reg"; }

  RegKey Create(RegRoot root, const char *path) {
    RegKey key;
    EXPECT_EQ(RegCreateKey(root, path, &key), RegStatus::Ok) << path;
    return key;
  }

  fs::path base_, folder_;
  std::optional<std::string> savedFolder_;
};

// The tests of behaviour run twice: with every root's file held whole and
// with every file indexed, so that both ways of reading give the same
// answers.
class RegistryModesTest : public RegistryTest, public testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    RegistryTest::SetUp();
    SetRegistryIndexFromForTest(GetParam() ? 1 : UINT64_MAX);
  }
  void TearDown() override {
    SetRegistryIndexFromForTest(0);
    RegistryTest::TearDown();
  }
};

struct TypedValue {
  const char *name;
  uint32_t type;
  std::vector<uint8_t> data;
  const char *line;  // the line the file must hold for it (nullptr: not checked)
};

std::vector<TypedValue> AllTypes() {
  std::vector<uint8_t> longBinary;
  for (int i = 0; i < 100; ++i) longBinary.push_back(static_cast<uint8_t>(i * 7));
  return {
      {"Text", kRegSz, Utf16z(u"plain"), "\"Text\"=\"plain\""},
      {"Escapes", kRegSz, Utf16z(u"C:\\dir\\\"q\""), "\"Escapes\"=\"C:\\\\dir\\\\\\\"q\\\"\""},
      {"Unicode", kRegSz, Utf16z(u"Gr\u00fc\u00dfe \u20ac \U0001F600"), nullptr},
      {"", kRegSz, Utf16z(u"default"), "@=\"default\""},
      {"@", kRegSz, Utf16z(u"named at"), "\"@\"=\"named at\""},
      {"Empty text", kRegSz, Utf16z(u""), "\"Empty text\"=\"\""},
      {"Two lines", kRegSz, Utf16z(u"a\r\nb"), "\"Two lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00"},
      {"No terminator", kRegSz, Bytes({0x41, 0x00}), "\"No terminator\"=hex(1):41,00"},
      {"Expand", kRegExpandSz, Utf16z(u"%Q%\\x"), "\"Expand\"=hex(2):25,00,51,00,25,00,5c,00,78,00,00,00"},
      {"Ten", kRegDword, Bytes({10, 0, 0, 0}), "\"Ten\"=dword:0000000a"},
      {"All bits", kRegDword, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), "\"All bits\"=dword:ffffffff"},
      {"Short dword", kRegDword, Bytes({1, 2, 3}), "\"Short dword\"=hex(4):01,02,03"},
      {"Blob", kRegBinary, Bytes({0, 1, 0x7F, 0x80, 0xFF}), "\"Blob\"=hex:00,01,7f,80,ff"},
      {"Empty blob", kRegBinary, {}, "\"Empty blob\"=hex:"},
      {"Long blob", kRegBinary, longBinary, nullptr},
      {"Multi", kRegMultiSz, Bytes({0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}),
       "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
      {"Quad", kRegQword, Bytes({1, 0, 0, 0, 0, 0, 0, 0x80}), "\"Quad\"=hex(b):01,00,00,00,00,00,00,80"},
      {"None", kRegNone, {}, "\"None\"=hex(0):"},
      {"Odd type", 0x12345, Bytes({9}), "\"Odd type\"=hex(12345):09"},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Modes, RegistryModesTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Indexed" : "Whole"; });

TEST_P(RegistryModesTest, EveryValueTypeRoundTripsThroughItsFile) {
  RegKey key = Create(RegRoot::LocalMachine, "Software\\Quarlex\\Types");
  for (const TypedValue &v : AllTypes())
    ASSERT_EQ(RegSetValue(key, v.name, v.type, v.data), RegStatus::Ok) << v.name;

  const std::string text = ReadFile(HklmFile());
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\r\n\r\n", 0), 0u);
  EXPECT_NE(text.find("\r\n[HKEY_LOCAL_MACHINE\\Software\\Quarlex\\Types]\r\n"), std::string::npos);
  for (const TypedValue &v : AllTypes()) {
    if (v.line) {
      EXPECT_NE(text.find(std::string(v.line) + "\r\n"), std::string::npos) << v.line;
    }
  }
  // Long hex data is wrapped as regedit does: no line past 80 columns.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 81u) << line;

  // A fresh process state: the same file read from another folder.
  fs::path copy = base_ / "copy";
  fs::create_directories(copy);
  fs::copy_file(HklmFile(), copy / "HKEY_LOCAL_MACHINE.reg");
  UseFolder(copy);
  RegKey reopened;
  ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "software\\QUARLEX\\types", &reopened), RegStatus::Ok);
  std::vector<RegValueInfo> listed;
  ASSERT_EQ(RegEnumValues(reopened, &listed), RegStatus::Ok);
  ASSERT_EQ(listed.size(), AllTypes().size());
  size_t i = 0;
  for (const TypedValue &v : AllTypes()) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(RegQueryValue(reopened, v.name, &type, &data), RegStatus::Ok) << v.name;
    EXPECT_EQ(type, v.type) << v.name;
    EXPECT_EQ(data, v.data) << v.name;
    EXPECT_EQ(listed[i].name, v.name);  // creation order kept
    EXPECT_EQ(listed[i].type, v.type);
    ++i;
  }
  // Writing the tree again gives the same file.
  uint32_t ten = 0;
  ASSERT_EQ(RegQueryDword(reopened, "ten", &ten), RegStatus::Ok);
  ASSERT_EQ(RegSetDword(reopened, "Ten", ten), RegStatus::Ok);
  EXPECT_EQ(ReadFile(copy / "HKEY_LOCAL_MACHINE.reg"), text);
}

TEST_P(RegistryModesTest, StringHelpersConvertUtf8AndCheckTypes) {
  RegKey key = Create(RegRoot::CurrentUser, "Software\\Quarlex");
  ASSERT_EQ(RegSetString(key, "S", kRegSz, "Gr\xC3\xBC\xC3\x9F" "e"), RegStatus::Ok);
  ASSERT_EQ(RegSetString(key, "E", kRegExpandSz, "%QUARLEX%\\bin"), RegStatus::Ok);
  ASSERT_EQ(RegSetDword(key, "D", 1), RegStatus::Ok);
  EXPECT_EQ(RegSetString(key, "Bad", kRegSz, "\xC3("), RegStatus::Invalid);
  EXPECT_EQ(RegSetString(key, "Bad", kRegDword, "1"), RegStatus::WrongType);

  uint32_t type = 0;
  std::string text;
  ASSERT_EQ(RegQueryString(key, "s", &type, &text), RegStatus::Ok);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(text, "Gr\xC3\xBC\xC3\x9F" "e");
  ASSERT_EQ(RegQueryString(key, "E", &type, &text), RegStatus::Ok);
  EXPECT_EQ(type, kRegExpandSz);
  EXPECT_EQ(text, "%QUARLEX%\\bin");  // never expanded
  std::vector<uint8_t> raw;
  ASSERT_EQ(RegQueryValue(key, "E", &type, &raw), RegStatus::Ok);
  EXPECT_EQ(raw, Utf16z(u"%QUARLEX%\\bin"));
  EXPECT_EQ(RegQueryString(key, "D", &type, &text), RegStatus::WrongType);
  EXPECT_EQ(type, kRegDword);
  uint32_t number = 0;
  ASSERT_EQ(RegQueryDword(key, "D", &number), RegStatus::Ok);
  EXPECT_EQ(number, 1u);
  EXPECT_EQ(RegQueryDword(key, "S", &number), RegStatus::WrongType);
  EXPECT_EQ(RegQueryDword(key, "missing", &number), RegStatus::NotFound);
  EXPECT_TRUE(fs::exists(folder_ / "HKEY_CURRENT_USER.reg"));
  EXPECT_FALSE(fs::exists(HklmFile()));  // the roots are separate files
}

TEST_P(RegistryModesTest, HandWrittenFileIsReadAsWritten) {
  fs::create_directories(folder_);
  fs::copy_file(fs::path(ZOV_FIXTURE_DIR) / "registry" / "HKEY_LOCAL_MACHINE.reg", HklmFile());

  // The same fixture also as UTF-16LE with its byte-order mark.
  std::string utf8 = ReadFile(HklmFile());
  std::u16string wide;
  for (size_t i = 0; i < utf8.size();) {  // the fixture is BMP-only
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      wide.push_back(c);
      i += 1;
    } else if (c < 0xE0) {
      wide.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F)));
      i += 2;
    } else {
      wide.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) |
                                           (utf8[i + 2] & 0x3F)));
      i += 3;
    }
  }
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : wide) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  fs::path wideFolder = base_ / "wide";
  fs::create_directories(wideFolder);
  WriteFile(wideFolder / "HKEY_LOCAL_MACHINE.reg", utf16);

  for (const fs::path &folder : {folder_, wideFolder}) {
    SCOPED_TRACE(folder.string());
    UseFolder(folder);
    RegKey key;
    ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software\\Quarlex\\Environment", &key), RegStatus::Ok);
    uint32_t type = 0;
    std::string text;
    struct StringCase {
      const char *name;
      const char *value;
    };
    for (StringCase c : {StringCase{"QUARLEX", "C:\\Apps\\Quarlex\\"}, StringCase{"Quoted", "say \"hi\""},
                         StringCase{"", "default text"}, StringCase{"@", "a value named at"},
                         StringCase{"Unicode", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
                         StringCase{"Later", "same key, other case"}}) {
      ASSERT_EQ(RegQueryString(key, c.name, &type, &text), RegStatus::Ok) << c.name;
      EXPECT_EQ(type, kRegSz);
      EXPECT_EQ(text, c.value);
    }
    ASSERT_EQ(RegQueryString(key, "Path", &type, &text), RegStatus::Ok);
    EXPECT_EQ(type, kRegExpandSz);
    EXPECT_EQ(text, "%SystemRoot%\\bin");
    uint32_t number = 0;
    ASSERT_EQ(RegQueryDword(key, "Count", &number), RegStatus::Ok);
    EXPECT_EQ(number, 10u);
    ASSERT_EQ(RegQueryDword(key, "Max", &number), RegStatus::Ok);
    EXPECT_EQ(number, 0xFFFFFFFFu);
    std::vector<uint8_t> data;
    ASSERT_EQ(RegQueryValue(key, "Blob", &type, &data), RegStatus::Ok);
    EXPECT_EQ(type, kRegBinary);
    EXPECT_EQ(data, Bytes({0, 1, 2, 0x7F, 0x80, 0xFF}));
    ASSERT_EQ(RegQueryValue(key, "List", &type, &data), RegStatus::Ok);
    EXPECT_EQ(type, kRegMultiSz);
    ASSERT_EQ(RegQueryValue(key, "Big", &type, &data), RegStatus::Ok);
    EXPECT_EQ(type, kRegQword);
    EXPECT_EQ(data, Bytes({1, 0, 0, 0, 0, 0, 0, 0x80}));
    ASSERT_EQ(RegQueryValue(key, "Empty", &type, &data), RegStatus::Ok);
    EXPECT_EQ(type, kRegNone);
    EXPECT_TRUE(data.empty());
    // Deletions in the file are applied.
    EXPECT_EQ(RegQueryValue(key, "Gone", &type, &data), RegStatus::NotFound);

    RegKey quarlex;
    ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software\\Quarlex", &quarlex), RegStatus::Ok);
    std::vector<std::string> subkeys;
    ASSERT_EQ(RegEnumSubkeys(quarlex, &subkeys), RegStatus::Ok);
    EXPECT_EQ(subkeys, (std::vector<std::string>{"Empty key", "Environment"}));
    RegKey other;
    EXPECT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software\\Other root", &other), RegStatus::NotFound);
  }
}

TEST_P(RegistryModesTest, OutsideEditsAreSeen) {
  RegKey key = Create(RegRoot::LocalMachine, "Software\\Quarlex");
  ASSERT_EQ(RegSetString(key, "ABORT_NOW", kRegSz, "0"), RegStatus::Ok);
  std::string text;
  uint32_t type;
  ASSERT_EQ(RegQueryString(key, "ABORT_NOW", &type, &text), RegStatus::Ok);
  ASSERT_EQ(text, "0");

  // An edit in place of the same size, right after our own write: the stamp
  // may not change, the bytes do.
  std::string file = ReadFile(HklmFile());
  size_t at = file.find("\"ABORT_NOW\"=\"0\"");
  ASSERT_NE(at, std::string::npos);
  const auto stamp = fs::last_write_time(HklmFile());
  {
    std::fstream edit(HklmFile(), std::ios::in | std::ios::out | std::ios::binary);
    edit.seekp(static_cast<std::streamoff>(at + 13));
    edit.put('1');
  }
  fs::last_write_time(HklmFile(), stamp);  // as within one clock tick
  ASSERT_EQ(RegQueryString(key, "ABORT_NOW", &type, &text), RegStatus::Ok);
  EXPECT_EQ(text, "1");

  // An older file put in place by another program.
  WriteFile(HklmFile(), "Windows Registry Editor Version 5.00\r\n\r\n"
                        "[HKEY_LOCAL_MACHINE\\Software\\Quarlex]\r\n\"ABORT_NOW\"=\"2\"\r\n");
  fs::last_write_time(HklmFile(), fs::file_time_type::clock::now() - std::chrono::hours(24));
  ASSERT_EQ(RegQueryString(key, "ABORT_NOW", &type, &text), RegStatus::Ok);
  EXPECT_EQ(text, "2");
  // Same size, old time again, but a different time than before.
  file = ReadFile(HklmFile());
  file[file.find("\"2\"") + 1] = '3';
  WriteFile(HklmFile(), file);
  fs::last_write_time(HklmFile(), fs::file_time_type::clock::now() - std::chrono::hours(48));
  ASSERT_EQ(RegQueryString(key, "ABORT_NOW", &type, &text), RegStatus::Ok);
  EXPECT_EQ(text, "3");

  // A change we make keeps the outside edit.
  ASSERT_EQ(RegSetDword(key, "Other", 5), RegStatus::Ok);
  ASSERT_EQ(RegQueryString(key, "ABORT_NOW", &type, &text), RegStatus::Ok);
  EXPECT_EQ(text, "3");
  // A removed file is an empty root.
  fs::remove(HklmFile());
  EXPECT_EQ(RegQueryString(key, "ABORT_NOW", &type, &text), RegStatus::NotFound);
  RegKey again;
  EXPECT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software", &again), RegStatus::NotFound);
}

TEST_P(RegistryModesTest, KeysAreCreatedListedAndDeleted) {
  RegKey deep = Create(RegRoot::LocalMachine, "Software\\Quarlex\\A\\B\\C");
  RegKey parent;
  ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "\\software\\\\quarlex\\a\\", &parent), RegStatus::Ok);
  for (const char *name : {"zeta", "Alpha", "beta", "B"}) Create(RegRoot::LocalMachine, (std::string("Software\\Quarlex\\A\\") + name).c_str());
  std::vector<std::string> names;
  ASSERT_EQ(RegEnumSubkeys(parent, &names), RegStatus::Ok);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "B", "beta", "zeta"}));

  ASSERT_EQ(RegSetDword(deep, "v", 1), RegStatus::Ok);
  ASSERT_EQ(RegSetDword(deep, "V", 2), RegStatus::Ok);  // same value, case-blind
  std::vector<RegValueInfo> values;
  ASSERT_EQ(RegEnumValues(deep, &values), RegStatus::Ok);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "v");  // first spelling kept
  ASSERT_EQ(RegDeleteValue(deep, "V"), RegStatus::Ok);
  EXPECT_EQ(RegDeleteValue(deep, "V"), RegStatus::NotFound);

  ASSERT_EQ(RegDeleteKey(RegRoot::LocalMachine, "Software\\Quarlex\\A\\B"), RegStatus::Ok);
  uint32_t n;
  EXPECT_EQ(RegQueryDword(deep, "v", &n), RegStatus::NotFound);
  EXPECT_EQ(RegSetDword(deep, "v", 1), RegStatus::NotFound);  // its key is gone
  RegKey gone;
  EXPECT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software\\Quarlex\\A\\B\\C", &gone), RegStatus::NotFound);
  EXPECT_EQ(RegDeleteKey(RegRoot::LocalMachine, "Software\\Quarlex\\A\\B"), RegStatus::NotFound);
  EXPECT_EQ(RegDeleteKey(RegRoot::LocalMachine, ""), RegStatus::Invalid);
  ASSERT_EQ(RegEnumSubkeys(parent, &names), RegStatus::Ok);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  // No temporary files are left behind.
  for (const auto &entry : fs::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path().extension(), ".reg") << entry.path();
  }
}

TEST_P(RegistryModesTest, NamesTheFileCannotHoldAreRefused) {
  RegKey key = Create(RegRoot::LocalMachine, "K");
  const std::string longKey(256, 'k');
  struct Case {
    std::string path;
    std::string value;
  } cases[] = {
      {"Bad\nName", "v"}, {"Bad\rName", "v"}, {std::string("Nul\0x", 5), "v"}, {longKey, "v"},
      {"Bad\xC3(", "v"},  {"K", "line\nbreak"}, {"K", std::string(16384, 'v')}, {"K", "\xFF"},
  };
  for (const Case &c : cases) {
    RegKey k;
    bool pathOk = c.path == "K";
    if (!pathOk) {
      EXPECT_EQ(RegCreateKey(RegRoot::LocalMachine, c.path, &k), RegStatus::Invalid);
      continue;
    }
    EXPECT_EQ(RegSetDword(key, c.value, 1), RegStatus::Invalid);
  }
  std::string deep;
  for (size_t i = 0; i <= kRegMaxDepth; ++i) deep += "d\\";
  RegKey k;
  EXPECT_EQ(RegCreateKey(RegRoot::LocalMachine, deep, &k), RegStatus::Invalid);
  EXPECT_EQ(RegCreateKey(RegRoot::LocalMachine, std::string(255, 'k'), &k), RegStatus::Ok);
  EXPECT_EQ(RegSetDword(key, std::string(16383, 'v'), 1), RegStatus::Ok);
  std::vector<uint8_t> huge(kRegMaxValueBytes + 1);
  EXPECT_EQ(RegSetValue(key, "huge", kRegBinary, huge), RegStatus::TooLarge);
  EXPECT_EQ(RegOpenKey(static_cast<RegRoot>(2), "K", &k), RegStatus::Invalid);
}

// Collects the registry's reports and sets the file bound for one test;
// both are put back afterwards.
class ReportsAndLimit {
public:
  explicit ReportsAndLimit(uint64_t limit = 0) {
    SetRegistryReport([this](const std::string &line) { lines.push_back(line); });
    SetRegistryFileLimitForTest(limit);
  }
  ~ReportsAndLimit() {
    SetRegistryReport(nullptr);
    SetRegistryFileLimitForTest(0);
  }
  std::vector<std::string> lines;
};

// The files kept beside a root's file.
std::vector<fs::path> KeptFiles(const fs::path &folder) {
  std::vector<fs::path> kept;
  for (const auto &entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".reg.damaged-") != std::string::npos) kept.push_back(entry.path());
  return kept;
}

TEST_P(RegistryModesTest, DamagedFilesAreRefusedKeptAndReportedOnce) {
  ReportsAndLimit reports;
  RegKey key = Create(RegRoot::LocalMachine, "Software\\Quarlex");
  ASSERT_EQ(RegSetDword(key, "Kept", 1), RegStatus::Ok);
  struct Case {
    std::string bytes;
    bool damaged;
  } cases[] = {
      {"", false},
      {"\xFF\xFE", false},
      {"\xEF\xBB\xBF", false},
      {"[-HKEY_LOCAL_MACHINE]", false},  // the root itself is never removed
      {"\xFF\xFE\x41", true},           // half a UTF-16 unit
      {std::string("\0\0\0\0", 4), true},
      {"[", true},
      {"[]", true},
      {"[HKEY_LOCAL_MACHINE", true},
      {"[HKEY_CURRENT_USER\\x]", true},  // another root's key
      {"\"a\"=dword:1", true},         // a value outside a key
      {"@", true},
      {"[HKEY_LOCAL_MACHINE\\x]\n\"a\"=hex:1,2,3,\\\n", true},  // cut inside a wrapped value
      {"[HKEY_LOCAL_MACHINE\\x]\n\"a\"=hex:123", true},
      {"[HKEY_LOCAL_MACHINE\\x]\n\"a\"=hex(:00", true},
      {"[HKEY_LOCAL_MACHINE\\x]\n\"a\"=dword:", true},
      {"[HKEY_LOCAL_MACHINE\\x]\n\"a\"=dword:123456789", true},
      {"[HKEY_LOCAL_MACHINE\\x]\n\"a\"=\"C:\\Apps\"", true},  // a bad escape
      {"[HKEY_LOCAL_MACHINE\\x]\n\"a\"=\"text", true},
      {"[HKEY_LOCAL_MACHINE\\x]\n\"a\"=\"\xC3\"", true},
      {"[HKEY_LOCAL_MACHINE\\x]\nnot a value\n", true},
  };
  int hours = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    for (const fs::path &kept : KeptFiles(folder_)) fs::remove(kept);
    reports.lines.clear();
    WriteFile(HklmFile(), c.bytes);
    fs::last_write_time(HklmFile(), fs::file_time_type::clock::now() - std::chrono::hours(hours++));
    RegKey k;
    const RegStatus read = RegOpenKey(RegRoot::LocalMachine, "x", &k);
    if (!c.damaged) {
      EXPECT_TRUE(read == RegStatus::Ok || read == RegStatus::NotFound);
      EXPECT_TRUE(reports.lines.empty());
      EXPECT_TRUE(KeptFiles(folder_).empty());
      continue;
    }
    EXPECT_EQ(read, RegStatus::Damaged);
    // Every operation on the root is refused and the file stays as it is.
    EXPECT_EQ(RegCreateKey(RegRoot::LocalMachine, "y", &k), RegStatus::Damaged);
    EXPECT_EQ(RegSetDword(key, "Other", 2), RegStatus::Damaged);
    uint32_t n;
    EXPECT_EQ(RegQueryDword(key, "Kept", &n), RegStatus::Damaged);
    EXPECT_EQ(ReadFile(HklmFile()), c.bytes);
    // One copy kept, one report naming the file and the copy.
    const std::vector<fs::path> kept = KeptFiles(folder_);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(kept[0]), c.bytes);
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_NE(reports.lines[0].find(HklmFile().string() + " does not parse completely"), std::string::npos)
        << reports.lines[0];
    EXPECT_NE(reports.lines[0].find(kept[0].string()), std::string::npos) << reports.lines[0];
  }
  // The other root is not touched by one root's damage; a removed file is a
  // fresh, usable root.
  RegKey user = Create(RegRoot::CurrentUser, "Software");
  EXPECT_EQ(RegSetDword(user, "n", 7), RegStatus::Ok);
  fs::remove(HklmFile());
  RegKey fresh = Create(RegRoot::LocalMachine, "Software\\After");
  ASSERT_EQ(RegSetDword(fresh, "n", 7), RegStatus::Ok);
}

namespace {

using registry_test::Snapshot;

}  // namespace

TEST_P(RegistryModesTest, ACutOrDamagedFileNeverLosesAKeySilently) {
  ReportsAndLimit reports;
  RegKey key = Create(RegRoot::LocalMachine, "Software\\Quarlex");
  for (const TypedValue &v : AllTypes()) ASSERT_EQ(RegSetValue(key, v.name, v.type, v.data), RegStatus::Ok);
  for (int i = 0; i < 20; ++i) Create(RegRoot::LocalMachine, ("Software\\Quarlex\\Sub" + std::to_string(i)).c_str());
  const std::string good = ReadFile(HklmFile());

  // What a reader sees of the root: every key and value, or the refusal.
  auto snapshot = [](std::string *out) { return Snapshot(RegRoot::LocalMachine, out); };
  std::string whole;
  ASSERT_EQ(snapshot(&whole), RegStatus::Ok);

  // Cut at every length: the root is refused, or read whole (only when no
  // more than the last line end is cut).  A file cut to nothing or to its
  // header line alone is an empty root, as such a file written by hand is.
  const size_t headerEnd = good.find("\r\n") + 2;
  int hours = 1;
  for (size_t length = 0; length < good.size(); ++length) {
    WriteFile(HklmFile(), good.substr(0, length));
    fs::last_write_time(HklmFile(), fs::file_time_type::clock::now() - std::chrono::hours(hours++));
    std::string seen;
    const RegStatus s = snapshot(&seen);
    if (length == 0 || (length >= headerEnd - 2 && length <= headerEnd + 2)) {
      EXPECT_EQ(s, RegStatus::Ok) << length;
      EXPECT_EQ(seen, "") << length;
    } else if (s != RegStatus::Damaged) {
      ASSERT_EQ(s, RegStatus::Ok) << length;
      EXPECT_EQ(seen, whole) << "cut at " << length << " of " << good.size();
    }
  }

  // Random damage with a fixed seed: never a crash, and a root read whole
  // or refused; what a damaged file held stays in its kept copy.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        case 1: bytes.erase(at, 1 + random() % 16); break;
        case 2: bytes.insert(at, 1, "\"\\[]=,:\r\n@-"[random() % 11]); break;
        default: bytes.resize(at); break;
      }
      if (bytes.empty()) bytes.push_back('x');
    }
    WriteFile(HklmFile(), bytes);
    fs::last_write_time(HklmFile(), fs::file_time_type::clock::now() - std::chrono::hours(hours++));
    std::string seen;
    const RegStatus s = snapshot(&seen);
    ASSERT_TRUE(s == RegStatus::Ok || s == RegStatus::NotFound || s == RegStatus::Damaged) << round;
    if (s == RegStatus::Damaged) {
      EXPECT_EQ(ReadFile(HklmFile()), bytes);  // never written over
    }
  }
  EXPECT_FALSE(KeptFiles(folder_).empty());
  EXPECT_EQ(reports.lines.size(), KeptFiles(folder_).size());
}

TEST_P(RegistryModesTest, WritesPastTheFileBoundAreRefusedWithNothingLost) {
  ReportsAndLimit reports(16 * 1024);
  RegKey key = Create(RegRoot::LocalMachine, "Software\\Quarlex");
  const std::vector<uint8_t> block(1000, 0xAB);
  int stored = 0;
  RegStatus s = RegStatus::Ok;
  for (; stored < 100; ++stored) {
    s = RegSetValue(key, "Block" + std::to_string(stored), kRegBinary, block);
    if (s != RegStatus::Ok) break;
  }
  ASSERT_EQ(s, RegStatus::TooLarge);
  ASSERT_GT(stored, 0);
  const std::string file = ReadFile(HklmFile());
  EXPECT_LE(file.size(), 16u * 1024);
  // The refused value is not there, every earlier one is, and later small
  // writes still work.
  std::vector<RegValueInfo> values;
  ASSERT_EQ(RegEnumValues(key, &values), RegStatus::Ok);
  EXPECT_EQ(values.size(), static_cast<size_t>(stored));
  ASSERT_EQ(RegDeleteValue(key, "Block0"), RegStatus::Ok);
  ASSERT_EQ(RegSetDword(key, "Small", 1), RegStatus::Ok);

  // A file past the bound (written while the bound was larger) is refused
  // whole, kept and reported, not cut.
  SetRegistryFileLimitForTest(0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(RegSetValue(key, "More" + std::to_string(i), kRegBinary, block), RegStatus::Ok);
  const std::string large = ReadFile(HklmFile());
  SetRegistryFileLimitForTest(16 * 1024);
  fs::last_write_time(HklmFile(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  uint32_t n;
  EXPECT_EQ(RegQueryDword(key, "Small", &n), RegStatus::Damaged);
  EXPECT_EQ(RegSetDword(key, "Small", 2), RegStatus::Damaged);
  EXPECT_EQ(ReadFile(HklmFile()), large);
  ASSERT_EQ(KeptFiles(folder_).size(), 1u);
  EXPECT_EQ(ReadFile(KeptFiles(folder_)[0]), large);
  ASSERT_EQ(reports.lines.size(), 1u);
  EXPECT_NE(reports.lines[0].find("larger than"), std::string::npos) << reports.lines[0];
}

TEST_P(RegistryModesTest, AWriteRemovesTemporariesOfDeadWriters) {
  RegKey key = Create(RegRoot::LocalMachine, "K");
  const char *stale[] = {".HKEY_LOCAL_MACHINE.a1B2c3", ".HKEY_CURRENT_USER.zzzzzz"};
  const char *others[] = {".HKEY_LOCAL_MACHINE.longer-name", "HKEY_LOCAL_MACHINE.a1B2c3", ".OTHER.a1B2c3"};
  for (const char *name : stale) WriteFile(folder_ / name, "half a file");
  for (const char *name : others) WriteFile(folder_ / name, "someone else's");
  ASSERT_EQ(RegSetDword(key, "n", 1), RegStatus::Ok);
  for (const char *name : stale) EXPECT_FALSE(fs::exists(folder_ / name)) << name;
  for (const char *name : others) EXPECT_TRUE(fs::exists(folder_ / name)) << name;
}

TEST_P(RegistryModesTest, ManyRemovalsInAFileAreReadInOnePass) {
  // 100,000 values and a removal of each: each removal is a lookup, not a
  // walk of the key's values (this took minutes when it was).
  constexpr int kCount = 100000;
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n";
  for (int i = 0; i < kCount; ++i) text += "\"v" + std::to_string(i) + "\"=dword:00000001\r\n";
  for (int i = 0; i < kCount; i += 2) text += "\"v" + std::to_string(i) + "\"=-\r\n";
  fs::create_directories(folder_);
  WriteFile(HklmFile(), text);
  RegKey key;
  ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "K", &key), RegStatus::Ok);
  std::vector<RegValueInfo> values;
  ASSERT_EQ(RegEnumValues(key, &values), RegStatus::Ok);
  ASSERT_EQ(values.size(), static_cast<size_t>(kCount / 2));
  EXPECT_EQ(values.front().name, "v1");
  EXPECT_EQ(values.back().name, std::string("v") += std::to_string(kCount - 1));
}

TEST_P(RegistryModesTest, UnusableFolderFails) {
  fs::path plainFile = base_ / "not-a-folder";
  WriteFile(plainFile, "x");
  UseFolder(plainFile);
  RegKey key;
  EXPECT_EQ(RegCreateKey(RegRoot::LocalMachine, "K", &key), RegStatus::Failed);
  EXPECT_EQ(RegOpenKey(RegRoot::LocalMachine, "K", &key), RegStatus::Failed);

  // The default folder follows XDG_CONFIG_HOME when nothing moves it.
  unsetenv("QUARLEX_REGISTRY_DIR");
  const char *old = std::getenv("XDG_CONFIG_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", base_.c_str(), 1);
  EXPECT_EQ(RegistryFolder(), (base_ / "quarlex" / "registry").string());
  EXPECT_EQ(RegistryFile(RegRoot::CurrentUser), (base_ / "quarlex" / "registry" / "HKEY_CURRENT_USER.reg").string());
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

TEST_P(RegistryModesTest, ConcurrentWritersLoseNothing) {
  RegKey key = Create(RegRoot::CurrentUser, "Software\\Quarlex\\Threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([key, t] {
      for (int i = 0; i < 25; ++i) {
        std::string name = std::to_string(t);
        name.append("_").append(std::to_string(i));
        EXPECT_EQ(RegSetDword(key, name, static_cast<uint32_t>(i)), RegStatus::Ok);
      }
    });
  for (auto &th : threads) th.join();
  // Read back from the file alone.
  fs::path copy = base_ / "copy";
  fs::create_directories(copy);
  fs::copy_file(folder_ / "HKEY_CURRENT_USER.reg", copy / "HKEY_CURRENT_USER.reg");
  UseFolder(copy);
  std::vector<RegValueInfo> values;
  ASSERT_EQ(RegEnumValues(key, &values), RegStatus::Ok);
  EXPECT_EQ(values.size(), 100u);
}

// A machine that stops at any call of a write: the hive file it leaves holds
// the whole old text or the whole new one, never a part, and the next write
// clears whatever the stop left beside it.
TEST_P(RegistryModesTest, ACrashAtAnyCallOfAWriteLeavesTheOldOrTheNewHive) {
  RegKey key = Create(RegRoot::LocalMachine, "Software\\Quarlex\\Crash");
  for (int i = 0; i < 50; ++i) ASSERT_EQ(RegSetDword(key, "old" + std::to_string(i), i), RegStatus::Ok);
  const std::string old = ReadFile(HklmFile());
  auto change = [&] { return RegSetString(key, "new", kRegSz, std::string(5000, 'n')); };
  int64_t calls = 0;
  {
    FileFaultInjector counter;
    ASSERT_EQ(change(), RegStatus::Ok);
    calls = counter.TotalCalls();
  }
  const std::string fresh = ReadFile(HklmFile());
  ASSERT_NE(fresh, old);
  ASSERT_GT(calls, 5);
  int seen[2] = {};
  for (int64_t k = 1; k <= calls; ++k) {
    SCOPED_TRACE(testing::Message() << "crash at call " << k << " of " << calls);
    WriteFile(HklmFile(), old);
    {
      FileFaultInjector faults;
      faults.Arm(FileFaultInjector::Fault::Crash, k, FileOp::Open, true);
      change();
      EXPECT_TRUE(faults.Fired());
    }
    const std::string now = ReadFile(HklmFile());
    EXPECT_TRUE(now == old || now == fresh) << "the file holds " << now.size() << " bytes";
    ++seen[now == fresh];
    // The next start reads what the stop left.
    fs::path next = base_ / ("next" + std::to_string(k));
    fs::create_directories(next);
    fs::copy_file(HklmFile(), next / HklmFile().filename());
    UseFolder(next);
    std::string text;
    uint32_t type = 0;
    EXPECT_EQ(RegQueryString(key, "new", &type, &text), now == fresh ? RegStatus::Ok : RegStatus::NotFound);
    uint32_t n = 0;
    EXPECT_EQ(RegQueryDword(key, "old49", &n), RegStatus::Ok);
    EXPECT_EQ(n, 49u);
    UseFolder(base_ / "registry");
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  // Temporary files a stop left behind go with the next write.
  ASSERT_EQ(RegSetDword(key, "after", 1), RegStatus::Ok);
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

// The new text is on the disk before it takes the hive's name, and the name
// is forced to disk after: no crash can leave the name on an empty file.
TEST_P(RegistryModesTest, AWriteSyncsTheTextBeforeTheRenameAndTheFolderAfter) {
  RegKey key = Create(RegRoot::LocalMachine, "Software\\Quarlex");
  FileCallRecorder recorder;
  ASSERT_EQ(RegSetDword(key, "n", 7), RegStatus::Ok);
  EXPECT_TRUE(recorder.DurablyReplaced(HklmFile().string()));
}

// Large roots: read through the index of their sections, never held whole
// for reading.
namespace {

// Counts the bytes read from files while it lives.
class ReadCounter {
public:
  ReadCounter() {
    below_ = &Ops();
    self_ = this;
    table_ = *below_;
    table_.pread = [](int fd, void *buffer, size_t count, int64_t offset) {
      const int64_t n = self_->below_->pread(fd, buffer, count, offset);
      if (n > 0) self_->bytes += n;
      return n;
    };
    table_.read = [](int fd, void *buffer, size_t count) {
      const int64_t n = self_->below_->read(fd, buffer, count);
      if (n > 0) self_->bytes += n;
      return n;
    };
    SetFileOpsForTest(&table_);
  }
  ~ReadCounter() { SetFileOpsForTest(below_); }
  ReadCounter(const ReadCounter &) = delete;
  ReadCounter &operator=(const ReadCounter &) = delete;
  std::atomic<int64_t> bytes{0};

private:
  static inline ReadCounter *self_ = nullptr;
  const FileOps *below_;
  FileOps table_;
};

constexpr int kVendors = 20, kProducts = 300;

std::string Numbered(const char *name, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%03d", name, n);
  return text;
}
std::string ProductPath(int v, int p) { return "Software\\" + Numbered("Vendor", v) + "\\" + Numbered("Product", p); }
std::string InstallPathOf(int v, int p) { return "C:\\Apps\\" + Numbered("Vendor", v) + "\\" + Numbered("Product", p); }
std::vector<uint8_t> BlobOf(int v, int p) {
  std::vector<uint8_t> blob(120);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(v * 31 + p * 7 + i);
  return blob;
}

// A local-machine root of the writer's form, over 2 MiB (so that it is
// indexed by default and read in several pieces): keys
// Software\Vendor<v>\Product<p>, each with a path, a number and a wrapped
// binary value.
std::string LargeHiveText() {
  regfile::Key root;
  regfile::Key *software = root.AddSubkey("Software");
  for (int v = 0; v < kVendors; ++v) {
    regfile::Key *vendor = software->AddSubkey(Numbered("Vendor", v));
    for (int p = 0; p < kProducts; ++p) {
      regfile::Key *product = vendor->AddSubkey(Numbered("Product", p));
      const std::string path = InstallPathOf(v, p);
      product->SetValue("InstallPath", kRegSz, Utf16z(std::u16string(path.begin(), path.end())));
      product->SetValue("Id", kRegDword, Bytes({v, p & 0xFF, p >> 8, 0}));
      product->SetValue("Blob", kRegBinary, BlobOf(v, p));
    }
  }
  return regfile::FormatRegFile(root, "HKEY_LOCAL_MACHINE");
}

// The text with lines put before its end line.
std::string BeforeEnd(std::string text, const std::string &lines) {
  const size_t end = text.rfind("; end\r\n");
  text.insert(end, lines);
  return text;
}

// Checks what a reader sees of one product key.
void ExpectProduct(const std::string &path, int v, int p, const std::string &installPath) {
  SCOPED_TRACE(path);
  RegKey key;
  ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, path, &key), RegStatus::Ok);
  std::string text;
  uint32_t type = 0;
  ASSERT_EQ(RegQueryString(key, "installpath", &type, &text), RegStatus::Ok);
  EXPECT_EQ(text, installPath);
  uint32_t id = 0;
  ASSERT_EQ(RegQueryDword(key, "ID", &id), RegStatus::Ok);
  EXPECT_EQ(id, static_cast<uint32_t>(v | p << 8));
  std::vector<uint8_t> blob;
  ASSERT_EQ(RegQueryValue(key, "Blob", &type, &blob), RegStatus::Ok);
  EXPECT_EQ(blob, BlobOf(v, p));
  std::vector<RegValueInfo> values;
  ASSERT_EQ(RegEnumValues(key, &values), RegStatus::Ok);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, "InstallPath");
  EXPECT_EQ(values[2].name, "Blob");
}

void ExpectMissing(const std::string &path) {
  RegKey key;
  EXPECT_EQ(RegOpenKey(RegRoot::LocalMachine, path, &key), RegStatus::NotFound) << path;
}

}  // namespace

TEST_F(RegistryTest, KeysOfALargeRootAreReadFromTheirOwnSections) {
  const std::string text = LargeHiveText();
  ASSERT_GT(text.size(), 2u << 20);
  fs::create_directories(folder_);
  WriteFile(HklmFile(), text);
  // Older than the clock's tick: its stamp alone tells that it stays as read.
  fs::last_write_time(HklmFile(), fs::file_time_type::clock::now() - std::chrono::hours(1));

  ReadCounter counter;
  struct Lookup {
    const char *path;
    int vendor, product;  // -1: no such key
  } lookups[] = {
      {"Software\\Vendor000\\Product000", 0, 0},     // the first key
      {"SOFTWARE\\vendor010\\PRODUCT150", 10, 150},  // the middle, in another case
      {"software\\Vendor019\\product299", 19, 299},  // the last
      {"Software\\Vendor019\\Product300", -1, -1},
      {"Software\\Vendor020", -1, -1},
      {"Software\\Vendor01", -1, -1},  // the start of a name is no name
      {"Software\\Vendor010\\Product150\\Below", -1, -1},
      {"Other", -1, -1},
  };
  for (const Lookup &l : lookups) {
    if (l.vendor < 0)
      ExpectMissing(l.path);
    else
      ExpectProduct(l.path, l.vendor, l.product, InstallPathOf(l.vendor, l.product));
  }
  // Subkeys in the registry's order and their own spelling.
  RegKey vendor;
  ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "software\\VENDOR007", &vendor), RegStatus::Ok);
  std::vector<std::string> names;
  ASSERT_EQ(RegEnumSubkeys(vendor, &names), RegStatus::Ok);
  ASSERT_EQ(names.size(), static_cast<size_t>(kProducts));
  for (int p = 0; p < kProducts; ++p) EXPECT_EQ(names[p], Numbered("Product", p));
  // One pass over the file made the index; every read after it took a few
  // sections, not the file.
  EXPECT_GE(counter.bytes.load(), static_cast<int64_t>(text.size()));
  EXPECT_LT(counter.bytes.load(), static_cast<int64_t>(text.size() + 256 * 1024));
}

// The index of a large root is kept beside its file for the next process,
// which reads a key without a pass over the file; a copy that no longer
// matches the file (an edit in place that keeps the size and the time, a
// damaged copy) is built again and replaced.  A new process is stood in for
// by moving to another folder and back, which forgets what was read.
TEST_F(RegistryTest, ALargeRootsIndexIsKeptBesideItForTheNextProcess) {
  std::string text = LargeHiveText();
  fs::create_directories(folder_);
  const fs::path home = folder_, side = folder_ / "HKEY_LOCAL_MACHINE.reg.index";
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  WriteFile(HklmFile(), text);
  fs::last_write_time(HklmFile(), old);
  auto anew = [&] {
    UseFolder(base_ / "elsewhere");
    ExpectMissing("Software");
    UseFolder(home);
  };
  ExpectProduct(ProductPath(10, 150), 10, 150, InstallPathOf(10, 150));
  ASSERT_TRUE(fs::exists(side));
  const std::string kept = ReadFile(side);
  {
    SCOPED_TRACE("a new process reads through the kept index");
    anew();
    ReadCounter counter;
    ExpectProduct(ProductPath(19, 299), 19, 299, InstallPathOf(19, 299));
    ExpectMissing(ProductPath(19, 300));
    EXPECT_LT(counter.bytes.load(), static_cast<int64_t>(text.size() / 4));
    EXPECT_EQ(ReadFile(side), kept);
  }
  const struct {
    const char *what;
    std::function<void()> change;
    const char *installPath;  // of Vendor000\Product000
  } stale[] = {
      {"an edit in place within the first bytes, keeping the size and the time",
       [&] {
         const std::string from = "Vendor000\\\\Product000\"", to = "Vendor000\\\\Product00Z\"";
         const size_t at = text.find("C:\\\\Apps\\\\" + from);
         ASSERT_NE(at, std::string::npos);
         ASSERT_LT(at, 16u << 10);
         text.replace(at + 10, from.size(), to);
         std::fstream edit(HklmFile(), std::ios::in | std::ios::out | std::ios::binary);
         edit.seekp(static_cast<std::streamoff>(at + 10));
         edit.write(to.data(), static_cast<std::streamsize>(to.size()));
         edit.close();
         fs::last_write_time(HklmFile(), old);
       },
       "C:\\Apps\\Vendor000\\Product00Z"},
      {"a damaged copy",
       [&] {
         std::string copy = ReadFile(side);
         copy[copy.size() / 2] ^= 1;
         WriteFile(side, copy);
       },
       "C:\\Apps\\Vendor000\\Product00Z"},
      {"a copy cut short", [&] { WriteFile(side, ReadFile(side).substr(0, 100)); }, "C:\\Apps\\Vendor000\\Product00Z"},
  };
  for (const auto &c : stale) {
    SCOPED_TRACE(c.what);
    c.change();
    anew();
    {
      ReadCounter counter;
      ExpectProduct(ProductPath(0, 0), 0, 0, c.installPath);
      // The file was read whole again, and its new index kept.
      EXPECT_GE(counter.bytes.load(), static_cast<int64_t>(text.size()));
    }
    anew();
    ReadCounter again;
    ExpectProduct(ProductPath(0, 0), 0, 0, c.installPath);
    EXPECT_LT(again.bytes.load(), static_cast<int64_t>(text.size() / 4));
  }
  // A file written within the clock's tick gets no index beside it: its
  // stamp does not yet tell its versions apart.
  fs::remove(side);
  WriteFile(HklmFile(), text);
  anew();
  ExpectProduct(ProductPath(1, 1), 1, 1, InstallPathOf(1, 1));
  EXPECT_FALSE(fs::exists(side));
}

// An index stands for one version of the file: a change by another program
// or by this one, of any size or none, is read.
TEST_F(RegistryTest, ALargeRootChangedAfterItWasIndexedIsReadAgain) {
  std::string text = LargeHiveText();
  fs::create_directories(folder_);
  WriteFile(HklmFile(), text);
  // A time ahead of the clock is still within its tick, however long the
  // index takes to make.
  const auto stamp = fs::file_time_type::clock::now() + std::chrono::hours(1);
  fs::last_write_time(HklmFile(), stamp);
  ExpectProduct(ProductPath(10, 150), 10, 150, InstallPathOf(10, 150));

  {
    SCOPED_TRACE("an edit in place of the same size, within the clock's tick");
    const std::string old = "Product150\"", edited = "Product15X\"";
    const size_t at = text.find("\\\\Vendor010\\\\" + old);
    ASSERT_NE(at, std::string::npos);
    text.replace(at + 13, old.size(), edited);
    {
      std::fstream edit(HklmFile(), std::ios::in | std::ios::out | std::ios::binary);
      edit.seekp(static_cast<std::streamoff>(at + 13));
      edit.write(edited.data(), static_cast<std::streamsize>(edited.size()));
    }
    fs::last_write_time(HklmFile(), stamp);
    ExpectProduct(ProductPath(10, 150), 10, 150, "C:\\Apps\\Vendor010\\Product15X");
  }
  {
    SCOPED_TRACE("a section of a key appended, and a key removed");
    text = BeforeEnd(text, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor000\\Product000]\r\n\"Added\"=dword:00000007\r\n\r\n"
                           "[-HKEY_LOCAL_MACHINE\\Software\\Vendor019]\r\n\r\n");
    WriteFile(HklmFile(), text);
    fs::last_write_time(HklmFile(), fs::file_time_type::clock::now() - std::chrono::hours(2));
    RegKey first;
    ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, ProductPath(0, 0), &first), RegStatus::Ok);
    std::vector<RegValueInfo> values;
    ASSERT_EQ(RegEnumValues(first, &values), RegStatus::Ok);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[3].name, "Added");
    ExpectMissing(ProductPath(19, 299));
    ExpectProduct(ProductPath(18, 299), 18, 299, InstallPathOf(18, 299));
    RegKey software;
    ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software", &software), RegStatus::Ok);
    std::vector<std::string> vendors;
    ASSERT_EQ(RegEnumSubkeys(software, &vendors), RegStatus::Ok);
    EXPECT_EQ(vendors.size(), static_cast<size_t>(kVendors - 1));
  }
  {
    SCOPED_TRACE("another file of the same size and an old time put in place");
    const size_t at = text.find("Vendor005\\\\Product005\"");
    ASSERT_NE(at, std::string::npos);
    text[at + 20] = 'Y';
    const fs::path replacement = folder_ / "replacement";
    WriteFile(replacement, text);
    fs::last_write_time(replacement, fs::file_time_type::clock::now() - std::chrono::hours(24));
    fs::rename(replacement, HklmFile());
    ExpectProduct(ProductPath(5, 5), 5, 5, "C:\\Apps\\Vendor005\\Product00Y");
  }
  {
    SCOPED_TRACE("a change by this process, then another program's again");
    RegKey key;
    ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, ProductPath(7, 7), &key), RegStatus::Ok);
    ASSERT_EQ(RegSetString(key, "InstallPath", kRegSz, "D:\\Moved"), RegStatus::Ok);
    ExpectProduct(ProductPath(7, 7), 7, 7, "D:\\Moved");
    ExpectProduct(ProductPath(5, 5), 5, 5, "C:\\Apps\\Vendor005\\Product00Y");  // the outside change kept
    text = BeforeEnd(ReadFile(HklmFile()), "[HKEY_LOCAL_MACHINE\\Software\\Vendor007\\Product007]\r\n"
                                           "\"InstallPath\"=\"E:\\\\Again\"\r\n\r\n");
    WriteFile(HklmFile(), text);
    fs::last_write_time(HklmFile(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    ExpectProduct(ProductPath(7, 7), 7, 7, "E:\\Again");
  }
  {
    SCOPED_TRACE("the file removed");
    fs::remove(HklmFile());
    ExpectMissing(ProductPath(0, 0));
    ExpectMissing("Software");
  }
}

// A file changed in place while the sections of a key are read gives the
// key of one version, never the first sections of the old one with the
// last of the new.
TEST_F(RegistryTest, ALargeRootChangedWhileAKeyIsReadGivesOneVersion) {
  // Product003's value V: set by one section and removed by a later one,
  // so it is missing; the change sets it to "2" and removes another.
  const std::string text = BeforeEnd(LargeHiveText(), "[HKEY_LOCAL_MACHINE\\Software\\Vendor003\\Product003]\r\n"
                                                      "\"V\"=\"1\"\r\n\r\n"
                                                      "[HKEY_LOCAL_MACHINE\\Software\\Vendor003\\Product003]\r\n"
                                                      "\"V\"=-\r\n\r\n");
  fs::create_directories(folder_);
  WriteFile(HklmFile(), text);
  fs::last_write_time(HklmFile(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  RegKey key;
  ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, ProductPath(3, 3), &key), RegStatus::Ok);  // indexed now
  std::string value;
  uint32_t type = 0;
  EXPECT_EQ(RegQueryString(key, "V", &type, &value), RegStatus::NotFound);

  // The key's sections are read one by one, in file order: the key's own,
  // then the one that sets V, then the one that removes it.  Right after
  // the second, the file changes in place.
  static const FileOps *below = nullptr;
  static int reads = 0;
  static fs::path file;
  below = &Ops();
  reads = 0;
  file = HklmFile();
  FileOps changing = *below;
  changing.pread = [](int fd, void *buffer, size_t count, int64_t offset) {
    const int64_t n = below->pread(fd, buffer, count, offset);
    if (++reads == 2) {
      std::string now = ReadFile(file);
      const size_t set = now.rfind("\"V\"=\"1\""), removed = now.rfind("\"V\"=-");
      now.replace(set, 7, "\"V\"=\"2\"");
      now.replace(removed, 5, "\"W\"=-");
      std::fstream edit(file, std::ios::in | std::ios::out | std::ios::binary);
      edit.write(now.data(), static_cast<std::streamsize>(now.size()));
      edit.close();
      fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(30));
    }
    return n;
  };
  SetFileOpsForTest(&changing);
  const RegStatus status = RegQueryString(key, "V", &type, &value);
  SetFileOpsForTest(below);
  ASSERT_GE(reads, 3);
  // The version before the change has no V; the one after has "2".
  if (status == RegStatus::Ok)
    EXPECT_EQ(value, "2");
  else
    EXPECT_EQ(status, RegStatus::NotFound);
  ASSERT_EQ(RegQueryString(key, "V", &type, &value), RegStatus::Ok);
  EXPECT_EQ(value, "2");
}

TEST_F(RegistryTest, ADamagedLineInALargeRootRefusesTheRootAndLosesNothing) {
  ReportsAndLimit reports;
  const std::string good = LargeHiveText();
  std::string damaged = good;
  const size_t at = damaged.find("\"Id\"=dword:", damaged.find("Vendor010\\Product150]"));
  ASSERT_NE(at, std::string::npos);
  damaged.replace(at, 11, "\"Id\"=dwrd: ");
  fs::create_directories(folder_);
  WriteFile(HklmFile(), damaged);
  RegKey user = Create(RegRoot::CurrentUser, "Software");

  // Keys before the damaged line and after it alike: the root is refused
  // whole, for reading and for writing, and the file stays as it is.
  RegKey key;
  for (const std::string &path : {ProductPath(0, 0), ProductPath(19, 299), std::string()})
    EXPECT_EQ(RegOpenKey(RegRoot::LocalMachine, path, &key), RegStatus::Damaged) << path;
  key.path = {"Software", "Vendor000", "Product000"};
  uint32_t id = 0;
  EXPECT_EQ(RegQueryDword(key, "Id", &id), RegStatus::Damaged);
  EXPECT_EQ(RegSetDword(key, "Id", 1), RegStatus::Damaged);
  EXPECT_EQ(RegCreateKey(RegRoot::LocalMachine, "New", &key), RegStatus::Damaged);
  EXPECT_EQ(ReadFile(HklmFile()), damaged);
  // One copy kept, one report that says which file and why.
  const std::vector<fs::path> kept = KeptFiles(folder_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(ReadFile(kept[0]), damaged);
  ASSERT_EQ(reports.lines.size(), 1u);
  EXPECT_NE(reports.lines[0].find(HklmFile().string() + " does not parse completely (1 unreadable lines)"),
            std::string::npos)
      << reports.lines[0];
  // The other root goes on.
  EXPECT_EQ(RegSetDword(user, "n", 1), RegStatus::Ok);

  // The mended file is read whole again.
  WriteFile(HklmFile(), good);
  fs::last_write_time(HklmFile(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  ExpectProduct(ProductPath(10, 150), 10, 150, InstallPathOf(10, 150));
  ExpectProduct(ProductPath(19, 299), 19, 299, InstallPathOf(19, 299));
  EXPECT_EQ(reports.lines.size(), 1u);
}

// A read that fails while the file is indexed fails the operation; it does
// not make the file damaged.  A short read is read on.
TEST_F(RegistryTest, AFailedReadWhileIndexingFailsWithoutCallingTheFileDamaged) {
  ReportsAndLimit reports;
  fs::create_directories(folder_);
  WriteFile(HklmFile(), LargeHiveText());
  struct Case {
    FileFaultInjector::Fault fault;
    int code;
    RegStatus status;
  } cases[] = {
      {FileFaultInjector::Fault::Error, EIO, RegStatus::Failed},
      {FileFaultInjector::Fault::Short, 0, RegStatus::Ok},
      {FileFaultInjector::Fault::Error, EINTR, RegStatus::Ok},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(c.fault) << " code " << c.code);
    fs::last_write_time(HklmFile(), fs::file_time_type::clock::now() - std::chrono::hours(1 + (&c - cases)));
    RegKey key;
    {
      FileFaultInjector faults;
      faults.Arm(c.fault, 2, FileOp::Read, false, c.code);
      EXPECT_EQ(RegOpenKey(RegRoot::LocalMachine, ProductPath(19, 299), &key), c.status);
      EXPECT_TRUE(faults.Fired());
    }
    ExpectProduct(ProductPath(19, 299), 19, 299, InstallPathOf(19, 299));
  }
  EXPECT_TRUE(reports.lines.empty());
  EXPECT_TRUE(KeptFiles(folder_).empty());
}

// Texts of every form the reader accepts (repeated sections, removals of
// keys and values, keys made on the way to deeper ones, names in any case,
// doubled separators, wrapped values, comments) read the same through the
// index as whole.
TEST_F(RegistryTest, AnyTextReadsTheSameIndexedAsWhole) {
  const char *names[] = {"Alpha", "beta", "Gamma"};
  std::vector<std::string> universe = {""};  // the root and three levels of three names
  for (size_t i = 0; i < universe.size(); ++i) {
    const std::string parent = universe[i];
    if (std::count(parent.begin(), parent.end(), '\\') == 2) continue;  // the third level
    for (const char *name : names) universe.push_back(parent.empty() ? name : parent + "\\" + name);
  }

  // Every key of the universe as a reader sees it.
  auto view = [&](std::string *out) {
    out->clear();
    for (const std::string &path : universe) {
      RegKey key;
      const RegStatus open = RegOpenKey(RegRoot::LocalMachine, path, &key);
      *out += path + ":" + std::to_string(static_cast<int>(open)) + "\n";
      if (open != RegStatus::Ok) continue;
      std::vector<RegValueInfo> values;
      std::vector<std::string> subkeys;
      EXPECT_EQ(RegEnumValues(key, &values), RegStatus::Ok);
      EXPECT_EQ(RegEnumSubkeys(key, &subkeys), RegStatus::Ok);
      for (const RegValueInfo &v : values) {
        uint32_t type = 0;
        std::vector<uint8_t> data;
        EXPECT_EQ(RegQueryValue(key, v.name, &type, &data), RegStatus::Ok);
        *out += " " + v.name + "=" + std::to_string(type) + ":" + std::string(data.begin(), data.end()) + "\n";
      }
      for (const std::string &name : subkeys) *out += " [" + name + "]\n";
    }
    std::string whole;
    EXPECT_EQ(Snapshot(RegRoot::LocalMachine, &whole), RegStatus::Ok);
    *out += whole;
  };

  std::mt19937 random(20241213);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    auto anyCase = [&](std::string name) {
      for (char &c : name)
        if (random() % 3 == 0) c = static_cast<char>(std::islower(c) ? std::toupper(c) : std::tolower(c));
      return name;
    };
    for (int section = 0; section < 30; ++section) {
      std::string path = "HKEY_LOCAL_MACHINE";
      const int depth = static_cast<int>(random() % 4);
      for (int d = 0; d < depth; ++d) path += (random() % 8 == 0 ? "\\\\" : "\\") + anyCase(names[random() % 3]);
      if (depth > 0 && random() % 5 == 0) {
        text += "[-" + path + "]\r\n\r\n";
        continue;
      }
      text += "[" + path + "]\r\n";
      for (int v = static_cast<int>(random() % 4); v > 0; --v) {
        const std::string name = random() % 4 == 0 ? "@" : "\"" + anyCase(random() % 2 ? "one" : "two") + "\"";
        switch (random() % 5) {
          case 0: text += name + "=-\r\n"; break;
          case 1: text += name + "=dword:" + std::to_string(random() % 10) + "\r\n"; break;
          case 2: text += name + "=hex:01,02,\\\r\n  0" + std::to_string(random() % 10) + "\r\n"; break;
          case 3: text += "; a comment\r\n"; break;
          default: text += name + "=\"s" + std::to_string(section) + "\"\r\n"; break;
        }
      }
      text += "\r\n";
    }
    std::string seen[2];
    for (int indexed = 0; indexed < 2; ++indexed) {
      SetRegistryIndexFromForTest(indexed ? 1 : UINT64_MAX);
      UseFolder(base_ / ("round" + std::to_string(round) + (indexed ? "i" : "w")));
      fs::create_directories(folder_);
      WriteFile(HklmFile(), text);
      view(&seen[indexed]);
    }
    SetRegistryIndexFromForTest(0);
    ASSERT_EQ(seen[1], seen[0]) << text;
  }
}

// A root being indexed holds up no reader of the other root.
TEST_F(RegistryTest, TheRootsDoNotWaitForEachOther) {
  fs::create_directories(folder_);
  WriteFile(HklmFile(), LargeHiveText());
  RegKey user = Create(RegRoot::CurrentUser, "Software");
  ASSERT_EQ(RegSetDword(user, "n", 5), RegStatus::Ok);

  // The indexing thread's positional reads wait at a gate until it opens.
  static std::mutex lock;
  static std::condition_variable changed;
  static bool waiting = false, open = false;
  static std::thread::id gatedThread;
  static const FileOps *below = nullptr;
  waiting = open = false;
  below = &Ops();
  FileOps gated = *below;
  gated.pread = [](int fd, void *buffer, size_t count, int64_t offset) {
    {
      std::unique_lock<std::mutex> guard(lock);
      if (std::this_thread::get_id() == gatedThread) {
        waiting = true;
        changed.notify_all();
        changed.wait(guard, [] { return open; });
      }
    }
    return below->pread(fd, buffer, count, offset);
  };
  SetFileOpsForTest(&gated);
  auto openGate = [] {
    std::lock_guard<std::mutex> guard(lock);
    open = true;
    changed.notify_all();
  };
  std::thread indexing([] {
    {
      std::lock_guard<std::mutex> guard(lock);
      gatedThread = std::this_thread::get_id();
    }
    RegKey key;
    EXPECT_EQ(RegOpenKey(RegRoot::LocalMachine, ProductPath(1, 1), &key), RegStatus::Ok);
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [] { return waiting; });
  }
  // The local machine's root is busy at the gate; the user's answers.
  auto other = std::async(std::launch::async, [user] {
    uint32_t n = 0;
    return RegQueryDword(user, "n", &n) == RegStatus::Ok && n == 5;
  });
  const bool answered = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  openGate();
  indexing.join();
  SetFileOpsForTest(below);
  EXPECT_TRUE(answered) << "the user's root waited for the local machine's";
  EXPECT_TRUE(other.get());
}
