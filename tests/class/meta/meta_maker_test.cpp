// Maker records: their stream checked byte for byte against records built
// with python's struct (meta_maker_stream.py), damaged records, copies, and
// the record carried by a key/value registry and its "REG" stream (built
// by the registry's own independent python writer, reg_stream.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../hash/container_fixture.h"
#include "ap/ap.h"
#include "bf/bf.h"
#include "ini/ini.h"
#include "meta/maker.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "wa/wa.h"
#include "xreg/xreg.h"

namespace {

std::string FromHex(const std::string &hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}
std::string ToHex(const std::string &bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// Byte files work on the process's application object, so the records and
// registries of these tests are made on it too.
class MakerTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
    shared_ = hCreatRef_AP(this, "MakerTest", __FILE__, __LINE__);
    ASSERT_NE(shared_, nullptr);
    ASSERT_NE(pGetMakerHooks_XREG(), nullptr);  // the metadata library registered them
    lines_ = hCreat_INI(shared_);
    ASSERT_EQ(sSetString_INI(lines_, "Build", "Tool", "quarlex m\xc3\xa4ker"), 0);
    ASSERT_EQ(sSetString_INI(lines_, "Build", "Step", "3"), 0);
    ASSERT_EQ(sSetString_INI(lines_, "Source", "File", "a.grd"), 0);
  }
  void TearDown() override {
    Destr_INI(lines_);
    ClearErr_AP(shared_);
    DestroyRef_AP(shared_, this);
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ContainerTest::TearDown();
  }
  int16_t SharedError() {
    APTLS *block = pGetTLS_AP(shared_);
    return block && block->errorCount ? block->errors[block->errorCount - 1].number : 0;
  }
  std::string SharedParm(const char *name) {
    APTLS *block = pGetTLS_AP(shared_);
    if (!block || !block->errorCount) return {};
    const APERRREC &r = block->errors[block->errorCount - 1];
    for (int i = 0; i < r.parmCount; ++i)
      if (std::string(name) == r.parmNames[i]) return r.parmValues[i];
    return {};
  }

