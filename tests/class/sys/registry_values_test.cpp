/*
 * Tests sRegistryGetVal_SYS and sRegistrySetVal_SYS, which read and write typed values under root
 * 0 (local machine) or 1 (current user) and a backslash key path, returning 0 on success and 1 on
 * failure. Values are seeded with SetRegistryValue and inspected through the port::Reg* calls. The
 * local-machine hive is also a text file in export form under registry/, read and written both
 * ways. The kReg*_SYS type codes decide which stored types are accepted. Key and value names match
 * without case, texts are UTF-8 for the caller and UTF-16LE in storage, and broken preconditions
 * assert.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "isolated_fixture.h"
#include "port/port_registry.h"
#include "sys/sys.h"

namespace {

constexpr char kKey[] = "Software\\Quarlex\\Test";

// Builds the four little-endian bytes of a number: Dword(1) is 01 00 00 00 and Dword(42) is 2a 00
// 00 00.
std::string Dword(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

class RegistryValuesTest : public IsolatedTest {
protected:
  // The stored type and bytes of a value, read through the registry layer.
  static bool Stored(int32_t root, const std::string &key, const std::string &name, uint32_t *type,
                     std::vector<uint8_t> *data) {
    port::RegKey opened;
    // Any root other than local machine is opened as current user.
    auto hive = root == kRegLocalMachine_SYS ? port::RegRoot::LocalMachine : port::RegRoot::CurrentUser;
    return port::RegOpenKey(hive, key, &opened) == port::RegStatus::Ok &&
           port::RegQueryValue(opened, name, type, data) == port::RegStatus::Ok;
  }
};

TEST_F(RegistryValuesTest, ReadsWithTheTypeCodes) {
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "Text", port::kRegSz, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "Expand", port::kRegExpandSz, "%QUARLEX%\\bin");
  // The values of 2047 and 2048 characters bracket the read limit; only the first is returned,
  // even with a 4096-byte buffer.
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "Max", port::kRegSz, std::string(2047, 'm'));
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "Long", port::kRegSz, std::string(2048, 'l'));
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "Count", port::kRegDword, Dword(1));
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "Blob", port::kRegBinary, "\x01\x02\x03\x04");
  SetRegistryValue(kRegLocalMachine_SYS, kKey, "", port::kRegSz, "default");
  SetRegistryValue(kRegCurrentUser_SYS, kKey, "Text", port::kRegSz, "user's");
  // A value name longer than the 259 characters a name may have.
  SetRegistryValue(kRegLocalMachine_SYS, kKey, std::string(260, 'n'), port::kRegSz, "too long a name");

  // root, key, name, type and size are passed straight to sRegistryGetVal_SYS, and status is its
  // expected return. Reading the number "Count" as a string fails and leaves an empty string
  // behind.
  struct Case {
    int32_t root;
    const char *key;
    std::string name;
    int16_t type;
    int32_t size;
    int16_t status;
    std::string output;  // text for string types, bytes otherwise
  } cases[] = {
      {0, kKey, "Text", kRegString_SYS, 64, 0, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac"},
      {0, kKey, "text", kRegString_SYS, 4, 0, "Gr\xc3"},  // cut at a byte, names case-blind
      {1, kKey, "Text", kRegString_SYS, 64, 0, "user's"},
      {0, "software\\QUARLEX\\test", "Text", kRegString_SYS, 64, 0, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac"},
      {0, kKey, "", kRegString_SYS, 64, 0, "default"},
      {0, kKey, "Max", kRegString_SYS, 4096, 0, std::string(2047, 'm')},
      {0, kKey, "Long", kRegString_SYS, 4096, 1, ""},
      {0, kKey, "Expand", kRegString_SYS, 64, 1, "%QUARLEX%\\bin"},  // wrong type, text still there
      {0, kKey, "Expand", kRegExpandString_SYS, 64, 0, "%QUARLEX%\\bin"},  // never expanded
      {0, kKey, "Text", kRegExpandString_SYS, 64, 1, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac"},
      {0, kKey, "Count", kRegString_SYS, 64, 1, ""},  // a number is not shown as text
      {0, kKey, "Count", kRegDword_SYS, 4, 0, Dword(1)},
      {0, kKey, "Count", kRegDword_SYS, 3, 1, "\xee\xee\xee"},  // too small: untouched
      {0, kKey, "Blob", kRegDword_SYS, 4, 1, "\x01\x02\x03\x04"},  // wrong type, bytes read
      {0, kKey, "Blob", kRegBinary_SYS, 4, 0, "\x01\x02\x03\x04"},
      {0, kKey, "Blob", kRegBinary_SYS, 3, 1, "\xee\xee\xee"},
      {0, kKey, "Count", 60, 4, 0, Dword(1)},  // codes above 53: any type
      {0, kKey, "Missing", kRegString_SYS, 64, 1, ""},
      {0, "Software\\Quarlex\\Missing", "Text", kRegString_SYS, 64, 1, ""},
      {0, kKey, std::string(260, 'n'), kRegString_SYS, 64, 1, ""},
  };
  for (const Case &c : cases) {
    // The buffer is prefilled with 0xee and given four spare bytes, so any write past size shows
    // up at output[c.size].
    std::vector<char> output(c.size + 4, '\xee');
    int16_t status = sRegistryGetVal_SYS(c.root, c.key, c.name.c_str(), c.type, output.data(), c.size);
    std::string label = std::string(c.key) + " " + c.name.substr(0, 16) + " type " + std::to_string(c.type);
    EXPECT_EQ(status, c.status) << label;
    // String results are compared as C strings, so even failures must leave a terminator. Other
    // results are compared over exactly c.output.size() bytes.
    if (c.type == kRegString_SYS || c.type == kRegExpandString_SYS)
      EXPECT_EQ(std::string(output.data()), c.output) << label;
    else
      EXPECT_EQ(std::string(output.data(), c.output.size()), c.output) << label;
    EXPECT_EQ(output[c.size], '\xee') << label << ": written past the size";
  }
}

TEST_F(RegistryValuesTest, AMissingNumberReadsAsZero) {
  int32_t number = 77;
  // A missing number returns 1 but still writes 0 over the old 77.
  EXPECT_EQ(sRegistryGetVal_SYS(kRegLocalMachine_SYS, kKey, "None", kRegDword_SYS, &number, 4), 1);
  EXPECT_EQ(number, 0);
}

TEST_F(RegistryValuesTest, AKeyPathLongerThanANameMayBeNamesNothing) {
  // 9 + 130 + 1 + 130 = 270 characters, above the 259 a name may have.
  std::string longKey = "Software\\" + std::string(130, 'a') + "\\" + std::string(130, 'b');
  SetRegistryValue(kRegLocalMachine_SYS, longKey, "Text", port::kRegSz, "deep");
  char output[64];
  EXPECT_EQ(sRegistryGetVal_SYS(kRegLocalMachine_SYS, longKey.c_str(), "Text", kRegString_SYS, output, 64), 1);
  uint32_t one = 1;
  // The write is refused as well as the read, even though the lower layer stored the value.
  EXPECT_EQ(sRegistrySetVal_SYS(kRegLocalMachine_SYS, longKey.c_str(), "New", kRegDword_SYS, &one, 4), 1);
}

TEST_F(RegistryValuesTest, ReadsAFileWrittenInTheExportForm) {
  std::filesystem::create_directories(Path("registry"));
  // dword:0000002a is hex for 42.
  WriteFile(Path("registry/HKEY_LOCAL_MACHINE.reg"),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Quarlex\\Test]\r\n"
            "\"Text\"=\"from the file\"\r\n"
            "\"Count\"=dword:0000002a\r\n");
  char text[64];
  EXPECT_EQ(sRegistryGetVal_SYS(kRegLocalMachine_SYS, kKey, "Text", kRegString_SYS, text, 64), 0);
  EXPECT_STREQ(text, "from the file");
  int32_t count = 0;
  EXPECT_EQ(sRegistryGetVal_SYS(kRegLocalMachine_SYS, kKey, "Count", kRegDword_SYS, &count, 4), 0);
  EXPECT_EQ(count, 42);
}

TEST_F(RegistryValuesTest, WritesWithTheTypeCodes) {
  // Writing creates both missing parent keys.
  const std::string key = "Software\\Quarlex\\New\\Deeper";  // parents missing
  uint32_t one = 1;
  const unsigned char blob[3] = {0xff, 0x00, 0x7f};
  EXPECT_EQ(sRegistrySetVal_SYS(kRegLocalMachine_SYS, key.c_str(), "Count", kRegDword_SYS, &one, 4), 0);
  // Size 0 for a string type means the length is taken from its terminator.
  EXPECT_EQ(sRegistrySetVal_SYS(kRegLocalMachine_SYS, key.c_str(), "Text", kRegString_SYS, "\xc3\xa4x", 0), 0);
  EXPECT_EQ(sRegistrySetVal_SYS(kRegLocalMachine_SYS, key.c_str(), "Path", kRegExpandString_SYS, "%A%", 0), 0);
  EXPECT_EQ(sRegistrySetVal_SYS(kRegLocalMachine_SYS, key.c_str(), "Blob", kRegBinary_SYS, blob, 3), 0);
  EXPECT_EQ(sRegistrySetVal_SYS(kRegCurrentUser_SYS, key.c_str(), "Text", kRegString_SYS, "user", 0), 0);

  // A two-byte UTF-8 sequence becomes the single unit e4 00 and 'x' becomes 78 00, then 00 00 ends
  // it: six bytes.
  struct Case {
    int32_t root;
    const char *name;
    uint32_t type;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {0, "Count", port::kRegDword, {1, 0, 0, 0}},
      {0, "Text", port::kRegSz, {0xe4, 0, 'x', 0, 0, 0}},  // UTF-16LE with its terminator
      {0, "Path", port::kRegExpandSz, {'%', 0, 'A', 0, '%', 0, 0, 0}},
      {0, "Blob", port::kRegBinary, {0xff, 0x00, 0x7f}},
      {1, "Text", port::kRegSz, {'u', 0, 's', 0, 'e', 0, 'r', 0, 0, 0}},
  };
  for (const Case &c : cases) {
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_TRUE(Stored(c.root, key, c.name, &type, &data)) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data, c.bytes) << c.name;
  }
  int32_t count = 0;
  EXPECT_EQ(sRegistryGetVal_SYS(kRegLocalMachine_SYS, key.c_str(), "Count", kRegDword_SYS, &count, 4), 0);
  EXPECT_EQ(count, 1);
  EXPECT_NE(ReadFile(Path("registry/HKEY_LOCAL_MACHINE.reg")).find("\"Count\"=dword:00000001"), std::string::npos);

  // A second write replaces the value.
  uint32_t seven = 7;
  // The lower-case name replaces the existing value instead of adding a second one.
  EXPECT_EQ(sRegistrySetVal_SYS(kRegLocalMachine_SYS, key.c_str(), "count", kRegDword_SYS, &seven, 4), 0);
  EXPECT_EQ(sRegistryGetVal_SYS(kRegLocalMachine_SYS, key.c_str(), "Count", kRegDword_SYS, &count, 4), 0);
  EXPECT_EQ(count, 7);
}

TEST_F(RegistryValuesTest, TextsThatCannotBeStoredWholeAreRefused) {
  // The text plus its terminator must fit in 4096 UTF-16 units. 4095 characters use 4096 units and
  // fit, while 4096 use 4097. 4094 characters plus a four-byte sequence, which becomes a surrogate
  // pair, also need 4097 units.
  struct Case {
    std::string text;
    int16_t status;
  } cases[] = {
      {std::string(4095, 'w'), 0},
      {std::string(4096, 'w'), 1},
      {std::string(4094, 'w') + "\xf0\x9f\x98\x80", 1},  // 4096 UTF-16 units
      {"bad \xff utf-8", 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sRegistrySetVal_SYS(kRegLocalMachine_SYS, kKey, "Text", kRegString_SYS, c.text.c_str(), 0),
              c.status)
        << c.text.size();
    uint32_t type = 0;
    std::vector<uint8_t> data;
    bool stored = Stored(kRegLocalMachine_SYS, kKey, "Text", &type, &data);
    // An accepted text is stored whole, as (length + 1) * 2 bytes; a refused one leaves no value
    // of that size.
    EXPECT_EQ(stored && data.size() == (c.text.size() + 1) * 2, c.status == 0) << c.text.size();
    port::RegKey opened;
    // Deletes the value so the next case starts without it.
    if (port::RegOpenKey(port::RegRoot::LocalMachine, kKey, &opened) == port::RegStatus::Ok)
      port::RegDeleteValue(opened, "Text");
  }
}

TEST_F(RegistryValuesTest, BrokenPreconditionsAreFatal) {
  char out[16];
  uint32_t one = 1;
  // Root 2 is neither of the two roots.
  EXPECT_EXIT(sRegistryGetVal_SYS(2, kKey, "x", kRegString_SYS, out, 16), testing::ExitedWithCode(1),
              "Assertion Failed");
  // Type 49 is refused for reading, while CasesReadWithTheTypeCodes shows that codes above 53 read
  // any type.
  EXPECT_EXIT(sRegistryGetVal_SYS(0, kKey, "x", 49, out, 16), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sRegistryGetVal_SYS(0, nullptr, "x", kRegString_SYS, out, 16), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(sRegistryGetVal_SYS(0, kKey, "x", kRegString_SYS, out, 0), testing::ExitedWithCode(1),
              "Assertion Failed");
  // Writing rejects code 54, so the any-type codes are accepted only for reading.
  EXPECT_EXIT(sRegistrySetVal_SYS(0, kKey, "x", 54, &one, 4), testing::ExitedWithCode(1), "Assertion Failed");
  // A zero size is refused for binary data, which has no terminator to measure.
  EXPECT_EXIT(sRegistrySetVal_SYS(0, kKey, "x", kRegBinary_SYS, &one, 0), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(sRegistrySetVal_SYS(-1, kKey, "x", kRegDword_SYS, &one, 4), testing::ExitedWithCode(1),
              "Assertion Failed");
}

}  // namespace