  // The hex lines python prints for the records of the JSON list.
  std::vector<std::string> Python(const std::string &script, const std::string &json) {
    const std::string input = Path("layout.json");
    std::ofstream(input, std::ios::binary) << json;
    std::string command = "/usr/bin/python3 '" + std::string(ZOV_FIXTURE_DIR) + "/../class/" + script + "' '" + input + "'";
    FILE *pipe = popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    size_t n;
    while (pipe && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << out;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      lines.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
  // The text the INI writer gives for lines.
  std::string LinesText(INI *ini) {
    IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
    file->SetCloseMode(1);
    WA *writer = hCreatBF_WA(shared_, file, 1);
    sWriteWA_INI(ini, writer, "");
    Destr_WA(writer);
    std::string out(static_cast<const char *>(file->pGetMPBlock()), static_cast<size_t>(file->xTell()));
    file->Destroy();
    return out;
  }
  // What a writer puts into a new memory byte file (after prefix bytes).
  template <class Write>
  std::string Written(Write write, const std::string &prefix = "") {
    IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
    file->SetCloseMode(1);
    file->sWrite(prefix.data(), static_cast<int32_t>(prefix.size()));
    EXPECT_EQ(write(file), 0);
    file->sFlush();
    std::string out(static_cast<const char *>(file->pGetMPBlock()), static_cast<size_t>(file->xTell()));
    file->Destroy();
    return out;
  }
  // A reader's result on bytes, read from offset; *after gets the byte
  // file's position afterwards.
  template <class T, class Read>
  T *ReadFrom(const std::string &bytes, Read read, int64_t offset = 0, int64_t *after = nullptr) {
    MP *pool = hGethMP_AP(shared_);
    void *block = IAlloc_MP(pool, static_cast<int32_t>(bytes.size()), "ReadFrom", __FILE__, __LINE__, 0);
    std::memcpy(block, bytes.data(), bytes.size());
    IBF *file = IBF::ipCreateMP(block, kReadOnly_BF);
    file->xSeek(offset, 0);
    T *made = read(file);
    if (after) *after = file->xTell();
    file->Destroy();
    Free_MP(pool, block);
    return made;
  }
  MAKER *ReadMaker(const std::string &bytes, int64_t offset = 0, int64_t *after = nullptr) {
    return ReadFrom<MAKER>(bytes, hCreatS_MAKER, offset, after);
  }
  void ExpectEqual(MAKER *a, MAKER *b) {
    EXPECT_STREQ(a->first, b->first);
    EXPECT_STREQ(a->second, b->second);
    EXPECT_EQ(a->number, b->number);
    EXPECT_EQ(LinesText(a->lines), LinesText(b->lines));
  }
  // A record's layout for meta_maker_stream.py.
  std::string Layout(int version, const char *first, const char *second, int number, const std::string &linesHex,
                   bool wrap, const char *end = "1a") {
    return std::string("{\"version\": ") + std::to_string(version) + ", \"first\": \"" + first +
           "\", \"second\": " + (second ? "\"" + std::string(second) + "\"" : "null") +
           ", \"number\": " + std::to_string(number) + ", \"lines\": \"" + linesHex + "\", \"end\": \"" + end +
           "\", \"wrap\": " + (wrap ? "true" : "false") + "}";
  }

  AP *shared_ = nullptr;
  INI *lines_ = nullptr;
};

TEST_F(MakerTest, StreamMatchesRecordsBuiltWithStruct) {
  MAKER *maker = hCreat_MAKER(shared_, "Quarlex Grid", "v7 \xe2\x82\xac", 42, "", lines_);
  ASSERT_NE(maker, nullptr);
  const std::string ini = ToHex(LinesText(maker->lines));
  EXPECT_NE(ini.find(ToHex("quarlex m\xc3\xa4ker")), std::string::npos);
  const std::string written = Written([&](IBF *f) { return sSerial_MAKER(maker, f); });
  const auto golden = Python("meta/meta_maker_stream.py",
                             "[" + Layout(1, "Quarlex Grid", "v7 \xe2\x82\xac", 42, ini, true) + ", " +
                                 Layout(1, "Quarlex Grid", "v7 \xe2\x82\xac", 42, ini, false) + "]");
  ASSERT_EQ(golden.size(), 2u);
  // The content, and the stream around it, byte for byte (the stamp aside).
  const std::string framed = FromHex(golden[0]), content = FromHex(golden[1]);
  ASSERT_EQ(written.size(), framed.size());
  EXPECT_EQ(ToHex(written.substr(0, 8)), ToHex(framed.substr(0, 8)));
  EXPECT_EQ(written.substr(12, 20), framed.substr(12, 20));  // flags and name
  EXPECT_EQ(ToHex(written.substr(written.size() - content.size())), golden[1]);
  EXPECT_EQ(ToHex(content.substr(0, 12)), "001accff4d414b4501000000");

  // Read back, framed and bare, from where it starts.
  for (const std::string &bytes : {written, framed, "prefix" + content}) {
    int64_t after = 0;
    int64_t offset = bytes == written || bytes == framed ? 0 : 6;
    MAKER *read = ReadMaker(bytes, offset, &after);
    ASSERT_NE(read, nullptr) << SharedError();
    ExpectEqual(read, maker);
    EXPECT_EQ(after, static_cast<int64_t>(bytes.size()));  // right after the record
    EXPECT_EQ(read->stream != nullptr, bytes != "prefix" + content);
    Destr_MAKER(read);
  }
  Destr_MAKER(maker);
}

TEST_F(MakerTest, VersionZeroHasNoSecondText) {
  const auto golden = Python("meta/meta_maker_stream.py", "[" + Layout(0, "Old", nullptr, -1, ToHex("[A]\r\nB=1\r\n"), true) + "]");
  MAKER *read = ReadMaker(FromHex(golden.at(0)));
  ASSERT_NE(read, nullptr);
  EXPECT_STREQ(read->first, "Old");
  EXPECT_STREQ(read->second, "");
  EXPECT_EQ(read->number, -1);
  EXPECT_STREQ(szGetString_INI(read->lines, "A", "B", 0), "1");
  // Written again, it is version 1.
  const std::string again = Written([&](IBF *f) { return sSerial_MAKER(read, f); });
  EXPECT_NE(ToHex(again).find("001accff4d414b4501000000"), std::string::npos);
  Destr_MAKER(read);
}

// Every damage gives 26500 for "Maker Object", the byte file back where it
// was; nothing asserts.
TEST_F(MakerTest, DamagedRecordsAreRefused) {
  const std::string lines = ToHex("[A]\r\nB=1\r\n");
  struct Case {
    const char *name;
    std::string layout;
    int64_t cut;  // bytes dropped from the end
  } cases[] = {
      {"version 2", Layout(2, "x", "y", 1, lines, false), 0},
      {"number 101", Layout(1, "x", "y", 101, lines, false), 0},
      {"number -2", Layout(1, "x", "y", -2, lines, true), 0},
      {"no end mark", Layout(1, "x", "y", 1, lines, false, ""), 0},
      {"cut in the first text", Layout(1, "a long first text", "y", 1, "", false, ""), 21},
      {"cut in the header", Layout(1, "a long first text", "y", 1, "", false, ""), 34},
  };
  std::string json = "[";
  for (const Case &c : cases) json += (json.size() > 1 ? ", " : "") + c.layout;
  auto golden = Python("meta/meta_maker_stream.py", json + "]");
  ASSERT_EQ(golden.size(), std::size(cases));
  std::vector<std::pair<std::string, std::string>> damaged;
  for (size_t i = 0; i < golden.size(); ++i) {
    std::string bytes = FromHex(golden[i]);
    bytes.resize(bytes.size() - static_cast<size_t>(cases[i].cut));
    damaged.push_back({cases[i].name, bytes});
  }
  // Lengths that lie: 0, beyond the bytes left, and a text without its zero.
  std::string good = FromHex(Python("meta/meta_maker_stream.py", "[" + Layout(1, "abc", "y", 1, lines, false) + "]").at(0));
  auto with = [&](size_t at, const std::string &bytes) {
    std::string out = good;
    out.replace(at, bytes.size(), bytes);
    return out;
  };
  damaged.push_back({"first length 0", with(12, std::string("\0\0\0\0", 4))});
  damaged.push_back({"first length beyond the end", with(12, std::string("\xff\xff\0\0", 4))});
  damaged.push_back({"first length negative", with(12, std::string("\xfe\xff\xff\xff", 4))});
  damaged.push_back({"first text without its zero", with(19, "X")});
  for (const auto &[name, bytes] : damaged) {
    SCOPED_TRACE(name);
    ClearErr_AP(shared_);
    int64_t after = -1;
    EXPECT_EQ(ReadMaker("pre" + bytes, 3, &after), nullptr);
    EXPECT_EQ(after, 3);
    EXPECT_EQ(SharedError(), 26500);
    EXPECT_EQ(SharedParm("%1"), "Maker Object");
  }
}

TEST_F(MakerTest, DuplicatesAndCopies) {
  // A group list keeps only the groups named (as the INI lines store them,
  // in upper case).
  MAKER *only = hCreat_MAKER(shared_, "a", "b", 0, "SOURCE", lines_);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(szGetString_INI(only->lines, "Build", "Tool", 0), nullptr);
  EXPECT_STREQ(szGetString_INI(only->lines, "Source", "File", 0), "a.grd");

  MAKER *maker = hCreat_MAKER(shared_, "first", "second", 100, "", lines_);
  // The kept stream goes with a copy, never with a duplicate.
  Written([&](IBF *f) { return sSerial_MAKER(maker, f); });
  ASSERT_NE(maker->stream, nullptr);
  MAKER *dup = hDup_MAKER(maker);
  ASSERT_NE(dup, nullptr);
  ExpectEqual(dup, maker);  // every line, whatever its group
  EXPECT_EQ(dup->stream, nullptr);
  const std::string before = LinesText(maker->lines);
  EXPECT_EQ(sCopy_MAKER(maker, maker), 0);
  EXPECT_EQ(LinesText(maker->lines), before);
  EXPECT_STREQ(maker->first, "first");
  EXPECT_EQ(sCopy_MAKER(only, maker), 0);
  ExpectEqual(only, maker);
  EXPECT_NE(only->stream, nullptr);
  EXPECT_NE(only->stream, maker->stream);
  for (MAKER *m : {only, maker, dup}) Destr_MAKER(m);
}

TEST_F(MakerTest, RegistryOwnsCopiesAndCarriesItsRecord) {
  XREG *a = hCreat_XREG(shared_, 0), *b = hCreat_XREG(shared_, 0);
  ASSERT_EQ(sSet_XREG(a, "Colour", "red"), 0);
  SetMAKER_XREG(a, hCreat_MAKER(shared_, "maker", "2", 5, "", lines_));
  ASSERT_NE(hGetMAKER_XREG(a), nullptr);
  // A duplicate for a registry without one, a copy into the one it has.
  ASSERT_EQ(sCopy_XREG(b, a), 0);
  ASSERT_NE(hGetMAKER_XREG(b), nullptr);
  EXPECT_NE(hGetMAKER_XREG(b), hGetMAKER_XREG(a));
  ExpectEqual(hGetMAKER_XREG(b), hGetMAKER_XREG(a));
  EXPECT_STREQ(szGetEx_XREG(b, "colour", 0), "red");
  SetMAKER_XREG(a, hCreat_MAKER(shared_, "other", "", -1, "", lines_));  // the old one is destroyed
  MAKER *kept = hGetMAKER_XREG(b);
  ASSERT_EQ(sCopy_XREG(b, a), 0);
  EXPECT_EQ(hGetMAKER_XREG(b), kept);
  EXPECT_STREQ(kept->first, "other");
  // A source without one takes the target's away.
  SetMAKER_XREG(a, nullptr);
  ASSERT_EQ(sCopy_XREG(b, a), 0);
  EXPECT_EQ(hGetMAKER_XREG(b), nullptr);
  SetMAKER_XREG(b, hCreat_MAKER(shared_, "destroyed with", "the registry", 1, "", lines_));
  Destr_XREG(a);
  Destr_XREG(b);
}

// Registry streams with a maker record, versions 2 and 10, built by the
// registry's own python writer.
TEST_F(MakerTest, RegistryStreamsCarryTheRecord) {
  const std::string lines = ToHex("[BUILD]\r\nTOOL=grid\r\n");
  const std::string makerItems = "[\"w\", \"MAKER\", [[\"i\", -3401216], [\"i\", 1162559821], [\"i\", 1], "
                                 "[\"t\", \"Quarlex\"], [\"pack\", \"h\", [7]], [\"t\", \"b2\"], [\"x\", \"" +
                                 lines + "1a\"]]]";
  const std::string v2 = "build 1 [[\"i\", -3401216], [\"i\", 541541714], [\"i\", 2], [\"i\", 1], "
                         "[\"i\", -3401216], [\"i\", 538990166], [\"i\", 0], [\"i\", -256], [\"i\", 1], "
                         "[\"r\", 256, \"COLOUR\", \"red\"], [\"i\", 1], " +
                         makerItems + "]";
  const std::string v10 = "build 1 [[\"i\", -3401216], [\"i\", 541541714], [\"i\", 10], [\"i\", 1], "
                          "[\"t\", \"Colour\"], [\"t\", \"red\"], [\"i\", -1], [\"i\", 1], " +
                          makerItems + "]";
  const std::string requests = Path("requests.txt");
  std::ofstream(requests) << v2 << "\n" << v10 << "\n";
  FILE *pipe = popen(("/usr/bin/python3 '" + std::string(ZOV_FIXTURE_DIR) + "/../class/reg/reg_stream.py' '" +
                      requests + "'")
                         .c_str(),
                     "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  ASSERT_EQ(pclose(pipe), 0);
  const std::string streams[2] = {FromHex(out.substr(0, out.find('\n'))), FromHex(out.substr(out.find('\n') + 1))};
  for (const std::string &stream : streams) {
    XREG *reg = ReadFrom<XREG>(stream, hCreatS_XREG);
    ASSERT_NE(reg, nullptr) << SharedError();
    EXPECT_STREQ(szGetEx_XREG(reg, "colour", 0), "red");
    MAKER *maker = hGetMAKER_XREG(reg);
    ASSERT_NE(maker, nullptr);
    EXPECT_STREQ(maker->first, "Quarlex");
    EXPECT_STREQ(maker->second, "b2");
    EXPECT_EQ(maker->number, 7);
    EXPECT_STREQ(szGetString_INI(maker->lines, "Build", "Tool", 0), "grid");
    // Written again (version 2) and read back.
    const std::string again = Written([&](IBF *f) { return sSerial_XREG(reg, f); });
    XREG *back = ReadFrom<XREG>(again, hCreatS_XREG);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(hGetMAKER_XREG(back), nullptr);
    ExpectEqual(hGetMAKER_XREG(back), maker);
    EXPECT_STREQ(szGetEx_XREG(back, "COLOUR", 0), "red");
    // The copy of a registry read from a stream carries the record too.
    XREG *copy = hCreat_XREG(shared_, 0);
    ASSERT_EQ(sCopy_XREG(copy, back), 0);
    ASSERT_NE(hGetMAKER_XREG(copy), nullptr);
    ExpectEqual(hGetMAKER_XREG(copy), maker);
    for (XREG *r : {reg, back, copy}) Destr_XREG(r);
  }
  // A damaged record fails the registry's read with the record's error.
  std::string damaged = streams[0];
  size_t version = damaged.find(std::string("MAKE\x01\0\0\0", 8));
  ASSERT_NE(version, std::string::npos);
  damaged[version + 4] = 2;
  ClearErr_AP(shared_);
  EXPECT_EQ(ReadFrom<XREG>(damaged, hCreatS_XREG), nullptr);
  EXPECT_EQ(SharedError(), 26500);
}

using MakerDeathTest = MakerTest;

TEST_F(MakerDeathTest, BrokenPreconditionsAreFatal) {
  EXPECT_EXIT(hCreatMAKER(shared_, "a", "b", 101), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(hCreatMAKER(shared_, "a", "b", -2), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(hCreatMAKER(shared_, nullptr, "b", 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(Destr_MAKER(reinterpret_cast<MAKER *>(lines_)), testing::ExitedWithCode(1), "");
}

}  // namespace
